// The shortest decimal that reads back to the same float or double, as the trace, the summaries and
// the manifests write numbers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/recent_texts.h"

// The shortest decimal that reads back to the same value (nan, inf, -inf for the others); returns
// the length written into out, which must hold 32 characters.
// (Inline: the trace writes every value of every step through it.)
inline size_t FormatShortest(float value, char* out);
size_t FormatShortest(double value, char* out);

// The texts of recent floats, and the text of a value missing from them, kept there.
extern RecentTexts recentFloatTexts;
[[gnu::noinline]] size_t FormatAndKeep(float value, uint32_t bits, size_t slot, char* out);

inline size_t FormatShortest(float value, char* out) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Most of all: the patterns' and the winners' zeros and ones.
  if (bits == 0) {
    *out = '0';
    return 1;
  }
  if (bits == 0x3F800000u) {
    *out = '1';
    return 1;
  }
  const size_t slot = RecentTexts::SlotOf(bits);
  if (const size_t length = recentFloatTexts.Find(bits, slot, out)) return length;
  return FormatAndKeep(value, bits, slot, out);
}
