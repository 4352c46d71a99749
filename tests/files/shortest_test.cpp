// Tests of the shortest decimals: the trace's floats (from the cache of recent ones too), the
// printf-made text of the web build, and the doubles of the summaries.
#include "files/shortest.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "files/shortest_printf.h"
#include "support.h"

namespace {

std::string Shortest(float v) {
  char text[32];
  return std::string(text, FormatShortest(v, text));
}

TEST(Shortest, ValuesAsTheTraceWritesThem) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},
      {1.0f, "1"},
      {-1.0f, "-1"},
      {0.1f, "0.1"},
      {0.35f, "0.35"},
      {0.00625f, "0.00625"},
      {1.5e-5f, "1.5e-05"},
      {1e7f, "1e+07"},
      {123456790.0f, "123456792"},  // as long as 123456790, and exact
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {FromBits(0xFFC00000u), "nan"},  // the one NaN the network makes: no sign, no payload shown
      {FromBits(0x7FC00001u), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shortest(c.value), c.text) << Bits(c.value);
  // Again, now from the cache of recent values.
  for (const auto& c : cases) EXPECT_EQ(Shortest(c.value), c.text) << Bits(c.value);
}

TEST(Shortest, EveryFloatReadsBackToItsBitsEvenWhenTheCacheSlotsCollide) {
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) {
    // Random bit patterns cover every exponent, subnormals included; values that share a cache
    // slot follow each other often enough at this count.
    const float v = FromBits(static_cast<uint32_t>(random()));
    if (std::isnan(v)) continue;
    const std::string text = Shortest(v);
    float back = 0.0f;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(read.ec, std::errc()) << text;
    ASSERT_EQ(Bits(back), Bits(v)) << text;
    char plain[32];
    ASSERT_EQ(text, std::string(plain, std::to_chars(plain, plain + 32, v).ptr)) << Bits(v);
  }
}

// The web build's library has no floating-point to_chars: its printf-made text must be the same.
TEST(Shortest, ThePrintfMadeTextIsTheStandardLibrarysForFloatsAndDoubles) {
  std::mt19937_64 random(3);
  const auto same = [](auto v) {
    char mine[48], theirs[48];
    const std::string a(mine, ShortestByPrintf(v, mine));
    const std::string b(theirs, std::to_chars(theirs, theirs + 48, v).ptr);
    return a == b ? testing::AssertionSuccess() : testing::AssertionFailure() << a << " against " << b;
  };
  for (int k = -149; k <= 127; ++k) {  // every power of two, where the spacing changes, and beside it
    const float p = std::ldexp(1.0f, k);
    for (const float v : {p, std::nextafter(p, 0.0f), std::nextafter(p, std::numeric_limits<float>::infinity()), -p})
      ASSERT_TRUE(same(v));
  }
  for (const float v : {0.0f, -0.0f, 123456792.0f, 1e7f, 16777216.0f, 8388607.5f, 0.1f, 3.4028235e38f})
    ASSERT_TRUE(same(v));
  for (int i = 0; i < 20000; ++i) {
    const float f = FromBits(static_cast<uint32_t>(random()));
    if (std::isfinite(f)) {
      ASSERT_TRUE(same(f));
    }
    const double d =
        std::uniform_real_distribution<double>(0.0, 1.0)(random) * std::pow(10.0, static_cast<int>(random() % 40) - 30);
    ASSERT_TRUE(same(d));
  }
  for (int k = -1074; k <= 1023; k += 7) ASSERT_TRUE(same(std::ldexp(1.0, k)));
}

TEST(Shortest, DoublesOfTheRecallError) {
  char text[32];
  const auto of = [&](double v) { return std::string(text, FormatShortest(v, text)); };
  EXPECT_EQ(of(0.0), "0");
  EXPECT_EQ(of(0.43943285335407833), "0.43943285335407833");
  EXPECT_EQ(of(1e-4), "1e-04");
  EXPECT_EQ(of(std::nan("")), "nan");
  EXPECT_EQ(of(-std::numeric_limits<double>::infinity()), "-inf");
}

}  // namespace
