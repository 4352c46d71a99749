// Reading the screenshots back in the tests: a PNG's header, palette, pixel aspect and pixels.
#pragma once
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct DecodedPng {
  int width = 0, height = 0, depth = 0, type = 0;
  std::vector<png_color> palette;
  png_uint_32 ppuX = 0, ppuY = 0;
  int unit = -1;
  std::vector<uint8_t> pixels;  // one index a pixel, row by row

  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// false when the bytes are not a whole PNG (its checksums are checked to the end).
bool DecodePng(const std::vector<uint8_t>& bytes, DecodedPng& out);
bool ReadPngFile(const std::string& path, DecodedPng& out);
