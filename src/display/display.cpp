// The layer views and the status panel. Nothing is drawn until the graphics layer exists.
#include "display/display.h"

int16_t screenLeft = 0, screenTop = 20, screenRight = 639, screenBottom = 479;
int16_t displayLeft = 0, statusTop = 0, statusMid = 0;

void clearDisplay() {}
void showGrayScale() {}
void showActivity(int16_t) {}
void doLabels() {}
void showAll() {}
void writeLine(const char*, int16_t, int16_t&) {}
void showStatus() {}
