// Moving boxes: the rubber-band drag of a rectangle.
#include "toolkit/isdrag.h"

#include "platform/backend.h"
#include "platform/graphics.h"
#include "toolkit/bgirect.h"
#include "toolkit/isglobal.h"
#include "toolkit/isinit.h"
#include "toolkit/ismouse.h"

namespace {

bool Dragging() { return Button == 1 || Button == 3; }

// The outline and the cross at the pointer, both by exclusive or: drawn twice they vanish.
void DrawRubber(const Rect& r, int x, int y, int s) {
  setcolor(15);
  FrameRect(r);
  setcolor(MarkerColor);
  line(x - s, y - s, x + s, y + s);
  line(x - s, y + s, x + s, y - s);
}

void Shift(Rect& r, int dx, int dy) {
  r.left = static_cast<int16_t>(r.left + dx);
  r.right = static_cast<int16_t>(r.right + dx);
  r.top = static_cast<int16_t>(r.top + dy);
  r.bottom = static_cast<int16_t>(r.bottom + dy);
}

}  // namespace

void DragRect(Rect& rect, int16_t x0, int16_t y0) {
  const int s = ((sR.bottom - sR.top) / 80) * 2 / 2 + 1;
  setwritemode(XOR_PUT);
  HideCursor();
  int lastX = x0, lastY = y0;
  // Without a driver the buttons never change, so there is nothing to follow.
  while (DriverInstalled() && Dragging()) {
    Shift(rect, MouseX - lastX, MouseY - lastY);
    lastX = MouseX;
    lastY = MouseY;
    DrawRubber(rect, lastX, lastY, s);
    for (;;) {
      QueryCursor(MouseX, MouseY, Level, Button);
      if (MouseX != lastX || MouseY != lastY || !Dragging()) break;
      IdleWait();
    }
    DrawRubber(rect, lastX, lastY, s);
    QueryCursor(MouseX, MouseY, Level, Button);
  }
  setwritemode(COPY_PUT);
  ShowCursor();
  int dx = 0, dy = 0;
  if (rect.right > sR.right) dx = sR.right - rect.right;
  if (rect.bottom > sR.bottom) dy = sR.bottom - rect.bottom;
  if (rect.left < sR.left) dx = sR.left - rect.left;
  if (rect.top < sR.top) dy = sR.top - rect.top;
  Shift(rect, dx, dy);
}
