// Tests of the data file writer: every shape and every kind of float back through the program's
// reader bit for bit, the shortest texts, the layout, refusals, and failed writes that keep the old file.
#include "files/data_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "files/fileio.h"
#include "network/state.h"
#include "support.h"
#include "unusual_files.h"

namespace {

// Floats that test the texts: zeros, ones, the ends of the normal and subnormal ranges, and values
// whose shortest decimals are the longest (nine digits) or sit beside a power of two.
const float kSpecial[] = {0.0f,
                          -0.0f,
                          1.0f,
                          -1.0f,
                          0.5f,
                          0.1f,
                          1.0f / 3.0f,
                          FLT_MIN,
                          -FLT_MIN,
                          std::nextafter(FLT_MIN, 0.0f),  // the largest subnormal
                          std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::denorm_min(),
                          FLT_MAX,
                          -FLT_MAX,
                          FLT_EPSILON,
                          std::nextafter(1.0f, 2.0f),
                          std::nextafter(1.0f, 0.0f),
                          16777216.0f,
                          16777215.0f,
                          1e10f,
                          FromBits(0x3F8CCCCDu),  // 1.1, nine digits of it
                          FromBits(0x4B000001u),
                          FromBits(0x00800001u),
                          FromBits(0x7F7FFFFEu)};

class DataWriter : public NetworkTest {
 protected:
  // Reads text as the program reads a data file with no network defined; false when refused.
  bool ReadText(const std::string& text) {
    ResetNetworkGlobals();
    std::string copy = text;
    dataStream = fmemopen(copy.data(), copy.size(), "r");
    return dataStream && ReadDataFile() == 1;
  }

  // Each value of d against what the reader took.
  static void ExpectReadBack(const DataSequence& d) {
    ASSERT_EQ(x_in, d.inputColumns);
    ASSERT_EQ(y_in, d.inputRows);
    ASSERT_EQ(x_out, d.gridColumns);
    ASSERT_EQ(y_out, d.gridRows);
    ASSERT_EQ(numPatterns, d.patterns);
    for (int i = 0; i < d.inputColumns * d.inputRows; ++i)
      ASSERT_EQ(Bits(inpats[i]), Bits(d.stimulus[i])) << "stimulus " << i;
    for (int k = 0; k < d.patterns * d.gridColumns * d.gridRows; ++k)
      ASSERT_EQ(Bits(outpats[k]), Bits(d.sequence[k])) << "pattern value " << k;
  }
};

// A finite float of random bits, or now and then one of the special ones.
float RandomFloat(std::mt19937& random) {
  if (random() % 4 == 0) return kSpecial[random() % std::size(kSpecial)];
  for (;;) {
    const float v = FromBits(static_cast<uint32_t>(random()));
    if (std::isfinite(v)) return v;
  }
}

TEST_F(DataWriter, EveryShapeReadsBackBitForBit) {
  std::mt19937 random(29);
  std::string text, why;
  int shapes = 0;
  for (int16_t c = 1; c <= kMaxInUnits; ++c) {
    for (int16_t r = 1; c * r <= kMaxInUnits; ++r) {
      for (int16_t gc = 1; gc <= kDataMaxGridSide; ++gc) {
        for (int16_t gr = 1; gr <= kDataMaxGridSide; ++gr) {
          // Every count of patterns for some grids, one of them for the others.
          const bool all = (gc + gr) % 5 == 0;
          for (int16_t p = all ? 1 : static_cast<int16_t>(1 + random() % kMaxPatterns); p <= kMaxPatterns;
               p = all ? static_cast<int16_t>(p + 1) : static_cast<int16_t>(kMaxPatterns + 1)) {
            DataSequence d;
            d.inputColumns = c, d.inputRows = r, d.gridColumns = gc, d.gridRows = gr, d.patterns = p;
            for (int i = 0; i < c * r; ++i) d.stimulus[i] = RandomFloat(random);
            for (int k = 0; k < p * gc * gr; ++k) d.sequence[k] = RandomFloat(random);
            SCOPED_TRACE(testing::Message() << c << "x" << r << " " << gc << "x" << gr << " " << p);
            ASSERT_EQ(FormatDataFile(d, text, why), 0) << why;
            ASSERT_TRUE(ReadText(text)) << text;
            ExpectReadBack(d);
            ++shapes;
          }
        }
      }
    }
  }
  EXPECT_TRUE(shownMessages.empty());
  EXPECT_GT(shapes, 27 * 64);
}

TEST_F(DataWriter, ManyFloatsOfEveryKindReadBackThroughTheReader) {
  // Random bits over the whole range of floats, 650 a file (10 stimulus values, 10 patterns of 64).
  std::mt19937 random(2024);
  std::string text, why;
  for (int file = 0; file < 300; ++file) {
    DataSequence d;
    d.inputColumns = 1, d.inputRows = 10, d.gridColumns = 8, d.gridRows = 8, d.patterns = 10;
    for (float& v : d.stimulus) v = RandomFloat(random);
    for (int k = 0; k < 640; ++k)
      d.sequence[k] = file == 0 && k < std::ssize(kSpecial) ? kSpecial[k] : RandomFloat(random);
    ASSERT_EQ(FormatDataFile(d, text, why), 0) << why;
    ASSERT_TRUE(ReadText(text));
    ExpectReadBack(d);
  }
}

TEST_F(DataWriter, EachValueIsItsShortestText) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},  // the sign is kept, so the bits are
      {1.0f, "1"},
      {0.5f, "0.5"},
      {0.1f, "0.1"},
      {-0.25f, "-0.25"},
      {1.0f / 3.0f, "0.33333334"},
      {FromBits(0x3F8CCCCDu), "1.1"},
      {FLT_MIN, "1.1754944e-38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {FLT_MAX, "3.4028235e+38"},
      {1e10f, "1e+10"},
      {16777216.0f, "16777216"},
      {std::nextafter(1.0f, 2.0f), "1.0000001"},
  };
  char out[kDataValueCapacity];
  for (const auto& c : cases) {
    const size_t n = FormatDataValue(c.value, out);
    EXPECT_EQ(std::string(out, n), c.text);
  }
  for (const float bad : {std::nanf(""), INFINITY, -INFINITY}) EXPECT_EQ(FormatDataValue(bad, out), 0u);
}

