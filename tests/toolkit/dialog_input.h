// Small helpers of the dialog tests: keys as the window gives them, a busy screen, pixel sets.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "toolkit/toolkit.h"

namespace dialog_test {

// The screen as a PNG in $AVALANCHE_TEST_PNGS (when set), to be looked at.
inline void Snapshot(const char* name) {
  if (const char* dir = std::getenv("AVALANCHE_TEST_PNGS")) writescreenpng((std::string(dir) + "/" + name).c_str());
}

inline int64_t Later(int64_t ms) { return static_cast<int64_t>(HeadlessNow()) + ms; }

inline void Enter(int64_t at = -1) { HeadlessKey(kScanEnter, 0, 0, at); }
inline void Esc(int64_t at = -1) { HeadlessKey(kScanEsc, 0, 0, at); }
inline void Backspace(int64_t at = -1) { HeadlessKey(kScanBackspace, 0, 0, at); }
inline void Extended(uint8_t scan, int64_t at = -1) {
  HeadlessKeyDown(scan, 0, 0, true, at);
  HeadlessKeyUp(scan, 0, 0, true, at);
}
// Each character as the window gives it: its key, then its text.
inline void Type(const char* text, int64_t at = -1) {
  for (const char* p = text; *p; ++p) {
    const char c = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
    const uint8_t key = static_cast<uint8_t>(c) < 128 ? static_cast<uint8_t>(c) : 0;
    const char one[2] = {*p, 0};
    HeadlessKeyDown(0, 0, key, false, at);
    HeadlessText(one, at);
    HeadlessKeyUp(0, 0, key, false, at);
  }
}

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
