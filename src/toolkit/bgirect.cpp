// Rectangle and oval drawing and pen settings.
#include "toolkit/bgirect.h"

#include "platform/graphics.h"

int16_t HoldTmpColor = 0;

void FrameRect(const Rect& r) { rectangle(r.left, r.top, r.right, r.bottom); }

void FancyPaintRect(const Rect& r) {
  const int corners[8] = {r.left, r.top, r.right, r.top, r.right, r.bottom, r.left, r.bottom};
  fillpoly(4, corners);
}

void PaintRect(const Rect& r) {
  setfillstyle(SOLID_FILL, getcolor());
  FancyPaintRect(r);
}

void FillRect(const Rect& r, int16_t pattern) {
  setfillstyle(pattern, getcolor());
  bar(r.left, r.top, r.right, r.bottom);
}

namespace {
void Circle(const Rect& r, int& cx, int& cy, int& radius) {
  cx = r.left + (r.right - r.left) / 2;
  cy = r.top + (r.bottom - r.top) / 2;
  radius = (r.right - r.left) / 2;
}
}  // namespace

void FrameOval(const Rect& r) {
  int cx, cy, radius;
  Circle(r, cx, cy, radius);
  circle(cx, cy, radius);
}

void PaintOval(const Rect& r) {
  int cx, cy, radius;
  Circle(r, cx, cy, radius);
  // The disc is solid whatever the fill style; the style itself is left as it was.
  fillsettingstype kept;
  getfillsettings(&kept);
  char pattern[8];
  getfillpattern(pattern);
  setfillstyle(SOLID_FILL, getcolor());
  fillellipse(cx, cy, radius, radius);
  if (kept.pattern == USER_FILL) setfillpattern(pattern, kept.color);
  else setfillstyle(kept.pattern, kept.color);
}

void RasterOp(int16_t mode) { setwritemode(mode); }
void PenMode(int16_t mode) { setwritemode(mode); }
void PenSize(int16_t, int16_t) {}
void BackColor(int16_t) {}
void SetLocal() {}

void PushGrafix(void*) { HoldTmpColor = static_cast<int16_t>(getcolor()); }
void PopGrafix(void*) { setcolor(HoldTmpColor); }

int16_t QueryColors() { return static_cast<int16_t>(getmaxcolor()); }
