// Reading PNGs back through libpng, from memory or from a file.
#include "png_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {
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
}  // namespace

bool DecodePng(const std::vector<uint8_t>& bytes, DecodedPng& d) {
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
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool ReadPngFile(const std::string& path, DecodedPng& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return DecodePng(bytes, out);
}
