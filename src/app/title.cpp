// The title screen.
#include "app/title.h"

#include "platform/backend.h"
#include "platform/graphics.h"
#include "toolkit/isinit.h"
#include "toolkit/ismouse.h"

namespace {
// The titles are placed by their top-left corner.
void Title(int x, int topAt, const char* text) { outtextxy(x, topAt - 2 * textheight(text), text); }

void Style(int font, int size) {
  settextstyle(font, HORIZ_DIR, size);
  GM_initfont();
}
}  // namespace

void tunnel_cubes() {
  const int maxX = getmaxx(), maxY = getmaxy();
  setbkcolor(15);
  setcolor(1);
  rectangle(0, 0, maxX, maxY);
  for (int i = 3; i < 50; ++i) {
    if ((i + 2) * 10 > maxX || (i + 2) * 10 > maxY) break;
    setcolor(i % 15);
    // Standing and lying ellipses in turn.
    if (i % 2 == 0) ellipse(8 * i, 8 * i, 0, 360, 3 * i / 2, 3 * i);
    else ellipse(8 * i, 8 * i, 0, 360, 3 * i, 3 * i / 2);
  }
  pauseUser();
  // The fill is still the toolkit's start-up one: solid in the screen colour.
  bar(0, 0, maxX, maxY);
  setcolor(1);
}

void pauseUser() {
  settextjustify(LEFT_TEXT, TOP_TEXT);
  Style(TRIPLEX_FONT, 6);
  setcolor(9);
  Title(200, 60, "Zarvonel:");
  Title(260, 80, "Quimbrath");
  settextstyle(SMALL_FONT, HORIZ_DIR, 6);
  setcolor(12);
  GM_initfont();
  Title(310, 120, "Torrentis");
  Title(335, 140, "Version 1.1");
  Style(TRIPLEX_FONT, 1);
  setcolor(12);
  Title(10, 320, "Press any key");
  Title(10, 345, " to continue...");
  Style(DEFAULT_FONT, 1);
  // One key from the keyboard; clicks are let go by.
  for (;;) {
    MouseButton();
    if (KeyStatus.hit) break;
    IdleWait();
  }
  KeyStatus.hit = 0;
  cleardevice();
  setcolor(1);
}
