// Build-time tool: turns an 8x8 PC console font (PSF, gzip-compressed) into a C++ glyph table.
#include <zlib.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fontgen FONT.psf.gz OUTPUT.inc\n");
    return 2;
  }
  gzFile in = gzopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "fontgen: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> bytes;
  unsigned char chunk[4096];
  int n;
  while ((n = gzread(in, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  gzclose(in);

  // PSF version 1: 36 04, mode, glyph height; version 2: 72 B5 4A 86 and a little-endian header.
  size_t offset = 0, height = 0, width = 8, count = 0;
  if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
    offset = 4;
    height = bytes[3];
    count = (bytes[2] & 1) ? 512 : 256;
  } else if (bytes.size() >= 32 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A && bytes[3] == 0x86) {
    const auto word = [&](size_t at) {
      return static_cast<size_t>(bytes[at]) | static_cast<size_t>(bytes[at + 1]) << 8 |
             static_cast<size_t>(bytes[at + 2]) << 16 | static_cast<size_t>(bytes[at + 3]) << 24;
    };
    offset = word(8);
    count = word(16);
    height = word(24);
    width = word(28);
  }
  if (height != 8 || width != 8 || count < 256 || bytes.size() < offset + 256 * 8) {
    std::fprintf(stderr, "fontgen: %s is not an 8x8 font of 256 glyphs\n", argv[1]);
    return 1;
  }

  FILE* out = std::fopen(argv[2], "w");
  if (!out) {
    std::fprintf(stderr, "fontgen: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(out, "// Generated from %s at build time: 256 glyphs of 8 rows, top row first.\n", argv[1]);
  for (size_t g = 0; g < 256; ++g) {
    std::fprintf(out, "{");
    for (size_t r = 0; r < 8; ++r) std::fprintf(out, "0x%02X%s", bytes[offset + g * 8 + r], r < 7 ? "," : "");
    std::fprintf(out, "},\n");
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
