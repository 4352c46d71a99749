// Tests of what experiments record: the state taken out and put back, the trace's lossless text,
// the overflow check and the recall error.
#include "network/experiment.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "network/avalanche.h"
#include "network/capture.h"
#include "network/random.h"
#include "network/run.h"
#include "network/shortest.h"
#include "network/state.h"
#include "support.h"

namespace {

std::string Shortest(float v) {
  char text[32];
  return std::string(text, FormatShortest(v, text));
}

uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

float FromBits(uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// A state taken out of the globals, compared as bytes: its padding is cleared first.
struct State : NetworkState {
  State() { std::memset(static_cast<NetworkState*>(this), 0, sizeof(NetworkState)); }
  void Take() { CaptureNetworkState(*this); }
  bool operator==(const State& other) const { return std::memcmp(this, &other, sizeof(NetworkState)) == 0; }
};

class Experiments : public NetworkTest {
 protected:
  // A small trained network with a sequence loaded, as after a batch run.
  static void SmallNetwork();
};

void Experiments::SmallNetwork() {
  SetSizes(1, 3, 1, 4, 2, 2);
  numPatterns = 3;
  inpats[0] = 1.0f, inpats[1] = 0.5f, inpats[2] = 0.0f;
  for (int k = 0; k < 12; ++k) outpats[k] = (k % 3) ? 0.0f : 1.0f;
  netDefined = inputDefined = 1;
  SeedRandom(5);
  InitializeNet();
  RunSequences(7, RunHooks{});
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

TEST_F(Experiments, TheTraceRowHoldsTheStepAsTheLayersHoldIt) {
  SetSizes(1, 2, 1, 3, 2, 1);
  const float in[] = {1.0f, 0.25f}, av[] = {0.0f, 1.0f, -0.0f}, out[] = {0.1f, 2.5e-40f}, ext[] = {1.0f, 0.0f};
  std::memcpy(activity1, in, sizeof in);
  std::memcpy(activity2, av, sizeof av);
  std::memcpy(activity3, out, sizeof out);
  std::memcpy(extPattern, ext, sizeof ext);
  clockTime = 41;
  winner = 1;
  EXPECT_EQ(TraceHeader(), "sequence,pattern,clock,winner,in1,in2,av1,av2,av3,out1,out2,ext1,ext2\n");
  TraceStep step;
  TakeTraceStep(3, 4, step);
  char row[kTraceRowCapacity];
  EXPECT_EQ(std::string(row, FormatTraceRow(step, row)), "3,5,41,1,1,0.25,0,1,-0,0.1,2.5e-40,1,0\n");
}

TEST_F(Experiments, TheLongestRowFits) {
  SetSizes(1, 10, 1, 10, 10, 10);
  for (int k = 0; k < kMaxOutCells; ++k) activity3[k] = extPattern[k] = -1.17549435e-38f;
  for (int i = 0; i < 10; ++i) activity1[i] = activity2[i] = -1.17549435e-38f;
  clockTime = std::numeric_limits<int32_t>::min();
  winner = -32768;
  TraceStep step;
  TakeTraceStep(std::numeric_limits<int32_t>::min(), 32766, step);
  std::unique_ptr<char[]> row(new char[kTraceRowCapacity]);
  EXPECT_LE(FormatTraceRow(step, row.get()), kTraceRowCapacity);
}

TEST_F(Experiments, AStateTakenOutAndPutBackIsTheSameToTheLastBit) {
  SmallNetwork();
  State before, after;
  before.Take();
  const uint32_t generator = RandomState();
  RunSequences(3, RunHooks{});  // changes weights, activities, counters, the generator
  std::snprintf(netFile, sizeof netFile, "other.net");
  RestoreNetworkState(before);
  EXPECT_EQ(RandomState(), generator);
  after.Take();
  EXPECT_TRUE(before == after);
}

TEST_F(Experiments, TwoNetworksTakingTurnsRunAsEachDoesAlone) {
  SmallNetwork();
  State a, b, alone;
  a.Take();
  alone.Take();
  SetSizes(1, 2, 1, 3, 1, 2);
  numPatterns = 2;
  SeedRandom(9);
  InitializeNet();
  b.Take();

  for (int turn = 0; turn < 4; ++turn) {
    RestoreNetworkState(a);
    RunSequences(2, RunHooks{});
    a.Take();
    RestoreNetworkState(b);
    RunSequences(3, RunHooks{});
    b.Take();
  }
  RestoreNetworkState(alone);
  RunSequences(8, RunHooks{});
  alone.Take();
  EXPECT_TRUE(a == alone);
}

TEST_F(Experiments, RecallScoresOnACopyAndLeavesTheNetworkAsItWas) {
  SmallNetwork();
  noiseOn = 1;
  noiseLevel = 0.2f;
  State before, after;
  before.Take();
  const double error = RecallError();
  after.Take();
  EXPECT_TRUE(before == after);
  EXPECT_EQ(RecallError(), error);  // the copy drew the same noise

  // The score by hand: one sequence with training off, step by step.
  trainOn = 0;
  StartSequence();
  double total = 0.0;
  for (int16_t p = 0; p < numPatterns; ++p) {
    RunHooks hooks;
    double cells = 0.0;
    hooks.context = &cells;
    hooks.step = [](int16_t step, void* context) {
      double& sum = *static_cast<double*>(context);
      // Against the stored pattern, not the one presented with its noise.
      for (int k = 0; k < outSize; ++k)
        sum += std::fabs(static_cast<double>(activity3[k]) - outpats[step * outSize + k]);
    };
    RunStep(p, hooks);
    total += cells / outSize;
  }
  EXPECT_EQ(error, total / numPatterns);
  EXPECT_GT(error, 0.0);
}

TEST_F(Experiments, APerfectRecallScoresZero) {
  // A grid at rest that should stay at rest.
  SetSizes(1, 1, 1, 1, 1, 1);
  numPatterns = 1;
  outpats[0] = 0.0f;
  Activity2 = 0.0f;
  activity3[0] = 0.0f;
  EXPECT_EQ(RecallError(), 0.0);
}

TEST_F(Experiments, AnInfiniteOrNaNWeightInAnyBlockIsFound) {
  SetSizes(1, 3, 1, 4, 2, 2);
  EXPECT_FALSE(AnyWeightNotFinite());
  float* const blocks[] = {weights1 + 11, avalWts + 15, weights2 + 15};  // the last of each in use
  for (float* w : blocks) {
    for (const float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()}) {
      *w = bad;
      EXPECT_TRUE(AnyWeightNotFinite());
      *w = std::numeric_limits<float>::max();
      EXPECT_FALSE(AnyWeightNotFinite());
    }
  }
  weights2[16] = std::numeric_limits<float>::infinity();  // beyond the grid weights in use
  EXPECT_FALSE(AnyWeightNotFinite());
}

TEST_F(Experiments, ARunawayIsAValueAboveAMillionOrNotFiniteAndItsMessageNamesTheLargest) {
  SetSizes(1, 3, 1, 4, 2, 2);
  const float above = std::nextafter(1e6f, 2e6f);
  EXPECT_FALSE(AnyWeightBeyond() || AnyActivityBeyond());
  // The last value in use of each array, each watched; one beyond the sizes is not.
  float* const weights[] = {weights1 + 11, avalWts + 15, weights2 + 15};
  float* const activities[] = {activity1 + 2, activity2 + 3, activity3 + 3};
  for (float* at : weights) {
    for (const float v : {-1e6f, 1e6f}) {
      *at = v;
      EXPECT_FALSE(AnyWeightBeyond());
    }
    for (const float v : {above, -above, std::numeric_limits<float>::infinity(), std::nanf("")}) {
      *at = v;
      EXPECT_TRUE(AnyWeightBeyond());
    }
    *at = 0.0f;
  }
  for (float* at : activities) {
    *at = -above;
    EXPECT_TRUE(AnyActivityBeyond());
    *at = 1e6f;
    EXPECT_FALSE(AnyActivityBeyond());
  }
  activity3[4] = 1e30f;
  EXPECT_FALSE(AnyActivityBeyond());

  // A NaN above infinity above every number; every NaN the same, whatever its pattern: the first wins.
  activity2[1] = -3e7f;
  EXPECT_EQ(RunawayMessage(4),
            "the network ran away at sequence 4: the largest magnitude in its avalanche activities is 3e+07 "
            "(above 1e6, or not finite)");
  weights2[2] = -std::numeric_limits<float>::infinity();
  EXPECT_NE(RunawayMessage(4).find("its grid weights is inf "), std::string::npos);
  activity1[0] = FromBits(0x7FC00001u);
  avalWts[0] = FromBits(0xFFC00000u);
  EXPECT_NE(RunawayMessage(4).find("its lateral weights is nan "), std::string::npos);

  // Watched after each sequence: each first time told once.
  RunWatch watch;
  EXPECT_EQ(WatchRun(watch, 3), kOverflowFound | kRunawayFound);
  EXPECT_EQ(WatchRun(watch, 4), 0);
  EXPECT_EQ(watch.overflow, 3);
  EXPECT_EQ(watch.runaway, 3);
}

}  // namespace
