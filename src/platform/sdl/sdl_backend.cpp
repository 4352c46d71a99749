// The window backend (being built): the picture's place in the window.
#include "platform/sdl/sdl_backend.h"

#include <algorithm>

DestRect PictureRect(int winW, int winH, int modeW, int modeH, int scale) {
  (void)modeH;
  const int logicalW = modeW, logicalH = modeW * 3 / 4;
  if (winW <= 0 || winH <= 0 || logicalW <= 0) return {0, 0, 0, 0};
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
  return {(winW - w) / 2, (winH - h) / 2, std::max(w, 1), std::max(h, 1)};
}

void WindowToScreen(const DestRect& r, int modeW, int modeH, int wx, int wy, int& sx, int& sy) {
  const long long x = r.w > 0 ? (static_cast<long long>(wx) - r.x) * modeW / r.w : 0;
  const long long y = r.h > 0 ? (static_cast<long long>(wy) - r.y) * modeH / r.h : 0;
  sx = static_cast<int>(std::clamp<long long>(x, 0, modeW - 1));
  sy = static_cast<int>(std::clamp<long long>(y, 0, modeH - 1));
}

void UseSdlBackend() {}
bool SdlReadWindow(std::vector<uint32_t>&, int&, int&) { return false; }
int SdlScale() { return 1; }
