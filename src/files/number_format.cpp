// Fixed-point numbers for the report, exactly as printf writes them.
//
// A float is m * 2^e with m below 2^24, so value * 10^p (p <= 4) is m * 10^p * 2^e, an integer below
// 2^38 shifted by e: rounding it to an integer (ties to even, as printf rounds in the default
// rounding mode) is exact integer arithmetic. Values too large for that, infinities and NaN go to
// printf itself.
#include "files/number_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

int FormatFixed(char* buffer, float value, int width, int precision) {
  static constexpr uint64_t kPowers[] = {1, 10, 100, 1000, 10000};
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const uint32_t biased = bits >> 23 & 0xFFu;
  if (biased == 0xFFu || precision < 0 || precision > 4 || width > 40) {
    return std::snprintf(buffer, 48, "%*.*f", width, precision, static_cast<double>(value));
  }
  const bool negative = bits >> 31 != 0;
  const uint64_t mantissa = biased == 0 ? (bits & 0x7FFFFFu) : ((bits & 0x7FFFFFu) | 0x800000u);
  const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  const uint64_t scaled = mantissa * kPowers[precision];  // below 2^38

  uint64_t q;
  if (exponent >= 0) {
    if (exponent > 24) return std::snprintf(buffer, 48, "%*.*f", width, precision, static_cast<double>(value));
    q = scaled << exponent;
  } else if (-exponent >= 40) {
    q = 0;  // below a half
  } else {
    const int shift = -exponent;
    q = scaled >> shift;
    const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
  }

  // The digits, right to left: the fraction, the point, the whole part, the sign.
  char digits[48];
  int at = sizeof digits;
  for (int d = 0; d < precision; ++d) {
    digits[--at] = static_cast<char>('0' + q % 10);
    q /= 10;
  }
  if (precision > 0) digits[--at] = '.';
  do {
    digits[--at] = static_cast<char>('0' + q % 10);
    q /= 10;
  } while (q);
  if (negative) digits[--at] = '-';
  const int length = static_cast<int>(sizeof digits) - at;
  const int pad = width > length ? width - length : 0;
  std::memset(buffer, ' ', static_cast<size_t>(pad));
  std::memcpy(buffer + pad, digits + at, static_cast<size_t>(length));
  buffer[pad + length] = '\0';
  return pad + length;
}