TEST_F(DataWriter, HeaderAndRowsAsTheExamplesLayThemOut) {
  // One column: the stimulus on one line; otherwise, and for every pattern, a line for each row; a blank line before
  // each pattern; the values of a row from column 0 on.
  DataSequence d;
  d.inputColumns = 1, d.inputRows = 3, d.gridColumns = 2, d.gridRows = 2, d.patterns = 2;
  const float stimulus[] = {1, 0, 0.5f};
  const float sequence[] = {1, 0, 0, 1, 0, 1, 1, 0};
  std::memcpy(d.stimulus, stimulus, sizeof stimulus);
  std::memcpy(d.sequence, sequence, sizeof sequence);
  std::string text, why;
  ASSERT_EQ(FormatDataFile(d, text, why), 0);
  EXPECT_EQ(text, "1 3 2 2 2\n1 0 0.5\n\n1 0\n0 1\n\n0 1\n1 0\n");

  d.inputColumns = 2, d.inputRows = 2, d.gridColumns = 3, d.gridRows = 2, d.patterns = 1;
  const float wide[] = {1, 3, 2, 4};  // column-major: (0,0) (0,1) (1,0) (1,1)
  const float grid[] = {1, 4, 2, 5, 3, 6};
  std::memcpy(d.stimulus, wide, sizeof wide);
  std::memcpy(d.sequence, grid, sizeof grid);
  ASSERT_EQ(FormatDataFile(d, text, why), 0);
  EXPECT_EQ(text, "2 2 3 2 1\n1 2\n3 4\n\n1 2 3\n4 5 6\n");
}

