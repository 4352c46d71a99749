// Scroll windows: scroll bars (track, arrow boxes, thumb) along a window's right or bottom edge,
// and the one press or key turned into a scroll request for the window's owner.
#pragma once
#include <cstdint>

#include "toolkit/bgisetr.h"

struct ScrollWin {
  uint8_t vertical, horizontal;  // which bars the window has
  int16_t page;                  // lines of one page step
  Rect window;                   // the scrolled area
  Rect vTrack, hTrack;
  Rect upBox, downBox, leftBox, rightBox;
  Rect topLimit, bottomLimit, leftLimit;
  Rect vThumb, hThumb;
  int32_t vSize, hSize;  // thumb length, percent of its track
  int32_t vPos, hPos;    // thumb's leading edge, percent of its track
};

extern int16_t ScrollPattern, ScrollPatColor, ScrollInside, ScrollBrd, ArrowInsideColor, ArrowColor;
extern int16_t ArrowThickness, ArrowLength, LimitBoxColor, DragBoxColor, DragBoxEndColor, DragBoxBrd;
extern int16_t MovingDragBox;

// The scroll colours for the screen's colour count (0: MaxColors).
void InitScrollColors(int16_t colours);
// The scroll colours back to their values at program start (start-up and tests).
void ResetScrollSettings();
// Stores window and flags in sw and draws the bars asked for with their thumbs.
void DrawScrollWin(const Rect& window, uint8_t vertical, uint8_t horizontal, uint8_t save, ScrollWin& sw);
void DrawScrollBarR(const Rect& window, Rect& track, Rect& up, Rect& down, Rect& topLim, Rect& botLim, uint8_t save,
                    uint8_t noLimits);
void DrawScrollBarB(const Rect& window, Rect& track, Rect& left, Rect& right, Rect& leftLim, Rect& rightLim,
                    uint8_t save, uint8_t noLimits);
// The thumb at pos percent of the track, size percent long; nothing for size 0.
void DrawDragBoxV(const Rect& track, Rect& thumb, int16_t pos, int16_t size);
void DrawDragBoxH(const Rect& track, Rect& thumb, int32_t pos, int32_t size);
// Follows the pointer with the thumb while a button is held; pos = where it ends, in percent.
void DragScrollBoxV(const Rect& track, Rect& thumb, int32_t& pos);
void DragScrollBoxH(const Rect& track, Rect& thumb, int32_t& pos);
// What the pending key or the pressed button asks of the window: a step dx, dy, a thumb drag, a
// key the bar does not know, a press outside, a press inside the window.
void PollScrollWin(ScrollWin& sw, int16_t& dx, int16_t& dy, uint8_t& spare, uint8_t& dragged, uint8_t& otherKey,
                   uint8_t& outside, uint8_t& inWindow);
// A track: pattern fill and frame.
void DrawScrollRect(const Rect& r);
// Saves r grown by one pixel on every side.
void PushR(const Rect& r);
