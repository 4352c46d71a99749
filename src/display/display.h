// The main screen: layer views, grey-scale legend, captions and the status panel.
#pragma once
#include <cstdint>

// The work area below the menu bar, set at start-up.
extern int16_t screenLeft, screenTop, screenRight, screenBottom;
// Computed by clearDisplay, read by the status panel.
extern int16_t displayLeft, statusTop, statusMid;

void clearDisplay();
void showGrayScale();
void showActivity(int16_t type);
void doLabels();
void showAll();

void writeLine(const char* text, int16_t x, int16_t& y);
void showStatus();
