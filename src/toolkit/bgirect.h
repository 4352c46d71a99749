// Rectangle and oval drawing, pen settings and the kept drawing colour, over the graphics library.
#pragma once
#include <cstdint>

#include "toolkit/bgisetr.h"

// The one slot in which PushGrafix keeps the drawing colour.
extern int16_t HoldTmpColor;

// Outline in the current colour, line style and write mode.
void FrameRect(const Rect& rect);
// Filled with the current fill style and outlined in the current colour.
void FancyPaintRect(const Rect& rect);
// Solid in the current colour, edges included; the fill style stays solid in that colour.
void PaintRect(const Rect& rect);
// Filled with fill style pattern in the current colour, no outline.
void FillRect(const Rect& rect, int16_t pattern);
// A circle of radius (right - left) / 2 centred in the rectangle; its height only places it.
void FrameOval(const Rect& rect);
// The disc inside the circle FrameOval draws, solid in the current colour.
void PaintOval(const Rect& rect);
// The write mode for lines and outlines: 0 copy, 1 exclusive or.
void RasterOp(int16_t mode);
void PenMode(int16_t mode);
// Kept for callers; the line thickness, background colour and origin do not change.
void PenSize(int16_t width, int16_t height);
void BackColor(int16_t color);
void SetLocal();
// Keep and restore the drawing colour in HoldTmpColor; the buffer is not touched. Pairs do not
// nest: an inner push overwrites what an outer one kept.
void PushGrafix(void* buffer);
void PopGrafix(void* buffer);
// The highest colour number (15 with 16 colours).
int16_t QueryColors();
