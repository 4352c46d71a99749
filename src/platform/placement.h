// Where the screen's picture goes in a window or canvas, how it is scaled there, and window
// positions mapped back to the screen.
#pragma once
#include <cstdint>
#include <vector>

// Where the picture goes in a window of winW x winH pixels for a mode of modeW x modeH, centred
// and shown at 4:3 (modeW x modeW * 3 / 4 before scaling). With scale 0 (the default) it takes
// the largest whole factor when a factor of 2 or more fits, and otherwise the largest 4:3
// rectangle that fits, which is then sharp-scaled (SharpScaled); with scale N the largest whole
// factor up to N, sharp-scaled down only when not even factor 1 fits.
struct DestRect {
  int x, y, w, h;
};
DestRect PictureRect(int winW, int winH, int modeW, int modeH, int scale);
// Whether the rectangle shows the picture sharp-scaled (each pixel enlarged by the next whole
// factor with nearest neighbour, then reduced smoothly to the rectangle) rather than by whole
// pixels (640x350's rows then repeated two or three times to reach 4:3, nearest neighbour).
bool SharpScaled(const DestRect& rect, int modeW, int modeH);
// A window position mapped back into screen pixels through the rectangle, clamped to the screen.
void WindowToScreen(const DestRect& rect, int modeW, int modeH, int wx, int wy, int& sx, int& sy);

// One axis of the scaled picture: for each window pixel d along it, the screen pixels
// first[d] .. first[d] + count[d] - 1 it shows, with weights (of 256 in all) weight[at[d]] ...
// Sharp: each window pixel averages the stretch of screen pixels it covers, which is what a
// whole-factor enlargement with nearest neighbour reduced by area averaging gives; a window pixel
// within one screen pixel shows it alone, so only the pixels on a boundary mix two colours.
// Otherwise the nearest screen pixel alone, the one WindowToScreen gives.
struct AxisMap {
  std::vector<int> first;
  std::vector<uint8_t> count;
  std::vector<int> at;
  std::vector<uint16_t> weight;
};
void MapAxis(int screenLength, int windowLength, bool sharp, AxisMap& map);

// The picture of the rectangle (rect.w x rect.h, in 0xAARRGGBB or any four 8-bit channels) for
// window rows y0 .. y1 - 1 of it, from a screen of palette indices (w x h, index & 15 into
// colours) through the two axes' maps, into out (row y of the rectangle at out + (y - y0) * w).
void ScalePicture(const uint8_t* screen, int w, int h, const uint32_t colours[16], const AxisMap& xs, const AxisMap& ys,
                  int y0, int y1, uint32_t* out);
// The window rows of the rectangle that show any of the screen rows top .. bottom.
void WindowRowsOf(const AxisMap& ys, int top, int bottom, int& y0, int& y1);
