// Where the screen's picture goes in a window or canvas, and window positions mapped back to it.
#pragma once

// Where the picture goes in a window of winW x winH pixels for a mode of modeW x modeH: shown at
// 4:3 (modeW x modeW * 3 / 4 before scaling), by the largest whole factor up to scale that fits
// (scale 0: no upper limit), centred; scaled down smoothly, keeping 4:3, when not even factor 1
// fits.
struct DestRect {
  int x, y, w, h;
};
DestRect PictureRect(int winW, int winH, int modeW, int modeH, int scale);
// A window position mapped back into screen pixels through the rectangle, clamped to the screen.
void WindowToScreen(const DestRect& rect, int modeW, int modeH, int wx, int wy, int& sx, int& sy);
