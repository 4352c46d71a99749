// Screen rectangles and points.
#include "toolkit/bgisetr.h"

#include <algorithm>

#include "platform/graphics.h"

void SetRect(Rect& rect, int16_t a, int16_t b, int16_t c, int16_t d) {
  rect.left = std::min(a, c);
  rect.right = std::max(a, c);
  rect.top = std::min(b, d);
  rect.bottom = std::max(b, d);
}

void qSetRect(Rect& rect, int16_t x1, int16_t y1, int16_t x2, int16_t y2) { SetRect(rect, x1, y1, x2, y2); }

void CenterRect(const Point& point, int16_t width, int16_t height, Rect& rect) {
  const int16_t hw = static_cast<int16_t>(width / 2), hh = static_cast<int16_t>(height / 2);
  rect.left = static_cast<int16_t>(point.x - hw);
  rect.right = static_cast<int16_t>(point.x + hw);
  rect.top = static_cast<int16_t>(point.y - hh);
  rect.bottom = static_cast<int16_t>(point.y + hh);
}

void ScreenRect(Rect& rect) {
  rect.left = 0;
  rect.top = 0;
  rect.right = static_cast<int16_t>(getmaxx());
  rect.bottom = static_cast<int16_t>(getmaxy());
}

uint8_t XYInRect(int16_t x, int16_t y, const Rect& rect) {
  return rect.left <= x && x <= rect.right && rect.top <= y && y <= rect.bottom;
}

uint8_t PtInRect(const Point& point, const Rect& rect) { return XYInRect(point.x, point.y, rect); }
