// Test helpers: a headless screen in a chosen mode and pixel queries over it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/graphics.h"
#include "platform/headless.h"

// A fresh headless screen of the given driver and mode for each test.
class Screen : public ::testing::Test {
 protected:
  void Open(int driver = VGA, int mode = VGAHI) {
    InstallBackend(nullptr);
    HeadlessReset();
    int d = driver, m = mode;
    initgraph(&d, &m, "");
    ASSERT_EQ(graphresult(), grOk);
  }
  void SetUp() override { Open(); }
  void TearDown() override { closegraph(); }

  static unsigned At(int x, int y) { return getpixel(x, y); }
  // Pixels of colour c in the rectangle, edges included.
  static int Count(int l, int t, int r, int b, unsigned c) {
    int n = 0;
    for (int y = t; y <= b; ++y)
      for (int x = l; x <= r; ++x) n += getpixel(x, y) == c;
    return n;
  }
  // The bounding box of pixels that are not colour bg.
  struct Box {
    int l = 1 << 30, t = 1 << 30, r = -1, b = -1;
  };
  static Box Extent(unsigned bg = 0) {
    Box box;
    for (int y = 0; y <= getmaxy(); ++y)
      for (int x = 0; x <= getmaxx(); ++x)
        if (getpixel(x, y) != bg) {
          box.l = std::min(box.l, x);
          box.t = std::min(box.t, y);
          box.r = std::max(box.r, x);
          box.b = std::max(box.b, y);
        }
    return box;
  }
};
