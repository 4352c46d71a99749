// Screen rectangles and points, and the operations that make and test them.
#pragma once
#include <cstdint>

// A screen rectangle, both edges inclusive: columns left..right, rows top..bottom.
struct Rect {
  int16_t left, top, right, bottom;
};
struct Point {
  int16_t x, y;
};

// The smaller of a and c becomes left, the larger right; likewise b and d for top and bottom.
void SetRect(Rect& rect, int16_t a, int16_t b, int16_t c, int16_t d);
void qSetRect(Rect& rect, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
// Half the width and height either side of the point, each half truncated toward zero.
void CenterRect(const Point& point, int16_t width, int16_t height, Rect& rect);
// The whole screen: {0, 0, getmaxx(), getmaxy()}.
void ScreenRect(Rect& rect);
// 1 when the point lies in the rectangle, edges included; else 0.
uint8_t XYInRect(int16_t x, int16_t y, const Rect& rect);
uint8_t PtInRect(const Point& point, const Rect& rect);
