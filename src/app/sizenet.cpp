// The network size dialog.
#include "app/sizenet.h"

#include <cstdio>

#include "app/menutree.h"
#include "network/state.h"
#include "platform/graphics.h"
#include "toolkit/bgirect.h"
#include "toolkit/isbutton.h"
#include "toolkit/isgetint.h"
#include "toolkit/isglobal.h"
#include "toolkit/isheap.h"
#include "toolkit/isinit.h"
#include "toolkit/ismnumsg.h"
#include "toolkit/ismouse.h"

namespace {

bool InRange(int16_t v) { return v >= 1 && v <= 10; }

// One size at a time: the value is kept as soon as it is answered, valid or not.
void AskOne(const char* question, const char* invalid, int16_t& size) {
  for (;;) {
    int16_t v = size;
    isgetint(question, 2, 1, 10, v);
    size = v;
    if (InRange(size)) return;
    MenuMsg(invalid);
    WaitForNot(1);
  }
}

bool Confirmed() {
  char lines[3][60];
  std::snprintf(lines[0], sizeof lines[0], "    Input layer: %d, %d", x_in, y_in);
  std::snprintf(lines[1], sizeof lines[1], "Avalanche layer: %d, %d", x_mid, y_mid);
  std::snprintf(lines[2], sizeof lines[2], "   Output layer: %d, %d", x_out, y_out);
  moveto(60, 60);
  Rect rect;
  int16_t status = 0;
  DrawTextRect(4, 40, 5, 5, -1, -1, 1, rect, status);
  setcolor(RectColor);
  PaintRect(rect);
  setcolor(15);
  moveto(rect.left + 5, rect.top + FontHeight);
  DrawStringLN("Current Layer Sizes: ");
  for (const char* line : lines) DrawStringLN(line);
  moveto(50, 150);
  QuickButtons("Is this correct?", "* Yes * * No *", 1, 2, 0, 1, BMenu);
  PopAll();
  return BMenu.selected[1] == 1;
}

}  // namespace

void SizeNet() {
  setbkcolor(1);
  do {
    AskOne("Input layer size (1..10)?", "Input layer size is invalid; please try again.", y_in);
    x_in = 1;
    AskOne("Avalanche layer size (1..10)?", "Avalanche layer size is invalid; please try again.", y_mid);
    x_mid = 1;
    for (;;) {
      int16_t v = x_out;
      isgetint("Output (GRID) layer X size (1..10)?", 2, 1, 10, v);
      x_out = v;
      v = y_out;
      isgetint("Output (GRID) layer Y size (1..10)?", 2, 1, 10, v);
      y_out = v;
      if (InRange(x_out) && InRange(y_out)) break;
      MenuMsg("Output layer sizes are invalid; please try again.");
      WaitForNot(1);
    }
  } while (!Confirmed());
  inSize = static_cast<int16_t>(x_in * y_in);
  midSize = static_cast<int16_t>(x_mid * y_mid);
  outSize = static_cast<int16_t>(x_out * y_out);
  netDefined = 1;
  setbkcolor(7);
}
