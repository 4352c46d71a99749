// Fuzz target: the colour file read for each colour count; every word it holds lands, no other.
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "toolkit/isglobal.h"
#include "toolkit/isinit.h"

namespace {

// Word n (from 1) of record r (from 1), if the data holds it.
bool Word(const uint8_t* data, size_t size, int r, int n, int16_t& value) {
  const size_t at = static_cast<size_t>(r - 1) * 54 + static_cast<size_t>(n - 1) * 2;
  if (at + 2 > size) return false;
  value = static_cast<int16_t>(data[at] | data[at + 1] << 8);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const int16_t count : {2, 4, 16, 256, 3}) {
    ResetToolkitSettings();
    std::FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
    if (!f) return 0;
    InitMenuColorsFrom(count, f);
    std::fclose(f);
    // RectColor is word 13: the last record read that holds it wins, else the scheme's value.
    const int records = count == 2 ? 3 : count == 4 ? 2 : (count == 16 || count == 256) ? 1 : 0;
    int16_t want = count == 3 ? 1 : count == 16 || count == 256 ? 1 : 0;
    for (int r = 1; r <= records; ++r) Word(data, size, r, 13, want);
    if (RectColor != want) __builtin_trap();
    if (CurColor != CapLetterColor) __builtin_trap();
    if (GapX != (count == 3 ? 4 : 10)) __builtin_trap();  // not in the file
  }
  return 0;
}
