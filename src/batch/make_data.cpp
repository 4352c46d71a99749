// The batch runner's --make-data: its options, the sequence by the rule, the file written safely.
#include "batch/make_data.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch/batch.h"
#include "files/data_writer.h"
#include "files/random_data.h"

const char* const kMakeDataUsageText =
    "usage: avalanche-batch --make-data FILE --inputs C,R --grid C,R --patterns N --seed S\n"
    "                       [--density D] [--values binary|LOW,HIGH] [--stimulus ones|random]\n";

namespace {

const char* const kMakeDataHelpText =
    "Writes a data file (.dat) of random patterns, the same bits as the module's\n"
    "avalanche.random_data for the same parameters, and prints nothing.\n"
    "\n"
    "  --make-data FILE     the data file to write (replaced once the new one is whole)\n"
    "  --inputs C,R         the input layer's columns and rows, at most 10 units (N alone: 1,N)\n"
    "  --grid C,R           the grid's columns and rows, each 1..8 (N alone: 1,N)\n"
    "  --patterns N         how many patterns, 1..10\n"
    "  --seed S             the generator's seed, 0..18446744073709551615\n"
    "  --density D          the fraction of each pattern's cells lit, 0..1 (default 0.5)\n"
    "  --values V           binary (default): lit cells 1; LOW,HIGH: lit cells grey values from\n"
    "                       LOW to HIGH, 0 <= LOW <= HIGH <= 1 (each read as the nearest double,\n"
    "                       then rounded to float32); other cells are 0\n"
    "  --stimulus S         ones (default): every input unit 1; random: drawn like a pattern\n"
    "\n";

int Usage(const std::string& why) {
  std::fprintf(stderr, "avalanche-batch: %s\n%s", why.c_str(), kMakeDataUsageText);
  return kBatchUsage;
}

bool Digits(const char* text, size_t most) {
  const size_t n = std::strlen(text);
  if (n == 0 || n > most) return false;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

bool ParseSmall(const char* text, long low, long high, int16_t& value) {
  if (!Digits(text, 3)) return false;
  const long v = std::strtol(text, nullptr, 10);
  if (v < low || v > high) return false;
  value = static_cast<int16_t>(v);
  return true;
}

// "C,R", or "N" for one column of N rows; each a whole number within [1, most].
bool ParsePair(const char* text, long most, int16_t& columns, int16_t& rows) {
  const char* comma = std::strchr(text, ',');
  if (!comma) {
    columns = 1;
    return ParseSmall(text, 1, most, rows);
  }
  const std::string first(text, comma);
  return ParseSmall(first.c_str(), 1, most, columns) && ParseSmall(comma + 1, 1, most, rows);
}

// A plain decimal (PlainDecimal, batch.h) as the nearest double.
bool ParseDecimal(const std::string& text, double& value) {
  if (!PlainDecimal(text.c_str())) return false;
  value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(value);
}

bool ParseValues(const char* text, RandomDataSpec& spec) {
  if (!std::strcmp(text, "binary")) {
    spec.grey = false;
    return true;
  }
  const char* comma = std::strchr(text, ',');
  if (!comma) return false;
  double low = 0, high = 0;
  if (!ParseDecimal(std::string(text, comma), low) || !ParseDecimal(comma + 1, high)) return false;
  spec.grey = true;
  spec.low = static_cast<float>(low);
  spec.high = static_cast<float>(high);
  return true;
}

}  // namespace

int MakeDataFile(int argc, char** argv) {
  std::string file;
  RandomDataSpec spec;
  // The options given, so that each is given once.
  std::string seen = " ";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kMakeDataUsageText, stdout);
      std::fputs("\n", stdout);
      std::fputs(kMakeDataHelpText, stdout);
      std::fputs(kRandomDataRule, stdout);
      // A write that failed before the flush (a help longer than the buffer) leaves the error set.
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "avalanche-batch: cannot write the help: %s\n", std::strerror(errno));
        return kBatchFailure;
      }
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool known = arg == "--make-data" || arg == "--inputs" || arg == "--grid" || arg == "--patterns" ||
                       arg == "--seed" || arg == "--density" || arg == "--values" || arg == "--stimulus";
    if (!known) return Usage("unknown option for --make-data: " + arg);
    if (seen.find(" " + arg + " ") != std::string::npos) return Usage(arg + " given twice");
    seen += arg + " ";
    if (i + 1 >= argc) return Usage("missing value for " + arg);
    const char* v = argv[++i];
    if (arg == "--make-data") {
      if (!*v) return Usage("empty file name for --make-data");
      file = v;
    } else if (arg == "--inputs") {
      if (!ParsePair(v, kMaxInUnits, spec.inputColumns, spec.inputRows))
        return Usage(std::string("--inputs takes C,R (or N for 1,N), at most 10 units, not ") + v);
    } else if (arg == "--grid") {
      if (!ParsePair(v, kDataMaxGridSide, spec.gridColumns, spec.gridRows))
        return Usage(std::string("--grid takes C,R (or N for 1,N), each from 1 to 8, not ") + v);
    } else if (arg == "--patterns") {
      if (!ParseSmall(v, 1, kMaxPatterns, spec.patterns))
        return Usage(std::string("--patterns takes a whole number from 1 to 10, not ") + v);
    } else if (arg == "--seed") {
      errno = 0;
      const unsigned long long s = Digits(v, 20) ? std::strtoull(v, nullptr, 10) : 0;
      if (!Digits(v, 20) || errno != 0)
        return Usage(std::string("--seed takes a whole number from 0 to 18446744073709551615, not ") + v);
      spec.seed = s;
    } else if (arg == "--density") {
      if (!ParseDecimal(v, spec.density) || spec.density > 1.0)
        return Usage(std::string("--density takes a value from 0 to 1, not ") + v);
    } else if (arg == "--values") {
      if (!ParseValues(v, spec)) return Usage(std::string("--values takes binary or LOW,HIGH, not ") + v);
    } else if (arg == "--stimulus") {
      if (!std::strcmp(v, "ones")) spec.randomStimulus = false;
      else if (!std::strcmp(v, "random")) spec.randomStimulus = true;
      else return Usage(std::string("--stimulus takes ones or random, not ") + v);
    }
  }
  for (const char* needed : {"--make-data", "--inputs", "--grid", "--patterns", "--seed"}) {
    if (seen.find(std::string(" ") + needed + " ") == std::string::npos)
      return Usage(std::string(needed) + " is needed");
  }

  DataSequence data;
  std::string why;
  if (MakeRandomData(spec, data, why) != 0) return Usage(why);
  int error = 0;
  if (SaveDataFile(file.c_str(), data, why, error) != 0) {
    std::fprintf(stderr, "avalanche-batch: cannot write the data file %s\n", why.c_str());
    return kBatchFailure;
  }
  return 0;
}
