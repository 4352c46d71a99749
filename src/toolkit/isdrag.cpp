// Moving boxes: the rubber-band drag of a rectangle and the move of a titled choice box.
#include "toolkit/isdrag.h"

#include "platform/backend.h"
#include "platform/graphics.h"
#include "toolkit/bgirect.h"
#include "toolkit/isglobal.h"
#include "toolkit/isheap.h"
#include "toolkit/isinit.h"
#include "toolkit/ismouse.h"
#include "toolkit/isvmenu.h"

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

void DragChoiceBox2(MenuRec& menu) {
  int16_t status = 0;
  PopRect(status);  // the strip's area
  PopRect(status);  // the box's
  const int sx = menu.shadow ? ShadowX : 0, sy = menu.shadow ? ShadowY : 0;
  const int stripRows = menu.box.top - menu.strip.top;
  Rect r{menu.box.left, menu.strip.top, static_cast<int16_t>(menu.box.right + sx),
         static_cast<int16_t>(menu.box.bottom + sy)};
  DragRect(r, MouseX, MouseY);
  menu.box = Rect{r.left, static_cast<int16_t>(r.top + stripRows), static_cast<int16_t>(r.right - sx),
                  static_cast<int16_t>(r.bottom - sy)};
  menu.origin = Point{menu.box.left, menu.box.top};
  DrawChoiceBox(menu, 1);
  DrawTopStrip(menu, 1);
}
