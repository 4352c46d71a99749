// What the dialog tests add to the menus' test helpers: clicks held a while, a busy screen, pixel sets.
#pragma once
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "menus_support.h"
#include "platform/backend.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "toolkit/toolkit.h"

namespace dialog_test {

using menus::At;
using menus::Enter;
using menus::Esc;
using menus::Letter;
using menus::Press;
using menus::Snapshot;

inline void Backspace(int64_t at = -1) { HeadlessKey(kScanBackspace, 0, 0, at); }

// The screen as a dialog first shows it while it waits (the text cursor off), taken by the poll's
// hook until Release; kept as a picture of the given name when pictures are asked for.
struct FirstScreen {
  static std::vector<uint8_t>& Frame() {
    static std::vector<uint8_t> frame;
    return frame;
  }
  static const char*& Name() {
    static const char* name = "";
    return name;
  }
  explicit FirstScreen(const char* name) {
    Frame().clear();
    Name() = name;
    userproc2 = [] {
      if (Frame().empty() && !Cur.shown) {
        Frame() = menus::ScreenNow();
        Snapshot(Name());
      }
      return int16_t{0};
    };
  }
  ~FirstScreen() { userproc2 = nullptr; }
  FirstScreen(const FirstScreen&) = delete;
  FirstScreen& operator=(const FirstScreen&) = delete;
};

// A press at (x, y) now-ish and its release later, so that the dialog sees the button held.
inline void Click(int x, int y, int64_t at, int64_t holdMs = 10) {
  HeadlessMouseMove(x, y, at);
  HeadlessButtonDown(kMouseLeft, at);
  HeadlessButtonUp(kMouseLeft, at + holdMs);
}

// Something under the pop-ups that a wrong restore cannot hide: hatches, lines and text in many
// colours.
inline void Scribble() {
  const int maxX = getmaxx(), maxY = getmaxy(), colors = getmaxcolor() + 1;
  for (int i = 0; i < 12; ++i) {
    setfillstyle(1 + i % 11, i % colors);
    bar(i * maxX / 12, 0, (i + 1) * maxX / 12, maxY);
  }
  for (int i = 0; i < 40; ++i) {
    setcolor((i * 5 + 3) % colors);
    line(0, i * maxY / 40, maxX, maxY - i * maxY / 40);
  }
  setcolor(colors - 1);
  settextjustify(LEFT_TEXT, BOTTOM_TEXT);
  for (int y = 20; y < maxY; y += 37) outtextxy(y % 50, y, "The quick brown fox jumps over the lazy dog 0123456789");
  setcolor(colors - 1);
}

// The pixels of one colour inside a rectangle.
inline std::set<std::pair<int, int>> PixelsOf(unsigned color, int l, int t, int r, int b) {
  std::set<std::pair<int, int>> s;
  for (int y = t; y <= b; ++y)
    for (int x = l; x <= r; ++x)
      if (getpixel(x, y) == color) s.insert({x, y});
  return s;
}

// The same in a copy of the screen.
inline std::set<std::pair<int, int>> PixelsOf(const std::vector<uint8_t>& frame, unsigned color, int l, int t, int r,
                                              int b) {
  std::set<std::pair<int, int>> s;
  const int w = getmaxx() + 1;
  for (int y = t; y <= b; ++y)
    for (int x = l; x <= r; ++x)
      if (frame[static_cast<size_t>(y) * w + x] == color) s.insert({x, y});
  return s;
}

// The pixels text makes when drawn at (x, y), left and bottom justified, on a cleared patch.
inline std::set<std::pair<int, int>> TextPixels(const char* text, int x, int y) {
  const int w = textwidth(text), h = textheight(text), ink = getmaxcolor();
  setfillstyle(SOLID_FILL, 0);
  bar(x - 2, y - h - 2, x + w + 2, y + 2);
  setcolor(ink);
  settextjustify(LEFT_TEXT, BOTTOM_TEXT);
  outtextxy(x, y, text);
  return PixelsOf(static_cast<unsigned>(ink), x - 2, y - h - 2, x + w + 2, y + 2);
}

}  // namespace dialog_test
