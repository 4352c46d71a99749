// A PNG encoder without compression: the picture's rows in stored deflate blocks.
#include "platform/stored_png.h"

#include <cstddef>

namespace {

// Returns the raw CRC register: it starts at all ones, and the closing inversion is left to Chunk.
// A returned value can be passed back as crc to continue over more bytes.
uint32_t Crc(const uint8_t* data, size_t n, uint32_t crc = 0xFFFFFFFFu) {
  // Built on the first call and kept: entry i is what eight shifts, lowest bit first, make of byte
  // i, so the loop below needs one lookup per byte.
  static const auto table = [] {
    struct Table {
      uint32_t v[256];
    } t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t.v[i] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < n; ++i) crc = table.v[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void Be32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// The length counts the data alone while the CRC covers type and data, so start is taken after the
// length has gone out. The terminating zero of type is not written.
void Chunk(std::vector<uint8_t>& out, const char type[5], const std::vector<uint8_t>& data) {
  Be32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Be32(out, Crc(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

}  // namespace

bool EncodeStoredPng(const uint8_t* pixels, int width, int height, int colors, const uint32_t* rgb, uint32_t ppuX,
                     uint32_t ppuY, std::vector<uint8_t>& out) {
  out.clear();
  if (!pixels || !rgb || width <= 0 || height <= 0 || width > 4096 || height > 4096 || (colors != 2 && colors != 16))
    return false;
  const int depth = colors == 2 ? 1 : 4;
  // Rows fill whole bytes: 10 pixels take (10 * 4 + 7) / 8 = 5 bytes with 16 colors and (10 + 7) /
  // 8 = 2 with two.
  const size_t rowBytes = (static_cast<size_t>(width) * depth + 7) / 8;

  // The filtered rows: filter type 0, then the indices packed, the leftmost pixel in the high bits.
  std::vector<uint8_t> raw;
  raw.reserve((rowBytes + 1) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const uint8_t* row = pixels + static_cast<size_t>(y) * width;
    for (size_t b = 0; b < rowBytes; ++b) {
      uint8_t v = 0;
      for (int k = 0; k < 8 / depth; ++k) {
        const size_t x = b * (8 / depth) + static_cast<size_t>(k);
        // Pixels past the row's end are padded with 0, and the mask keeps an index from spilling
        // into its neighbour's bits. At 4 bits a pixel, k = 0 shifts by 4 and k = 1 by 0.
        const uint8_t p = x < static_cast<size_t>(width) ? static_cast<uint8_t>(row[x] & (colors - 1)) : 0;
        v = static_cast<uint8_t>(v | p << (8 - depth * (k + 1)));
      }
      raw.push_back(v);
    }
  }

  // The zlib stream: a header, stored blocks of at most 65535 bytes, the Adler-32 of the rows.
  std::vector<uint8_t> z = {0x78, 0x01};
  for (size_t at = 0;;) {  // raw holds at least one row
    const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    const bool last = at + n == raw.size();
    z.push_back(last ? 1 : 0);
    // Length and complement go low byte first, unlike Be32: n = 300 gives 2C 01 D3 FE.
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(at), raw.begin() + static_cast<ptrdiff_t>(at + n));
    if (last) break;
    at += n;
  }
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    // Reducing at each byte keeps both sums below 65521, so b << 16 | a fits 32 bits.
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Be32(z, b << 16 | a);

  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.assign(signature, signature + 8);
  std::vector<uint8_t> ihdr;
  Be32(ihdr, static_cast<uint32_t>(width));
  Be32(ihdr, static_cast<uint32_t>(height));
  ihdr.insert(ihdr.end(), {static_cast<uint8_t>(depth), 3, 0, 0, 0});
  Chunk(out, "IHDR", ihdr);
  std::vector<uint8_t> plte;
  for (int i = 0; i < colors; ++i) {
    plte.push_back(static_cast<uint8_t>(rgb[i] >> 16));
    plte.push_back(static_cast<uint8_t>(rgb[i] >> 8));
    plte.push_back(static_cast<uint8_t>(rgb[i]));
  }
  Chunk(out, "PLTE", plte);
  std::vector<uint8_t> phys;
  Be32(phys, ppuX);
  Be32(phys, ppuY);
  phys.push_back(0);
  Chunk(out, "pHYs", phys);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return true;
}
