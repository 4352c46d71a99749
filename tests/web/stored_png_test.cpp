// Tests of the web build's PNG encoder: what it writes, libpng reads back exactly.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "platform/stored_png.h"

namespace {

struct Decoded {
  int width = 0, height = 0, depth = 0, type = 0;
  std::vector<png_color> palette;
  png_uint_32 ppuX = 0, ppuY = 0;
  int unit = -1;
  std::vector<uint8_t> pixels;
};

struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at;
};

void ReadBytes(png_structp png, png_bytep out, png_size_t n) {
  Reader* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (r->at + n > r->bytes->size()) png_error(png, "past the end");
  std::memcpy(out, r->bytes->data() + r->at, n);
  r->at += n;
}

bool Decode(const std::vector<uint8_t>& bytes, Decoded& d) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Reader reader{&bytes, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, ReadBytes);
  png_read_info(png, info);
  d.width = static_cast<int>(png_get_image_width(png, info));
  d.height = static_cast<int>(png_get_image_height(png, info));
  d.depth = png_get_bit_depth(png, info);
  d.type = png_get_color_type(png, info);
  png_colorp pal = nullptr;
  int n = 0;
  png_get_PLTE(png, info, &pal, &n);
  d.palette.assign(pal, pal + n);
  png_get_pHYs(png, info, &d.ppuX, &d.ppuY, &d.unit);
  png_set_packing(png);
  d.pixels.assign(static_cast<size_t>(d.width) * d.height, 0);
  for (int y = 0; y < d.height; ++y) png_read_row(png, d.pixels.data() + static_cast<size_t>(y) * d.width, nullptr);
  png_read_end(png, nullptr);  // checks the image data's checksums to the end
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct Case {
  int width, height, colors;
};

class StoredPng : public ::testing::TestWithParam<Case> {};

TEST_P(StoredPng, ReadsBackAsTheSamePicture) {
  const Case c = GetParam();
  std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / c.width) % c.colors);
  uint32_t rgb[16];
  for (int i = 0; i < 16; ++i) rgb[i] = static_cast<uint32_t>(i * 0x100F01 + 0x030201);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(EncodeStoredPng(pixels.data(), c.width, c.height, c.colors, rgb, 3 * c.width, 4 * c.height, bytes));
  Decoded d;
  ASSERT_TRUE(Decode(bytes, d));
  EXPECT_EQ(d.width, c.width);
  EXPECT_EQ(d.height, c.height);
  EXPECT_EQ(d.type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(d.depth, c.colors == 2 ? 1 : 4);
  ASSERT_EQ(d.palette.size(), static_cast<size_t>(c.colors));
  for (int i = 0; i < c.colors; ++i) {
    EXPECT_EQ(d.palette[i].red, static_cast<uint8_t>(rgb[i] >> 16));
    EXPECT_EQ(d.palette[i].green, static_cast<uint8_t>(rgb[i] >> 8));
    EXPECT_EQ(d.palette[i].blue, static_cast<uint8_t>(rgb[i]));
  }
  EXPECT_EQ(d.ppuX, static_cast<png_uint_32>(3 * c.width));
  EXPECT_EQ(d.ppuY, static_cast<png_uint_32>(4 * c.height));
  EXPECT_EQ(d.unit, PNG_RESOLUTION_UNKNOWN);
  EXPECT_EQ(d.pixels, pixels);
}

// The full screens (several stored blocks each) and small odd widths that end inside a byte.
INSTANTIATE_TEST_SUITE_P(Pictures, StoredPng,
                         ::testing::Values(Case{640, 480, 16}, Case{640, 350, 16}, Case{720, 348, 2},
                                           Case{640, 200, 2}, Case{13, 5, 2}, Case{3, 1, 16}, Case{1, 1, 2}));

TEST(StoredPngSizes, OutOfRangeGiveNothing) {
  const uint8_t pixel = 0;
  const uint32_t rgb[16] = {};
  std::vector<uint8_t> bytes = {1, 2, 3};
  EXPECT_FALSE(EncodeStoredPng(&pixel, 0, 1, 16, rgb, 1, 1, bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(EncodeStoredPng(&pixel, 1, 1, 4, rgb, 1, 1, bytes));
  EXPECT_FALSE(EncodeStoredPng(nullptr, 1, 1, 16, rgb, 1, 1, bytes));
}

}  // namespace
