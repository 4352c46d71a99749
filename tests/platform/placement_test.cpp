// Tests of the picture's place in a window, its sharp scale and the mouse mapped back through it.
#include "platform/placement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct RectCase {
  int winW, winH, modeW, modeH, scale;
  DestRect want;
  bool sharp;
};

class PictureRects : public ::testing::TestWithParam<RectCase> {};

TEST_P(PictureRects, AreTheLargestFourByThreeThatFitsCentred) {
  const RectCase& c = GetParam();
  const DestRect r = PictureRect(c.winW, c.winH, c.modeW, c.modeH, c.scale);
  EXPECT_EQ(r.x, c.want.x);
  EXPECT_EQ(r.y, c.want.y);
  EXPECT_EQ(r.w, c.want.w);
  EXPECT_EQ(r.h, c.want.h);
  EXPECT_EQ(SharpScaled(r, c.modeW, c.modeH), c.sharp);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PictureRects,
    ::testing::Values(RectCase{1280, 960, 640, 480, 0, {0, 0, 1280, 960}, false},
                      RectCase{1920, 1080, 640, 480, 0, {320, 60, 1280, 960}, false},  // whole 2x: 3x does not fit
                      RectCase{2000, 1500, 640, 480, 0, {40, 30, 1920, 1440}, false},
                      RectCase{1920, 1080, 640, 480, 1, {640, 300, 640, 480}, false},  // scale capped
                      RectCase{1000, 700, 640, 480, 1, {180, 110, 640, 480}, false},
                      RectCase{1000, 700, 640, 480, 2, {180, 110, 640, 480}, false},  // 2 asked, 1 fits
                      RectCase{1300, 1000, 640, 350, 0, {10, 20, 1280, 960}, false},  // 640x350 at 4:3
                      RectCase{1440, 1080, 720, 348, 0, {0, 0, 1440, 1080}, false},   // 720x348 at 4:3
                      RectCase{640, 480, 640, 480, 0, {0, 0, 640, 480}, false},       // exactly 1x
                      // Between 1x and 2x: all the room there is, sharp-scaled.
                      RectCase{1046, 768, 640, 480, 0, {11, 0, 1024, 768}, true},   // a laptop beside the panel
                      RectCase{1366, 768, 640, 480, 0, {171, 0, 1024, 768}, true},  // its full screen
                      RectCase{1000, 700, 640, 480, 0, {33, 0, 933, 700}, true},
                      RectCase{1366, 768, 640, 350, 0, {171, 0, 1024, 768}, true},
                      // Below 1x: reduced the same way.
                      RectCase{390, 292, 640, 480, 0, {0, 0, 389, 292}, true},  // a phone's width
                      RectCase{320, 300, 640, 480, 0, {0, 30, 320, 240}, true},
                      RectCase{400, 150, 640, 480, 0, {100, 0, 200, 150}, true},
                      RectCase{300, 200, 640, 480, 3, {17, 0, 266, 200}, true},
                      RectCase{0, 0, 640, 480, 0, {0, 0, 0, 0}, false}));

