// The picture's place in a window, shared by the window and page backends.
#include "platform/placement.h"

#include <algorithm>

DestRect PictureRect(int winW, int winH, int modeW, int modeH, int scale) {
  (void)modeH;  // every mode is shown at 4:3 of its width
  const int logicalW = modeW, logicalH = modeW * 3 / 4;
  if (winW <= 0 || winH <= 0 || logicalW <= 0 || logicalH <= 0) return {0, 0, 0, 0};
  int s = std::min(winW / logicalW, winH / logicalH);
  if (scale > 0) s = std::min(s, scale);
  int w, h;
  if (s >= 1) {
    w = logicalW * s;
    h = logicalH * s;
  } else if (static_cast<long long>(winW) * logicalH <= static_cast<long long>(winH) * logicalW) {
    w = winW;
    h = static_cast<int>(static_cast<long long>(winW) * logicalH / logicalW);
  } else {
    h = winH;
    w = static_cast<int>(static_cast<long long>(winH) * logicalW / logicalH);
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  return {(winW - w) / 2, (winH - h) / 2, w, h};
}

void WindowToScreen(const DestRect& r, int modeW, int modeH, int wx, int wy, int& sx, int& sy) {
  const long long x = r.w > 0 ? (static_cast<long long>(wx) - r.x) * modeW / r.w : 0;
  const long long y = r.h > 0 ? (static_cast<long long>(wy) - r.y) * modeH / r.h : 0;
  // Left of or above the picture the division rounds toward zero, so clamping covers it too.
  sx = static_cast<int>(std::clamp<long long>(wx < r.x ? -1 : x, 0, modeW - 1));
  sy = static_cast<int>(std::clamp<long long>(wy < r.y ? -1 : y, 0, modeH - 1));
}
