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

// The layer view's cell whose ellipse holds the screen point (x, y), or the nearest one within a
// pixel or two of it: true, with the view's type (1 the input, 2 the avalanche layer, 3 the output
// grid, 4 the external pattern, as showActivity numbers them) and the cell's index in its layer
// (column * rows + row). The views are those showAll draws for the present sizes.
bool ViewCellAt(int16_t x, int16_t y, int16_t& type, int16_t& index);

void writeLine(const char* text, int16_t x, int16_t& y);
void showStatus();
