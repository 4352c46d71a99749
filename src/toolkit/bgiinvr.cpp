// Inverting a rectangle: save it, paint it white, put the saved image back by exclusive or.
#include "toolkit/bgiinvr.h"

#include "platform/graphics.h"
#include "toolkit/bgirect.h"
#include "toolkit/isglobal.h"
#include "toolkit/isheap.h"

void InvertRect(const Rect& rect) {
  if (rect.right == rect.left || rect.top == rect.bottom) return;
  PopRectRasterOp = 1;
  PushRect(rect, err);
  if (err != 0) {
    // Nothing was saved, so nothing is painted and no other area is popped.
    PopRectRasterOp = 0;
    return;
  }
  setcolor(15);
  setwritemode(COPY_PUT);
  PaintRect(rect);
  PopRect(err);
  PopRectRasterOp = 0;
}