TEST_F(DataWriter, WhatNoDataFileHoldsIsRefusedAndNothingWritten) {
  DataSequence good;
  good.inputColumns = 1, good.inputRows = 2, good.gridColumns = 2, good.gridRows = 1, good.patterns = 2;
  const struct {
    const char* what;
    void (*spoil)(DataSequence&);
    const char* why;
  } cases[] = {
      {"no input rows", [](DataSequence& d) { d.inputRows = 0; },
       "a data file's stimulus has 1 to 10 columns and rows and at most 10 units, not 1 by 0"},
      {"15 input units", [](DataSequence& d) { d.inputColumns = 5, d.inputRows = 3; },
       "a data file's stimulus has 1 to 10 columns and rows and at most 10 units, not 5 by 3"},
      {"a grid 9 wide", [](DataSequence& d) { d.gridColumns = 9; },
       "a data file's grid has 1 to 8 columns and 1 to 8 rows, not 9 by 1"},
      {"no grid rows", [](DataSequence& d) { d.gridRows = 0; },
       "a data file's grid has 1 to 8 columns and 1 to 8 rows, not 2 by 0"},
      {"no patterns", [](DataSequence& d) { d.patterns = 0; }, "a data file holds 1 to 10 patterns, not 0"},
      {"11 patterns", [](DataSequence& d) { d.patterns = 11; }, "a data file holds 1 to 10 patterns, not 11"},
      {"NaN in the stimulus", [](DataSequence& d) { d.stimulus[1] = std::nanf(""); },
       "the stimulus' value of column 0, row 1 is nan: a data file holds finite numbers only"},
      {"infinity in a pattern", [](DataSequence& d) { d.sequence[3] = INFINITY; },
       "the value of pattern 1 (from 0), column 1, row 0 is inf: a data file holds finite numbers only"},
      {"minus infinity", [](DataSequence& d) { d.sequence[0] = -INFINITY; },
       "the value of pattern 0 (from 0), column 0, row 0 is -inf: a data file holds finite numbers only"},
  };
  WriteText(Path("old.dat"), "earlier");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DataSequence d = good;
    c.spoil(d);
    std::string text = "untouched", why;
    EXPECT_EQ(FormatDataFile(d, text, why), -1);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(text, "untouched");
    int error = -1;
    EXPECT_EQ(SaveDataFile(Path("new.dat").c_str(), d, why, error), -1);
    EXPECT_EQ(SaveDataFile(Path("old.dat").c_str(), d, why, error), -1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Listing(scratch_), (std::vector<std::string>{"old.dat"}));
    EXPECT_EQ(ReadAll(Path("old.dat")), "earlier");
  }
}

TEST_F(DataWriter, SavedFileReplacesTheOldOneAndReadsBack) {
  DataSequence d;
  d.inputColumns = 2, d.inputRows = 1, d.gridColumns = 1, d.gridRows = 3, d.patterns = 1;
  d.stimulus[0] = 0.75f, d.stimulus[1] = std::numeric_limits<float>::denorm_min();
  d.sequence[0] = -0.0f, d.sequence[1] = FLT_MIN, d.sequence[2] = 1.0f / 3.0f;
  WriteText(Path("d.dat"), "an older file, longer than the new one will be ......................");
  std::string why;
  int error = -1;
  ASSERT_EQ(SaveDataFile(Path("d.dat").c_str(), d, why, error), 0) << why;
  EXPECT_EQ(ReadAll(Path("d.dat")), "2 1 1 3 1\n0.75 1e-45\n\n-0\n1.1754944e-38\n0.33333334\n");
  EXPECT_EQ(Listing(scratch_), (std::vector<std::string>{"d.dat"}));
  ResetNetworkGlobals();
  std::snprintf(dataFile, sizeof dataFile, "%s", Path("d.dat").c_str());
  ASSERT_EQ(OpenFile(2), 0);
  ASSERT_EQ(ReadDataFile(), 1);
  ExpectReadBack(d);
}

TEST_F(DataWriter, FailedWritesSayTheFileAndTheReason) {
  DataSequence d;
  d.inputColumns = 1, d.inputRows = 1, d.gridColumns = 8, d.gridRows = 8, d.patterns = 10;
  for (int k = 0; k < 640; ++k) d.sequence[k] = 0.123456789f * static_cast<float>(k);
  std::string why;
  int error = 0;

  const std::string missing = Path("no/such/folder/d.dat");
  EXPECT_EQ(SaveDataFile(missing.c_str(), d, why, error), -2);
  EXPECT_EQ(why, missing + ": No such file or directory");
  EXPECT_EQ(error, ENOENT);

  ASSERT_EQ(::mkdir(Path("folder.dat").c_str(), 0755), 0);
  EXPECT_EQ(SaveDataFile(Path("folder.dat").c_str(), d, why, error), -2);
  EXPECT_EQ(why, Path("folder.dat") + ": not a regular file (a folder)");
  EXPECT_EQ(error, 0);  // no error number behind this one

  // A disk that fills up in the middle: the old file stays whole and nothing else is left.
  SmallFileSystem small(Path("small"), 16 * 4096);
  if (!small.mounted()) GTEST_SKIP() << small.why();
  const std::string target = Path("small/d.dat");
  WriteText(target, "the old file");
  WriteText(Path("small/filler"), std::string(14 * 4096, 'x'));  // one page of the sixteen left
  EXPECT_EQ(SaveDataFile(target.c_str(), d, why, error), -2);
  EXPECT_EQ(why, target + ": No space left on device");
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(ReadAll(target), "the old file");
  EXPECT_EQ(Listing(Path("small")), (std::vector<std::string>{"d.dat", "filler"}));
}

}  // namespace
