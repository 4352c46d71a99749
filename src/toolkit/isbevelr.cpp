// Bevels, filled polygons and the small rectangle operations.
#include "toolkit/isbevelr.h"

#include "platform/graphics.h"
#include "toolkit/ismouse.h"

namespace {
void FillPoly(int n, const int* points, int16_t fill, int16_t outline) {
  setfillstyle(SOLID_FILL, fill);
  HideCursor();
  setcolor(fill);
  fillpoly(n, points);
  if (outline >= 0) {
    setcolor(outline);
    // The open polyline: every edge but the closing one.
    drawpoly(n, points);
  }
  ShowCursor();
}
}  // namespace

void isfillpoly4(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t x4, int16_t y4,
                 int16_t fill, int16_t outline) {
  const int points[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
  FillPoly(4, points, fill, outline);
}

void isfillpoly3(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3, int16_t fill,
                 int16_t outline) {
  const int points[6] = {x1, y1, x2, y2, x3, y3};
  FillPoly(3, points, fill, outline);
}

void SetR(Rect& r, int16_t x, int16_t y, int16_t w, int16_t h) {
  r.left = x;
  r.top = y;
  r.right = static_cast<int16_t>(x + w);
  r.bottom = static_cast<int16_t>(y + h);
}

void ShrinkR(Rect& r, int16_t dx, int16_t dy) {
  r.left = static_cast<int16_t>(r.left + dx);
  r.right = static_cast<int16_t>(r.right - dx);
  r.top = static_cast<int16_t>(r.top + dy);
  r.bottom = static_cast<int16_t>(r.bottom - dy);
}

void BevelR(int16_t size, int16_t colTL, int16_t colBR, int16_t outline, const Rect& inner, Rect& outer) {
  HideCursor();
  if (outline < 0) outline = 0;
  const Rect i = inner;
  Rect o;
  o.left = static_cast<int16_t>(i.left - size);
  o.top = static_cast<int16_t>(i.top - size);
  o.right = static_cast<int16_t>(i.right + size);
  o.bottom = static_cast<int16_t>(i.bottom + size);
  isfillpoly4(o.left, o.top, o.right, o.top, i.right, i.top, i.left, i.top, colTL, outline);
  isfillpoly4(i.right, i.top, o.right, o.top, o.right, o.bottom, i.right, i.bottom, colBR, outline);
  isfillpoly4(i.left, i.bottom, i.right, i.bottom, o.right, o.bottom, o.left, o.bottom, colBR, outline);
  isfillpoly4(o.left, o.top, i.left, i.top, i.left, i.bottom, o.left, o.bottom, colTL, outline);
  setcolor(colBR);
  line(o.left, o.top, i.left, i.top);
  setcolor(colTL);
  line(i.right, i.bottom, o.right, o.bottom);
  outer = o;
  ShowCursor();
}
