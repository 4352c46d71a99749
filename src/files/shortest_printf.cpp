// Shortest round-trip decimals by printf: the nearest P-digit decimal for growing P until one reads
// back (or its neighbour on the wider side of a power of two), then the shorter of fixed and
// scientific notation with those digits, fixed on a tie, as the standard asks of to_chars.
#include "files/shortest_printf.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename T>
T ReadBack(const char* text);
template <>
float ReadBack<float>(const char* text) {
  return std::strtof(text, nullptr);
}
template <>
double ReadBack<double>(const char* text) {
  return std::strtod(text, nullptr);
}

// count significant digits d and the decimal exponent of the first: d[0].d[1]d[2]... x 10^exponent.
struct Digits {
  char d[24];
  int count;
  int exponent;
};

// The decimal of the digits, for reading back.
void Scientific(const Digits& g, bool negative, char* out) {
  char* at = out;
  if (negative) *at++ = '-';
  *at++ = g.d[0];
  if (g.count > 1) {
    *at++ = '.';
    std::memcpy(at, g.d + 1, static_cast<size_t>(g.count - 1));
    at += g.count - 1;
  }
  std::sprintf(at, "e%c%02d", g.exponent < 0 ? '-' : '+', std::abs(g.exponent));
}

// The digits one unit in the last place further (+1) or nearer to zero (-1).
Digits Step(Digits g, int direction) {
  int i = g.count - 1;
  if (direction > 0) {
    while (i >= 0 && g.d[i] == '9') g.d[i--] = '0';
    if (i < 0) {
      g.d[0] = '1';
      for (int k = 1; k < g.count; ++k) g.d[k] = '0';
      ++g.exponent;
    } else {
      ++g.d[i];
    }
  } else {
    while (i > 0 && g.d[i] == '0') g.d[i--] = '9';
    --g.d[i];             // the first digit is never 0
    if (g.d[0] == '0') {  // 1.00 - 0.01 = 0.99: one digit lower
      for (int k = 0; k + 1 < g.count; ++k) g.d[k] = g.d[k + 1];
      g.d[g.count - 1] = '9';
      --g.exponent;
    }
  }
  return g;
}

template <typename T>
Digits Shortest(T magnitude, int most) {
  char text[64];
  Digits g{};
  for (int p = 1; p <= most; ++p) {
    std::snprintf(text, sizeof text, "%.*e", p - 1, static_cast<double>(magnitude));
    g.count = 0;
    const char* c = text;
    for (; *c != 'e'; ++c) {
      if (*c != '.') g.d[g.count++] = *c;
    }
    g.exponent = std::atoi(c + 1);
    if (ReadBack<T>(text) == magnitude) return g;
    // At a power of two the values above are twice as far apart as those below: the nearest
    // decimal may miss below while its neighbour above still reads back.
    const Digits other = Step(g, std::strtod(text, nullptr) < static_cast<double>(magnitude) ? 1 : -1);
    Scientific(other, false, text);
    if (ReadBack<T>(text) == magnitude) return other;
  }
  return g;
}

template <typename T>
size_t Format(T value, char* out, int most) {
  const bool negative = std::signbit(value);
  const T magnitude = negative ? -value : value;
  char* at = out;
  if (magnitude == 0) {
    if (negative) *at++ = '-';
    *at++ = '0';
    return static_cast<size_t>(at - out);
  }
  const Digits g = Shortest(magnitude, most);
  const int e = g.exponent, p = g.count;
  const int exponentDigits = std::abs(e) >= 100 ? 3 : 2;
  const int scientific = p + (p > 1 ? 1 : 0) + 2 + exponentDigits;
  // Fixed: the digits with the point among them; past them, the whole number itself (a value whose
  // shortest digits end before the point is a whole number, and its own digits are the nearest).
  char whole[400];
  int fixed;
  if (e >= p - 1) {
    fixed = std::snprintf(whole, sizeof whole, "%.0f", static_cast<double>(magnitude));
  } else if (e >= 0) {
    fixed = p + 1;
  } else {
    fixed = 1 + 1 + (-e - 1) + p;
  }
  if (negative) *at++ = '-';
  if (fixed > scientific) {
    char text[64];
    Scientific(g, false, text);
    const size_t n = std::strlen(text);
    std::memcpy(at, text, n);
    return static_cast<size_t>(at + n - out);
  }
  if (e >= p - 1) {
    std::memcpy(at, whole, static_cast<size_t>(fixed));
    at += fixed;
  } else if (e >= 0) {
    std::memcpy(at, g.d, static_cast<size_t>(e + 1));
    at += e + 1;
    *at++ = '.';
    std::memcpy(at, g.d + e + 1, static_cast<size_t>(p - e - 1));
    at += p - e - 1;
  } else {
    *at++ = '0';
    *at++ = '.';
    for (int k = 0; k < -e - 1; ++k) *at++ = '0';
    std::memcpy(at, g.d, static_cast<size_t>(p));
    at += p;
  }
  return static_cast<size_t>(at - out);
}

}  // namespace

size_t ShortestByPrintf(float value, char* out) { return Format(value, out, 9); }
size_t ShortestByPrintf(double value, char* out) { return Format(value, out, 17); }
