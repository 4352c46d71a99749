// Message boxes (a text in a box in the middle of the screen, acknowledged by Enter or a click)
// and the toolkit's text placement: the text reference point, framed text boxes, centred titles,
// numbers as text.
#pragma once
#include <cstdint>

#include "toolkit/bgisetr.h"
#include "toolkit/ismenu.h"

// Shows the message (at most 79 characters) with "(enter or mouse button)" under it and returns
// when the user has acknowledged it; the screen and the drawing colour are as before.
void MenuMsg(const char* text);
// The pieces joined (in an 80-character buffer, truncated) and shown as one message.
void MenuMsg2(const char* a, const char* b);
void MenuMsg3(const char* a, const char* b, const char* c);

// Where a message goes while no screen is running (the batch runner, or before start-up): the
// pieces joined, as one line. Standard error unless replaced.
extern void (*MessageLineSink)(const char* line);
// Told every message as it is shown, box or line (tests of whole sessions listen here).
extern void (*MessageShownHook)(const char* text);

// LeftMargin = x + GlobalTxtGapX; FirstLine = y + FontHeight.
void SetTextRef(const Point& point);
// Moves to character column and line (from 0) below the reference point.
void GotoTextXY(int16_t column, int16_t line);
// Draws the text at the current position, then moves to the start of the next line.
void DrawStringLN(const char* text);
// A framed box for lines x columns characters at the current position: gapX on both sides, gapY
// once below the lines. fill, border below 0: RectColor, MenuBrdColor. With save the area under it
// is saved first (a failed save leaves its status and draws nothing). Leaves the position, the
// left margin and the first line at the first line's text position.
void DrawTextRect(int16_t lines, int16_t columns, int16_t gapX, int16_t gapY, int16_t fill, int16_t border,
                  uint8_t save, Rect& rect, int16_t& status);
// Draws text centred across rect on the current line. style 0: TitleColor; 1: a TitleBackColor bar
// first, then TitleColor; 2: MenuTxtColor; 3: ColorTitle; above 3: the current colour. status -1
// (nothing drawn) for a negative style or a line outside rect, -2 for a text wider than rect.
void CenterTextRect(const char* text, const Rect& rect, int16_t style, int16_t& status);
// value in decimal, right-aligned in width characters (negative: left-aligned), in one static
// buffer that the next call overwrites.
const char* ItoS(int16_t value, int16_t width);
// Characters of the longest item text of items 1..itemCount; 0 without items.
int16_t MaxStringWidth(const MenuRec& menu);
