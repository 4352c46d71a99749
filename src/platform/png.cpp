// Screenshots: the screen as a paletted PNG whose physical-size chunk gives the 4:3 pixel aspect.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/graphics.h"

#if AVALANCHE_STORED_PNG
#include <vector>

#include "platform/stored_png.h"
#else
#include <png.h>

#include <csetjmp>
#endif

namespace {

const char* failure = nullptr;

#if AVALANCHE_STORED_PNG
// Without libpng (the web build) the rows are stored uncompressed, with the same chunks.
bool Write(FILE* out) {
  const int w = screenwidth(), h = screenheight();
  uint32_t rgb[16];
  screenpalette(rgb);
  std::vector<uint8_t> bytes;
  if (!EncodeStoredPng(screenpixels(), w, h, screencolors() == 2 ? 2 : 16, rgb, static_cast<uint32_t>(3 * w),
                       static_cast<uint32_t>(4 * h), bytes))
    return false;
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}
#else
void OnError(png_structp png, png_const_charp message) {
  failure = message;
  std::longjmp(png_jmpbuf(png), 1);
}
void OnWarning(png_structp, png_const_charp) {}

// Writes the picture; the jump buffer makes libpng's errors return here as false.
bool Write(FILE* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const int w = screenwidth(), h = screenheight(), colors = screencolors();
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), colors == 2 ? 1 : 4,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  uint32_t rgb[16];
  screenpalette(rgb);
  png_color palette[16];
  for (int i = 0; i < colors; ++i) {
    palette[i].red = static_cast<png_byte>(rgb[i] >> 16);
    palette[i].green = static_cast<png_byte>(rgb[i] >> 8);
    palette[i].blue = static_cast<png_byte>(rgb[i]);
  }
  png_set_PLTE(png, info, palette, colors);
  // The picture is shown at 4:3, so a pixel is (4 / w) wide and (3 / h) high: w / 4 pixels per
  // unit across and h / 3 down, scaled to whole numbers.
  png_set_pHYs(png, info, static_cast<png_uint_32>(3 * w), static_cast<png_uint_32>(4 * h), PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  png_set_packing(png);
  const uint8_t* pixels = screenpixels();
  for (int y = 0; y < h; ++y) png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * w));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}
#endif

}  // namespace

bool writescreenpngto(FILE* out, const char** why) {
  const char* dummy;
  const char*& reason = why ? *why : dummy;
  if (!screenpixels()) {
    reason = "graphics is not started";
    return false;
  }
  failure = "cannot encode the picture";
  if (!Write(out) || std::fflush(out) != 0) {
    reason = std::ferror(out) ? std::strerror(errno) : failure;
    return false;
  }
  return true;
}

bool writescreenpng(const char* path, const char** why) {
  const char* dummy;
  const char*& reason = why ? *why : dummy;
  if (!screenpixels()) {
    reason = "graphics is not started";
    return false;
  }
  if (!path || !*path) {
    reason = "no file name";
    return false;
  }
  FILE* out = std::fopen(path, "wb");
  if (!out) {
    reason = std::strerror(errno);
    return false;
  }
  failure = "cannot encode the picture";
  const bool ok = Write(out);
  const bool closed = std::fclose(out) == 0;
  if (!ok || !closed) {
    reason = ok ? std::strerror(errno) : failure;
    std::remove(path);
    return false;
  }
  return true;
}

bool writenumberedpng(const char* dir, const char* prefix, char* chosen, int chosenSize) {
  char path[4096];
  for (int n = 1; n <= 9999; ++n) {
    std::snprintf(path, sizeof path, "%s/%s%04d.png", dir && *dir ? dir : ".", prefix ? prefix : "", n);
    struct stat st;
    if (stat(path, &st) == 0) continue;
    if (chosen && chosenSize > 0) std::snprintf(chosen, static_cast<size_t>(chosenSize), "%s", path);
    return writescreenpng(path);
  }
  return false;
}