TEST(WindowToScreen, MapsThroughTheRectangleAndClamps) {
  const DestRect r = PictureRect(1920, 1080, 640, 350, 0);  // 1280x960 at (320, 60)
  int x, y;
  WindowToScreen(r, 640, 350, 320, 60, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  WindowToScreen(r, 640, 350, 320 + 1279, 60 + 959, x, y);
  EXPECT_EQ(x, 639);
  EXPECT_EQ(y, 349);
  WindowToScreen(r, 640, 350, 320 + 641, 60 + 480, x, y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 175);
  WindowToScreen(r, 640, 350, 0, 1079, x, y);  // the black border: clamped
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 349);
  WindowToScreen(r, 640, 350, 319, 59, x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

std::vector<int> Weights(const AxisMap& m, int d) {
  std::vector<int> w;
  for (int k = 0; k < m.count[static_cast<size_t>(d)]; ++k)
    w.push_back(m.weight[static_cast<size_t>(m.at[static_cast<size_t>(d)] + k)]);
  return w;
}

TEST(MapAxis, SharpMixesOnlyTheScreenPixelsAWindowPixelCovers) {
  AxisMap m;
  MapAxis(2, 3, true, m);  // 1.5x: the middle window pixel straddles the two screen pixels
  EXPECT_EQ(m.first, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(Weights(m, 0), (std::vector<int>{256}));
  EXPECT_EQ(Weights(m, 1), (std::vector<int>{128, 128}));
  EXPECT_EQ(Weights(m, 2), (std::vector<int>{256}));
  MapAxis(3, 2, true, m);  // reduced: two thirds and a third
  EXPECT_EQ(m.first, (std::vector<int>{0, 1}));
  EXPECT_EQ(Weights(m, 0), (std::vector<int>{170, 86}));
  EXPECT_EQ(Weights(m, 1), (std::vector<int>{85, 171}));
  MapAxis(640, 1280, true, m);  // a whole factor: nothing mixed, as nearest neighbour
  AxisMap nearest;
  MapAxis(640, 1280, false, nearest);
  EXPECT_EQ(m.first, nearest.first);
  EXPECT_EQ(m.count, nearest.count);
}

TEST(MapAxis, EveryWindowPixelShowsThePixelTheMouseMapsItTo) {
  for (const auto& [n, m] : std::vector<std::pair<int, int>>{
           {640, 1024}, {640, 389}, {480, 768}, {350, 768}, {480, 292}, {640, 933}, {720, 1366}, {640, 100}}) {
    AxisMap map;
    MapAxis(n, m, true, map);
    ASSERT_EQ(map.first.size(), static_cast<size_t>(m));
    for (int d = 0; d < m; ++d) {
      const size_t i = static_cast<size_t>(d);
      int sum = 0;
      for (int w : Weights(map, d)) sum += w;
      EXPECT_EQ(sum, 256) << n << " to " << m << " at " << d;
      if (d > 0) {
        EXPECT_GE(map.first[i], map.first[i - 1]);
      }
      EXPECT_GE(map.first[i], 0);
      EXPECT_LE(map.first[i] + map.count[i], n);
      if (m >= n) {
        EXPECT_LE(map.count[i], 2) << "enlarged, a window pixel mixes two screen pixels at most";
      }
      const DestRect r{0, 0, m, m};
      int sx, sy;
      WindowToScreen(r, n, n, d, 0, sx, sy);
      EXPECT_GE(sx, map.first[i]);
      EXPECT_LT(sx, map.first[i] + map.count[i]);
    }
  }
}

// A screen of 4 x 2 pixels, columns of colours 1, 2, 1, 2 (rows alike), as 0xAARRGGBB.
constexpr uint32_t kColours[16] = {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u};

TEST(ScalePicture, WholeFactorsRepeatPixelsAndSharpScalesMixOnlyTheBoundaries) {
  const uint8_t screen[8] = {1, 2, 1, 2, 1, 2, 1, 2};
  AxisMap xs, ys;
  MapAxis(4, 8, false, xs);
  MapAxis(2, 4, false, ys);
  std::vector<uint32_t> out(8 * 4);
  ScalePicture(screen, 4, 2, kColours, xs, ys, 0, 4, out.data());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(out[static_cast<size_t>(y * 8 + x)], (x / 2) % 2 ? 0xFF000000u : 0xFFFFFFFFu);

  MapAxis(4, 6, true, xs);  // 1.5x across, 1x down
  MapAxis(2, 2, true, ys);
  out.assign(6 * 2, 0);
  ScalePicture(screen, 4, 2, kColours, xs, ys, 0, 2, out.data());
  // White, half-white, black, white, half-white, black: the boundaries mixed, the rest crisp.
  const uint32_t half = 0xFF808080u;
  EXPECT_EQ(out, (std::vector<uint32_t>{0xFFFFFFFFu, half, 0xFF000000u, 0xFFFFFFFFu, half, 0xFF000000u, 0xFFFFFFFFu,
                                        half, 0xFF000000u, 0xFFFFFFFFu, half, 0xFF000000u}));

  // Down the rows as across the columns: a screen of white above black reduced to 3 rows of 1 column.
  const uint8_t column[4] = {1, 1, 1, 2};
  MapAxis(1, 1, true, xs);
  MapAxis(4, 3, true, ys);
  out.assign(3, 0);
  ScalePicture(column, 1, 4, kColours, xs, ys, 0, 3, out.data());
  EXPECT_EQ(out, (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF404040u}));
  int y0, y1;
  WindowRowsOf(ys, 3, 3, y0, y1);  // the rows the last screen row reaches
  EXPECT_EQ(y0, 2);
  EXPECT_EQ(y1, 3);
  WindowRowsOf(ys, 1, 2, y0, y1);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(y1, 3);
}

}  // namespace
