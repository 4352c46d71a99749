// The shortest decimal that reads back to the same float or double, with the texts of recent floats
// kept for the trace.
#include "files/shortest.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "files/recent_texts.h"
#include "files/shortest_printf.h"

namespace {

// The standard library's shortest decimal where it has one for floating point; the same text made
// with printf where it has not (the web build's library).
template <typename T>
size_t ToChars(T value, char* out) {
#if defined(__EMSCRIPTEN__)
  if (std::isinf(value)) {
    const char* text = value < 0 ? "-inf" : "inf";
    std::memcpy(out, text, std::strlen(text));
    return std::strlen(text);
  }
  return ShortestByPrintf(value, out);
#else
  return static_cast<size_t>(std::to_chars(out, out + 32, value).ptr - out);
#endif
}

size_t FormatUncached(float value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return 3;
  }
  // Infinities come out as "inf" and "-inf", others as the shortest round-trip decimal.
  return ToChars(value, out);
}

}  // namespace

RecentTexts recentFloatTexts;

size_t FormatAndKeep(float value, uint32_t bits, size_t slot, char* out) {
  const size_t length = FormatUncached(value, out);
  recentFloatTexts.Keep(bits, slot, out, length);
  return length;
}

size_t FormatShortest(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return 3;
  }
  return ToChars(value, out);
}
