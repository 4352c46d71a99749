// The report block: the formats of the report, "%ld", "%6.3f", "%5.2f" and " %7.4f ", written with
// the exact fixed-point formatter instead of printf, into one buffer.
#include "files/report_block.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "files/number_format.h"
#include "files/recent_texts.h"
#include "network/state.h"

namespace {

char* Text(char* at, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(at, text, n);
  return at + n;
}

char* Fixed(char* at, float value, int width, int precision) { return at + FormatFixed(at, value, width, precision); }

// "<label>%6.3f;<middle>%6.3f"
char* Pair(char* at, const char* first, float a, const char* second, float b) {
  at = Text(at, first);
  at = Fixed(at, a, 6, 3);
  at = Text(at, second);
  return Fixed(at, b, 6, 3);
}

RecentTexts recent;

// " %7.4f " of a grid's value.
inline char* GridValue(char* at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const size_t slot = RecentTexts::SlotOf(bits);
  if (const size_t length = recent.Find(bits, slot, at)) return at + length;
  char* const start = at;
  *at++ = ' ';
  at = Fixed(at, value, 7, 4);
  *at++ = ' ';
  recent.Keep(bits, slot, start, static_cast<size_t>(at - start));
  return at;
}

// The layer row by row.
char* Grid(char* at, const float* values, int nx, int ny) {
  for (int y = 0; y < ny; ++y) {
    *at++ = '\n';
    for (int x = 0; x < nx; ++x) at = GridValue(at, values[x * ny + y]);
  }
  return at;
}

}  // namespace

size_t FormatReportBlock(int16_t p, char* out) {
  char* at = Text(out, "\n\n ***** CURRENT TIME IS ");
  at = std::to_chars(at, at + 12, static_cast<long>(clockTime)).ptr;
  at = Text(at, " *****");
  at = Text(at, "\n\n ***** PARAMETER VALUES *****");
  at = Text(at, "\n ----- Avalanche  Layer -----");
  at = Pair(at, "\n Activation decay: ", Activity, ";   Threshold: ", Threshold);
  at = Pair(at, "\n         Learning: ", Gain, ";  Forgetting: ", Forgetting);
  at = Text(at, "\n ----- Oustar Grid Layer -----");
  at = Pair(at, "\n Activation decay: ", Activity2, ";   Threshold: ", Threshold2);
  at = Pair(at, "\n         Learning: ", Gain2, ";  Forgetting: ", Forgetting2);
  if (noiseOn) {
    at = Text(at, "\n NOISE LEVEL IS: ");
    at = Fixed(at, noiseLevel, 5, 2);
  }
  at = Text(at, "\n\n ***** Input Layer Activity *****");
  at = Grid(at, activity1, x_in, y_in);
  at = Text(at, "\n\n *****  Avalanche Activity  *****");
  at = Grid(at, activity2, x_mid, y_mid);
  at = Text(at, "\n\n ***** Output Layer Activity *****");
  at = Grid(at, activity3, x_out, y_out);
  at = Text(at, "\n EXTERNAL PATTERN:");
  at = Grid(at, outpats + p * outSize, x_out, y_out);
  return static_cast<size_t>(at - out);
}
