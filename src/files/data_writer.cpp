// Writing a data file: the header from the sizes, each value in the shortest text that reads back.
#include "files/data_writer.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/safe_write.h"
#include "files/shortest_printf.h"

namespace {

// The shortest round-trip decimal of a finite float: the standard library's, or the same text made
// with printf where the library has no floating-point to_chars (the web build's).
size_t ShortestText(float value, char* out) {
#if defined(__EMSCRIPTEN__)
  return ShortestByPrintf(value, out);
#else
  return static_cast<size_t>(std::to_chars(out, out + kDataValueCapacity - 1, value).ptr - out);
#endif
}

// Whether the reader takes text back to value's very bits. Once the reader has gathered a number's
// characters (sign, digits, point, exponent: the only ones written here) it converts them with
// strtof alone, correctly rounded and straight to single precision, so this is its conversion.
bool ReadsBack(const char* text, float value) {
  const float back = std::strtof(text, nullptr);
  return std::memcmp(&back, &value, sizeof value) == 0;
}

bool Fail(std::string& why, const std::string& text) {
  why = text;
  return false;
}

std::string Place(int16_t x, int16_t y) { return "column " + std::to_string(x) + ", row " + std::to_string(y); }

bool CheckSizes(const DataSequence& d, std::string& why) {
  const int c = d.inputColumns, r = d.inputRows;
  if (c < 1 || r < 1 || c > kMaxInUnits || r > kMaxInUnits || c * r > kMaxInUnits) {
    return Fail(why, "a data file's stimulus has 1 to 10 columns and rows and at most 10 units, not " +
                         std::to_string(c) + " by " + std::to_string(r));
  }
  if (d.gridColumns < 1 || d.gridRows < 1 || d.gridColumns > kDataMaxGridSide || d.gridRows > kDataMaxGridSide) {
    return Fail(why, "a data file's grid has 1 to 8 columns and 1 to 8 rows, not " + std::to_string(d.gridColumns) +
                         " by " + std::to_string(d.gridRows));
  }
  if (d.patterns < 1 || d.patterns > kMaxPatterns)
    return Fail(why, "a data file holds 1 to 10 patterns, not " + std::to_string(d.patterns));
  return true;
}

// Adds the values of one layer row by row, each row on a line of its own, or all on one line (a
// stimulus of one column, as the examples write it).
bool AddLayer(const float* values, int16_t columns, int16_t rows, bool oneLine, const std::string& what,
              std::string& text, std::string& why) {
  char number[kDataValueCapacity];
  for (int16_t y = 0; y < rows; ++y) {
    for (int16_t x = 0; x < columns; ++x) {
      const float v = values[x * rows + y];
      const size_t n = FormatDataValue(v, number);
      if (n == 0) {
        return Fail(why, what + " " + Place(x, y) + " is " +
                             (std::isnan(v) ? "nan"
                              : v < 0       ? "-inf"
                                            : "inf") +
                             ": a data file holds finite numbers only");
      }
      if (x > 0 || (oneLine && y > 0)) text += ' ';
      text.append(number, n);
    }
    if (!oneLine || y == rows - 1) text += '\n';
  }
  return true;
}

// The system's error number behind a reason said as "NAME: reason", where the reason is its text.
int ErrorOf(const std::string& why, int error) {
  if (error == 0) return 0;
  const std::string reason = std::string(": ") + std::strerror(error);
  return why.size() >= reason.size() && why.compare(why.size() - reason.size(), reason.size(), reason) == 0 ? error : 0;
}

}  // namespace

size_t FormatDataValue(float value, char* out) {
  if (!std::isfinite(value)) return 0;
  size_t n = ShortestText(value, out);
  out[n] = '\0';
  if (ReadsBack(out, value)) return n;
  // Longer texts, should a library's shortest or its strtof not meet: nine significant digits
  // identify every float, seventeen are there in case the conversion misses by one.
  for (const int digits : {9, 17}) {
    const int length = std::snprintf(out, kDataValueCapacity, "%.*g", digits, static_cast<double>(value));
    if (length > 0 && ReadsBack(out, value)) return static_cast<size_t>(length);
  }
  return 0;
}

int FormatDataFile(const DataSequence& d, std::string& text, std::string& why) {
  if (!CheckSizes(d, why)) return -1;
  std::string made = std::to_string(d.inputColumns) + ' ' + std::to_string(d.inputRows) + ' ' +
                     std::to_string(d.gridColumns) + ' ' + std::to_string(d.gridRows) + ' ' +
                     std::to_string(d.patterns) + '\n';
  if (!AddLayer(d.stimulus, d.inputColumns, d.inputRows, d.inputColumns == 1, "the stimulus' value of", made, why))
    return -1;
  const int cells = d.gridColumns * d.gridRows;
  for (int16_t p = 0; p < d.patterns; ++p) {
    made += '\n';
    const std::string what = "the value of pattern " + std::to_string(p) + " (from 0),";
    if (!AddLayer(d.sequence + p * cells, d.gridColumns, d.gridRows, false, what, made, why)) return -1;
  }
  text = std::move(made);
  return 0;
}

int SaveDataFile(const char* name, const DataSequence& data, std::string& why, int& error) {
  error = 0;
  std::string text;
  if (FormatDataFile(data, text, why) != 0) return -1;
  Replacement r;
  errno = 0;
  if (BeginReplacement(name, r, why) != 0 || WriteAllTo(r, text.data(), text.size(), why) != 0 ||
      CommitReplacement(r, why) != 0) {
    error = ErrorOf(why, errno);
    AbandonReplacement(r);
    return -2;
  }
  return 0;
}
