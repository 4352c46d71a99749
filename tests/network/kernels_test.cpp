// Every kernel path must give plain single-precision results, bit for bit, whatever the values:
// subnormals, values at the edges of the fast paths, zeros of both signs, infinities and NaN (which
// must come out as the one NaN pattern). A path this processor cannot run is skipped, saying so.
#include "network/kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "files/fileio.h"
#include "kernels/exact.h"
#include "kernels/hebbian.h"
#include "kernels/sums.h"
#include "kernels/wide_kernels.h"
#include "network/avalanche.h"
#include "network/capture.h"
#include "network/experiment.h"
#include "network/random.h"
#include "network/run.h"
#include "network/state.h"
#include "support.h"
#include "wide16_emulated.h"

namespace {

// Draws the awkward values as often as the ordinary ones.
class Values {
 public:
  explicit Values(uint32_t seed) : rng_(seed) {}

  float Next() {
    switch (rng_() % 12) {
      case 0: return Bits(static_cast<uint32_t>(rng_() % 64) | (rng_() % 2) << 31);        // tiny subnormal
      case 1: return Bits(static_cast<uint32_t>(rng_() % 0x800000) | (rng_() % 2) << 31);  // any subnormal
      case 2: return std::ldexp(Unit(), -static_cast<int>(rng_() % 130));                  // down to the edge
      case 3: return std::ldexp(1.0f, -static_cast<int>(90 + rng_() % 40)) * Sign();       // near the thresholds
      case 4: return rng_() % 2 ? 0.0f : -0.0f;
      case 5: return rng_() % 8 == 0 ? (rng_() % 2 ? INFINITY : -INFINITY) : Unit() * 1e30f;
      case 6: return rng_() % 16 == 0 ? Nan() : Unit();
      default: return Unit();
    }
  }

  float Unit() { return std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng_); }
  // Either sign, quiet or signalling, with or without a payload.
  float Nan() {
    const uint32_t payload = rng_() % 2 ? 0x400000u : static_cast<uint32_t>(1 + rng_() % 0x7FFFFF);
    return Bits(0x7F800000u | payload | (rng_() % 2) << 31);
  }
  float Sign() { return rng_() % 2 ? 1.0f : -1.0f; }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

  static float Bits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
  }

 private:
  std::mt19937 rng_;
};

uint32_t BitsOf(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The same bits as the plain float result, whose NaN takes the one pattern.
::testing::AssertionResult Same(float got, float plain) {
  const float expected = exact::Canon(plain);
  if (BitsOf(got) == BitsOf(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " (" << std::hex << BitsOf(got) << ") vs " << std::dec << expected
                                       << " (" << std::hex << BitsOf(expected) << ")";
}

// A kernel path, or the sixteen-lane body on emulated primitives (run as the AVX-512 path is), and
// the form its learning takes (the quiet one forced, or as the kernels choose).
struct PathCase {
  KernelPath path;
  const WideKernels* (*emulated)();
  TrainingForm form = TrainingForm::kChosen;
};

// Runs the test on one kernel path, and puts the path in use back afterwards.
class OnPath : public NetworkTest, public ::testing::WithParamInterface<PathCase> {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    saved_ = ActiveKernelPath();
    if (!Install())
      GTEST_SKIP() << "this processor cannot run the " << KernelPathName(GetParam().path) << " kernels: path skipped";
  }
  // Makes the case's kernels the ones in use; false when the processor cannot run them.
  bool Install() {
    trainingForm = GetParam().form;
    if (!GetParam().emulated) return UseKernelPath(GetParam().path);
    kernelPathInUse = GetParam().path;
    wideKernelsInUse = GetParam().emulated();
    return true;
  }
  void TearDown() override {
    trainingForm = TrainingForm::kChosen;
    UseKernelPath(saved_);
    NetworkTest::TearDown();
  }
  // What a session gives (the bits it keeps) on the case's path and on the portable path: the same.
  template <typename Session>
  void ExpectThePortableBits(const Session& session) {
    const std::vector<uint32_t> got = session();
    UseKernelPath(KernelPath::kPortable);
    const std::vector<uint32_t> want = session();
    Install();
    EXPECT_EQ(got, want);
  }
  KernelPath saved_ = KernelPath::kPortable;
};

std::string PathName(const ::testing::TestParamInfo<PathCase>& info) {
  std::string name = std::string(KernelPathName(info.param.path)) + (info.param.emulated ? "_body_emulated" : "") +
                     (info.param.form == TrainingForm::kQuiet ? "_quiet" : "");
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

// The rule as written, in plain float.
void ReferenceHebbian(float* w, int rows, int cols, const float* post, const float* pre, float threshold, float gain,
                      float forgetting) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      float& x = w[r * cols + c];
      float delta = 0.0f - x * forgetting;
      if (pre[c] > threshold) delta = post[r] * gain * (pre[c] - threshold) + delta;
      x = x + delta;
    }
  }
}

using Kernels = OnPath;

TEST_P(Kernels, HebbianMatchesPlainFloat) {
  Values v(7);
  for (int trial = 0; trial < 3000; ++trial) {
    const int rows = 1 + static_cast<int>(v.Below(100));
    const int cols = 1 + static_cast<int>(v.Below(10));
    std::vector<float> w(static_cast<size_t>(rows * cols)), post(static_cast<size_t>(rows)),
        pre(static_cast<size_t>(cols));
    for (float& x : w) x = v.Next();
    for (float& x : post) x = trial % 3 ? (v.Below(2) ? 1.0f : 0.0f) : v.Next();
    for (float& x : pre) x = trial % 2 ? v.Unit() + 0.5f : v.Next();
    const float ordinary[] = {0.1f, 0.0f, 1.0f, 0.99f, 1e-9f, 1.5f, 0.35f};
    const float threshold = trial % 4 ? 0.25f : v.Next();
    const float gain = trial % 5 ? ordinary[v.Below(7)] : v.Next();
    const float forgetting = trial % 5 ? ordinary[v.Below(7)] : v.Next();

    std::vector<float> expected = w, fast = w;
    ReferenceHebbian(expected.data(), rows, cols, post.data(), pre.data(), threshold, gain, forgetting);
    Hebbian(fast.data(), rows, cols, post.data(), pre.data(), threshold, gain, forgetting);
    for (size_t e = 0; e < w.size(); ++e) {
      ASSERT_TRUE(Same(fast[e], expected[e])) << "trial " << trial << " element " << e << " of " << rows << "x" << cols
                                              << " w " << w[e] << " f " << forgetting << " g " << gain;
    }
  }
}

// The lanes a guarded path steers through double lanes, one vector at a time: a single small weight
// at each lane of a vector, beside NaNs and infinities, in matrices whose rows end inside a vector
// and whose last vector is short; and row factors small or tiny.
TEST_P(Kernels, HebbianSteersSingleLanesExactly) {
  const float smallest = Values::Bits(1), belowEdge = std::ldexp(1.0f, -122);
  const struct {
    int rows, cols;
  } shapes[] = {{1, 1}, {1, 10}, {16, 1}, {17, 1}, {3, 5}, {2, 8}, {7, 9}, {10, 10}, {64, 10}, {100, 10}};
  const struct {
    const char* what;
    float post, gain, forgetting;
  } factors[] = {
      {"ordinary factors", 0.75f, 0.35f, 0.1f},
      {"a slow forgetting", 1.0f, 0.5f, 1e-9f},
      {"a forgetting near one", 0.5f, 1.5f, 0.99f},
      {"a small factor, a large gain", std::ldexp(1.0f, -70), std::ldexp(1.0f, 50), 0.1f},
      {"a tiny row factor", std::ldexp(1.0f, -40), 1.0f, 0.1f},
  };
  for (const auto& shape : shapes) {
    const int n = shape.rows * shape.cols;
    std::vector<float> post(static_cast<size_t>(shape.rows), 1.0f), pre(static_cast<size_t>(shape.cols));
    for (int c = 0; c < shape.cols; ++c) pre[static_cast<size_t>(c)] = c % 3 ? 0.75f : 0.1f;  // some columns learn
    for (const auto& f : factors) {
      for (int r = 0; r < shape.rows; ++r) post[static_cast<size_t>(r)] = r % 4 == 1 ? 0.0f : f.post;
      for (int at = 0; at < n; ++at) {
        for (const float odd : {smallest, -belowEdge}) {
          std::vector<float> w(static_cast<size_t>(n));
          for (int e = 0; e < n; ++e) w[static_cast<size_t>(e)] = 0.25f + static_cast<float>(e % 7) * 0.125f;
          w[static_cast<size_t>(at)] = odd;
          // NaNs and infinities in the same vector, wherever it is.
          const struct {
            int lane;
            float value;
          } specials[] = {
              {3, Values::Bits(0xFF800001u)}, {9, INFINITY}, {12, Values::Bits(0x7FC12345u)}, {14, -INFINITY}};
          for (const auto& special : specials) {
            const int e = at - at % 16 + special.lane;
            if (e < n && e != at) w[static_cast<size_t>(e)] = special.value;
          }
          std::vector<float> expected = w, got = w;
          ReferenceHebbian(expected.data(), shape.rows, shape.cols, post.data(), pre.data(), 0.25f, f.gain,
                           f.forgetting);
          Hebbian(got.data(), shape.rows, shape.cols, post.data(), pre.data(), 0.25f, f.gain, f.forgetting);
          for (int e = 0; e < n; ++e) {
            ASSERT_TRUE(Same(got[static_cast<size_t>(e)], expected[static_cast<size_t>(e)]))
                << f.what << ", " << shape.rows << "x" << shape.cols << ", odd weight " << odd << " at " << at
                << ", element " << e;
          }
        }
      }
    }
  }
}

// The weights whose forgetting product rounds to a zero (which the quiet form does not multiply),
// at the edge of that range and across it, of both signs, beside zeros of both signs, where h * a
// is +0, -0 (a negative row factor in a column that does not learn) or not zero; for forgetting
// rates from the smallest subnormal to the largest float, +0, infinite and NaN.
TEST_P(Kernels, WeightsWhoseForgettingVanishesKeepEveryBit) {
  const float rates[] = {0.1f, 0.5f, 0.99f, 1e-9f, Values::Bits(1), Values::Bits(0x00400000),
                         0.0f, 1.0f, 1.5f,  3e38f, INFINITY,        Values::Bits(0x7FC00000)};
  const struct { int rows, cols; } shapes[] = {{1, 1}, {3, 5}, {7, 9}, {16, 10}, {64, 10}};
  Values v(31);
  for (const float f : rates) {
    const uint32_t most = exact::VanishingMost(f);
    // Around the edge, and further in and out.
    const uint32_t magnitudes[] = {most,        most + 1,   most > 0 ? most - 1 : 2, most / 2 + 1, 1, 0,
                                   0x00800000u, 0x3F000000u};
    for (const auto& shape : shapes) {
      const int n = shape.rows * shape.cols;
      std::vector<float> w(static_cast<size_t>(n)), post(static_cast<size_t>(shape.rows)),
          pre(static_cast<size_t>(shape.cols));
      for (int trial = 0; trial < 20; ++trial) {
        for (float& x : w) {
          const uint32_t m = magnitudes[v.Below(8)];
          x = Values::Bits((m > 0x7F7FFFFFu ? 0x7F7FFFFFu : m) | v.Below(2) << 31);
        }
        for (float& x : post) x = v.Below(3) == 0 ? 0.0f : v.Below(2) ? 0.75f : -0.5f;
        for (float& x : pre) x = v.Below(2) ? 0.75f : 0.1f;  // some columns learn
        const float gain = trial % 2 ? 0.35f : -1.0f;
        std::vector<float> expected = w, got = w;
        ReferenceHebbian(expected.data(), shape.rows, shape.cols, post.data(), pre.data(), 0.25f, gain, f);
        Hebbian(got.data(), shape.rows, shape.cols, post.data(), pre.data(), 0.25f, gain, f);
        for (size_t e = 0; e < w.size(); ++e) {
          ASSERT_TRUE(Same(got[e], expected[e])) << "rate " << f << ", " << shape.rows << "x" << shape.cols
                                                 << ", weight " << w[e] << " (" << std::hex << BitsOf(w[e]) << ")";
        }
      }
    }
  }
}

TEST_P(Kernels, GridRecallMatchesPlainFloat) {
  Values v(11);
  for (int trial = 0; trial < 3000; ++trial) {
    const int cells = 1 + static_cast<int>(v.Below(100));
    const int mid = 1 + static_cast<int>(v.Below(10));
    std::vector<float> activity(static_cast<size_t>(cells)), weights(static_cast<size_t>(cells * mid));
    for (float& x : activity) x = v.Next();
    for (float& x : weights) x = v.Next();
    int16_t senders[10];
    float signal[10];
    int count = 0;
    for (int m = 0; m < mid; ++m) {
      if (v.Below(3) == 0) continue;
      senders[count] = static_cast<int16_t>(m);
      signal[count++] = trial % 2 ? v.Unit() : v.Next();
    }
    std::vector<float> expected = activity;
    for (int k = 0; k < cells; ++k) {
      float d = 0.0f;
      for (int c = 0; c < count; ++c) d = signal[c] * weights[static_cast<size_t>(k * mid + senders[c])] + d;
      expected[static_cast<size_t>(k)] = expected[static_cast<size_t>(k)] + d;
    }
    GridRecall(activity.data(), cells, mid, weights.data(), senders, signal, count);
    for (int k = 0; k < cells; ++k)
      ASSERT_TRUE(Same(activity[static_cast<size_t>(k)], expected[static_cast<size_t>(k)])) << trial;
  }
}

TEST_P(Kernels, AvalancheSumsMatchPlainFloat) {
  Values v(13);
  for (int trial = 0; trial < 2000; ++trial) {
    const int in = 1 + static_cast<int>(v.Below(10)), mid = 1 + static_cast<int>(v.Below(10));
    SetSizes(1, in, 1, mid, 1, 1);
    runMode = 1;
    Activity = trial % 3 ? 0.5f : v.Next();
    Threshold = trial % 3 ? 0.3f : v.Next();
    for (int e = 0; e < in * mid; ++e) weights1[e] = v.Next();
    for (int e = 0; e < mid * mid; ++e) avalWts[e] = v.Next();
    for (int j = 0; j < in; ++j) prevActivity1[j] = v.Next();
    for (int i = 0; i < mid; ++i) {
      prevActivity2[i] = v.Next();
      activity2[i] = v.Next();
    }
    float expected[10];
    for (int i = 0; i < mid; ++i) {
      float a = activity2[i] - prevActivity2[i] * Activity;
      float s = 0.0f;
      for (int j = 0; j < in; ++j) s = weights1[i * in + j] * prevActivity1[j] + s;
      for (int m = 0; m < mid; ++m) {
        if (m != i && prevActivity2[m] > Threshold) s = (prevActivity2[m] - Threshold) * avalWts[i * mid + m] + s;
      }
      expected[i] = a + s;
    }
    doAvalancheActivity();
    for (int i = 0; i < mid; ++i) ASSERT_TRUE(Same(activity2[i], expected[i])) << trial << " unit " << i;
  }
}

TEST_P(Kernels, GridDecayAndTrainingMatchPlainFloat) {
  Values v(17);
  for (int trial = 0; trial < 2000; ++trial) {
    const int cells = 1 + static_cast<int>(v.Below(100));
    SetSizes(1, 1, 1, 1, cells, 1);
    trainOn = 1;
    runMode = trial % 3 == 0 ? 2 : 1;
    Activity2 = trial % 2 ? 0.95f : v.Next();
    float expected[100];
    for (int k = 0; k < cells; ++k) {
      activity3[k] = v.Next();
      extPattern[k] = trial % 2 ? static_cast<float>(v.Below(2)) : v.Next();
      float a = activity3[k] - activity3[k] * Activity2;
      if (runMode != 2) a = a + (extPattern[k] - a);
      expected[k] = a;
    }
    doGridActivity();
    for (int k = 0; k < cells; ++k) ASSERT_TRUE(Same(activity3[k], expected[k])) << trial << " cell " << k;
  }
}

// Whole runs: every path leaves the network with the bits of the portable path, long-forgotten
// (subnormal) weights included, and every NaN the dynamics make has the one pattern.
struct RunCase {
  int side, mid, sequences;
  int16_t mode;
  bool noise, infinite;
};

struct Outcome {
  std::vector<uint32_t> bits;
  int nans = 0;
};

// Runs the case, the training run's steps told to step and its sequences' ends to done (null:
// nobody), after whatever start() does with the network made.
Outcome RunNetwork(const RunCase& c, void (*step)(int16_t, void*) = nullptr, void (*start)() = nullptr,
                   void (*done)(int32_t, int32_t, void*) = nullptr) {
  ResetNetworkGlobals();
  x_in = 1, y_in = 10, x_mid = 1, y_mid = static_cast<int16_t>(c.mid), x_out = y_out = static_cast<int16_t>(c.side);
  inSize = 10, midSize = static_cast<int16_t>(c.mid), outSize = static_cast<int16_t>(c.side * c.side);
  numPatterns = 10;
  runMode = c.mode;
  SeedRandom(5);
  for (int j = 0; j < 10; ++j) inpats[j] = j % 2 ? 1.0f : 0.5f;
  for (int k = 0; k < 10 * outSize; ++k) outpats[k] = static_cast<float>(NextRandom() % 2);
  if (c.infinite) outpats[3] = INFINITY, outpats[outSize + 5] = -INFINITY;
  InitializeNet();
  noiseOn = c.noise ? 1 : 0;
  noiseLevel = 0.3f;
  if (start) start();
  RunHooks training;
  training.step = step;
  training.sequenceDone = done;
  RunSequences(c.sequences, training);
  trainOn = 0;
  RunSequences(3, RunHooks{});

  Outcome o;
  const auto keep = [&o](const float* v, int n) {
    for (int i = 0; i < n; ++i) {
      o.bits.push_back(BitsOf(v[i]));
      if (std::isnan(v[i])) ++o.nans;
    }
  };
  keep(weights1, midSize * inSize);
  keep(weights2, outSize * midSize);
  keep(activity1, inSize);
  keep(activity2, midSize);
  keep(activity3, outSize);
  keep(prevActivity1, inSize);
  keep(prevActivity2, midSize);
  return o;
}

TEST_P(Kernels, WholeRunsGiveThePortableBits) {
  const RunCase cases[] = {
      {10, 10, 150, 1, false, false},  // the largest network, long enough for subnormal weights
      {8, 7, 40, 1, false, true},      // infinite pattern values, which make NaNs
      {6, 3, 40, 1, true, true},       // noise, which clips them
      {3, 1, 30, 3, false, false},     // one pass, one avalanche unit
      {5, 4, 20, 2, false, true},      // decay of all activity
  };
  for (const RunCase& c : cases) {
    const Outcome got = RunNetwork(c);
    UseKernelPath(KernelPath::kPortable);
    const Outcome want = RunNetwork(c);
    Install();
    ASSERT_EQ(got.bits.size(), want.bits.size());
    for (size_t e = 0; e < got.bits.size(); ++e) {
      ASSERT_EQ(got.bits[e], want.bits[e])
          << "value " << e << " of the network " << c.side << "x" << c.side << ", " << c.mid << " units";
      if ((got.bits[e] & 0x7FFFFFFFu) > 0x7F800000u) {
        ASSERT_EQ(got.bits[e], exact::kNaNBits) << e;
      }
    }
    if (c.infinite && !c.noise && c.mode == 1) {
      EXPECT_GT(got.nans, 0) << "the infinite values should have made NaNs";
    }
  }
}

// The overflow check after each sequence (which the learning's pass may answer) against the
// weights themselves, in runs that overflow in either learned matrix, from finite values or from
// infinite pattern values, or start with an infinite weight in any matrix, in the rule as written
// (negative forgetting) and in the shorter form, and in a run that stays finite: at every sequence
// the weights' own answer, and on every path the portable path's sequence of answers.
std::vector<int> overflowAnswers;
void CheckOverflow(int32_t, int32_t, void*) {
  const auto notFinite = [](const float* w, int n) {
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(w[i])) return true;
    }
    return false;
  };
  const bool held = notFinite(weights1, midSize * inSize) || notFinite(avalWts, midSize * midSize) ||
                    notFinite(weights2, outSize * midSize);
  const bool told = AnyWeightNotFinite();
  EXPECT_EQ(told, held) << "at sequence " << overflowAnswers.size() + 1;
  overflowAnswers.push_back(told ? 1 : 0);
}

TEST_P(Kernels, TheOverflowCheckFindsWhatTheWeightsHold) {
  const struct {
    RunCase run;
    void (*start)();
    bool overflows;
  } cases[] = {
      {{6, 4, 30, 1, false, false}, [] { Gain = 1e38f; }, true},                              // weights1
      {{6, 4, 30, 1, false, false}, [] { Gain2 = 1e38f; }, true},                             // weights2
      {{6, 4, 30, 1, false, false}, [] { Gain = Gain2 = 1e38f, Forgetting = -0.1f; }, true},  // as written
      {{8, 7, 20, 1, false, true}, nullptr, true},                                            // the patterns
      {{5, 3, 5, 1, false, false}, [] { weights1[7] = INFINITY; }, true},
      {{5, 3, 5, 1, false, false}, [] { avalWts[2] = -INFINITY; }, true},
      {{5, 3, 5, 1, false, false}, [] { weights2[40] = NAN; }, true},
      {{10, 10, 40, 1, false, false}, nullptr, false},
  };
  for (const auto& c : cases) {
    overflowAnswers.clear();
    RunNetwork(c.run, nullptr, c.start, CheckOverflow);
    const std::vector<int> got = overflowAnswers;
    overflowAnswers.clear();
    UseKernelPath(KernelPath::kPortable);
    RunNetwork(c.run, nullptr, c.start, CheckOverflow);
    Install();
    EXPECT_EQ(got, overflowAnswers);
    ASSERT_EQ(got.size(), static_cast<size_t>(c.run.sequences));
    EXPECT_EQ(got.back(), c.overflows ? 1 : 0) << "case " << &c - cases;
  }
}

// The arrays a step's operations read and write, at their whole capacity (the values beyond the
// sizes in use must come through untouched).
struct Arrays {
  std::vector<uint32_t> bits;
  static Arrays Of() {
    Arrays a;
    const auto keep = [&a](const float* v, size_t n) {
      for (size_t i = 0; i < n; ++i) a.bits.push_back(BitsOf(v[i]));
    };
    keep(weights1, kWeights1Capacity);
    keep(avalWts, kAvalWtsCapacity);
    keep(weights2, kWeights2Capacity);
    keep(activity1, kActivity1Capacity);
    keep(activity2, kActivity2Capacity);
    keep(activity3, kActivity3Capacity);
    keep(prevActivity1, kMaxInUnits);
    keep(prevActivity2, kMaxMidUnits);
    return a;
  }
  // Puts every array back as it was kept.
  void PutBack() const {
    size_t at = 0;
    const auto put = [&](float* a, size_t n) {
      for (size_t i = 0; i < n; ++i) std::memcpy(&a[i], &bits[at++], sizeof(float));
    };
    put(weights1, kWeights1Capacity);
    put(avalWts, kAvalWtsCapacity);
    put(weights2, kWeights2Capacity);
    put(activity1, kActivity1Capacity);
    put(activity2, kActivity2Capacity);
    put(activity3, kActivity3Capacity);
    put(prevActivity1, kMaxInUnits);
    put(prevActivity2, kMaxMidUnits);
  }
};

// The arrays, the winner and the win list as an operation finds them, to be put back.
struct Moment {
  Arrays arrays = Arrays::Of();
  int16_t won = winner;
  int16_t list[kWinListSlots];
  Moment() { std::memcpy(list, winList, sizeof list); }
  void PutBack() const {
    arrays.PutBack();
    winner = won;
    std::memcpy(winList, list, sizeof list);
  }
};

// Every array filled with awkward values, and random sizes.
void Scramble(Values& v) {
  const int in = 1 + static_cast<int>(v.Below(10)), mid = 1 + static_cast<int>(v.Below(10));
  const int xo = 1 + static_cast<int>(v.Below(10)), yo = 1 + static_cast<int>(v.Below(10));
  x_in = 1, y_in = static_cast<int16_t>(in), x_mid = 1, y_mid = static_cast<int16_t>(mid);
  x_out = static_cast<int16_t>(xo), y_out = static_cast<int16_t>(yo);
  inSize = static_cast<int16_t>(in), midSize = static_cast<int16_t>(mid), outSize = static_cast<int16_t>(xo * yo);
  const auto fill = [&v](float* a, size_t n) {
    for (size_t i = 0; i < n; ++i) a[i] = v.Next();
  };
  fill(weights1, kWeights1Capacity);
  fill(avalWts, kAvalWtsCapacity);
  fill(weights2, kWeights2Capacity);
  fill(activity1, kActivity1Capacity);
  fill(activity2, kActivity2Capacity);
  fill(activity3, kActivity3Capacity);
  fill(extPattern, kMaxOutCells);
  fill(prevActivity1, kMaxInUnits);
  fill(prevActivity2, kMaxMidUnits);
  const float ordinary[] = {0.5f, 0.3f, 0.1f, 0.35f, 0.95f, 0.25f, 0.05f};
  float* parameters[] = {&Activity, &Threshold, &Forgetting, &Gain, &Activity2, &Threshold2, &Forgetting2, &Gain2};
  for (float* q : parameters) *q = v.Below(4) ? ordinary[v.Below(7)] : v.Next();
  for (int16_t& slot : winList) slot = v.Below(3) ? -1 : static_cast<int16_t>(v.Below(12));
  winner = static_cast<int16_t>(v.Below(12));
  runMode = v.Below(4) ? 1 : static_cast<int16_t>(2 + v.Below(2));
}

// The operations of a step on plain floats, one at a time as the rules say.
void ReferenceWinner(int16_t p) {
  uint32_t won = 0;
  for (int16_t slot : winList) won |= slot >= 0 && slot < 10 ? 1u << slot : 0u;
  int best = -1;
  for (int i = 0; i < midSize; ++i) {
    if (won >> i & 1u) continue;
    if (best < 0 || activity2[i] > activity2[best]) best = i;
  }
  if (best >= 0) winner = static_cast<int16_t>(best);
  winList[p] = winner;
  for (int i = 0; i < midSize; ++i) {
    if (runMode == 2) {
      activity2[i] = 0.0f;
    } else {
      const float a = activity2[i] - prevActivity2[i] * Activity;
      activity2[i] = a < 0.0f ? 0.0f : a;
    }
  }
  if (runMode != 2 && winner < midSize) activity2[winner] = 1.0f;
  exact::CanonAll(activity2, midSize);
}

void ReferenceRecall() {
  for (int k = 0; k < outSize; ++k) {
    float a = activity3[k] - activity3[k] * Activity2;
    if (runMode != 2) {
      float d = 0.0f;
      for (int m = 0; m < midSize; ++m) {
        if (prevActivity2[m] > Threshold2) d = (prevActivity2[m] - Threshold2) * weights2[k * midSize + m] + d;
      }
      a = a + d;
    }
    activity3[k] = exact::Canon(a);
  }
}

void ReferenceMovePrevious() {
  for (int i = 0; i < midSize; ++i) prevActivity2[i] = activity2[i];
  for (int j = 0; j < inSize; ++j) {
    prevActivity1[j] = activity1[j];
    activity1[j] = exact::Canon(activity1[j] - activity1[j] * Activity);
  }
}

void ReferenceWeights() {
  ReferenceHebbian(weights1, midSize, inSize, activity2, prevActivity1, Threshold, Gain, Forgetting);
  exact::CanonAll(weights1, midSize * inSize);
  ReferenceHebbian(weights2, outSize, midSize, activity3, prevActivity2, Threshold2, Gain2, Forgetting2);
  exact::CanonAll(weights2, outSize * midSize);
}

void ExpectSame(const Arrays& got, const Arrays& want, const char* what, int trial) {
  ASSERT_EQ(got.bits.size(), want.bits.size());
  for (size_t e = 0; e < got.bits.size(); ++e) {
    ASSERT_EQ(got.bits[e], want.bits[e]) << what << ", trial " << trial << ", value " << e << " of the arrays";
  }
}

// Each operation against its rule, on every array at its capacity, with sizes and values changing
// from trial to trial (so the weights laid out by sender must follow each change).
// The copy of the grid that recalls while the grid learns (its error is what the page plots): on
// every path its cells and its error have the portable path's bits at every step.
GridShadow shadowCopy;
std::vector<uint32_t> shadowCells;
std::vector<double> shadowErrors;
void KeepShadowStep(int16_t, void*) {
  shadowErrors.push_back(StepGridShadow(shadowCopy));
  for (int k = 0; k < outSize; ++k) shadowCells.push_back(BitsOf(shadowCopy.grid[k]));
}

TEST_P(Kernels, TheGridsCopyWhileTrainingGivesThePortableBits) {
  const RunCase cases[] = {
      {8, 10, 60, 1, false, false},   // the largest grid of a data file, many senders
      {10, 10, 150, 1, false, true},  // the largest network, subnormal weights, infinite patterns: NaNs
      {7, 3, 40, 1, true, false},     // noise; a grid of cells not a multiple of the lanes
  };
  const auto start = [] { StartGridShadow(shadowCopy); };
  for (const RunCase& c : cases) {
    shadowCells.clear(), shadowErrors.clear();
    RunNetwork(c, KeepShadowStep, start);
    const std::vector<uint32_t> cells = shadowCells;
    const std::vector<double> errors = shadowErrors;
    UseKernelPath(KernelPath::kPortable);
    shadowCells.clear(), shadowErrors.clear();
    RunNetwork(c, KeepShadowStep, start);
    Install();
    ASSERT_EQ(cells.size(), shadowCells.size());
    ASSERT_EQ(errors.size(), static_cast<size_t>(c.sequences) * 10);
    for (size_t e = 0; e < cells.size(); ++e) ASSERT_EQ(cells[e], shadowCells[e]) << "cell value " << e;
    int nans = 0;
    for (size_t i = 0; i < errors.size(); ++i) {
      if (std::isnan(shadowErrors[i])) {
        ++nans;
        EXPECT_TRUE(std::isnan(errors[i])) << "step " << i;
      } else {
        EXPECT_EQ(std::memcmp(&errors[i], &shadowErrors[i], sizeof(double)), 0) << "step " << i << ": " << errors[i];
      }
    }
    EXPECT_EQ(nans > 0, c.infinite) << c.side;
  }
}

TEST_P(Kernels, StepOperationsMatchTheirRules) {
  Values v(19);
  struct Operation {
    const char* name;
    void (*run)();
    void (*reference)();
  };
  const Operation operations[] = {
      {"findWinner", [] { findWinner(4); }, [] { ReferenceWinner(4); }},
      {"recall", [] { trainOn = 0, doGridActivity(); }, [] { trainOn = 0, ReferenceRecall(); }},
      {"movePreviousActivity", movePreviousActivity, ReferenceMovePrevious},
      {"learning", [] { doInputWeights(), doAvalancheWeights(), doGridWeights(); }, ReferenceWeights},
  };
  for (int trial = 0; trial < 1500; ++trial) {
    for (const Operation& o : operations) {
      Scramble(v);
      const Moment before;
      o.reference();
      const Arrays want = Arrays::Of();
      const int16_t winnerWanted = winner;
      before.PutBack();  // as the operation finds it
      o.run();
      ExpectSame(Arrays::Of(), want, o.name, trial);
      ASSERT_EQ(winner, winnerWanted) << o.name << ", trial " << trial;
    }
  }
}

// Whole recall steps (which sixteen lanes take with their products in double lanes) on awkward
// values: subnormal, infinite and NaN weights and activities, products that overflow or vanish.
TEST_P(Kernels, RecallStepsGiveThePortableBits) {
  Values v(23);
  for (int trial = 0; trial < 400; ++trial) {
    Scramble(v);
    trainOn = 0, noiseOn = 0, numPatterns = 1;
    for (int j = 0; j < inSize; ++j) inpats[j] = v.Next();
    for (int k = 0; k < outSize; ++k) outpats[k] = v.Next();
    const Moment before;
    const auto step = [] {
      TrustLayouts();
      RunStep(0, RunHooks{});
      EndLayoutTrust();
    };
    UseKernelPath(KernelPath::kPortable);
    step();
    const Arrays want = Arrays::Of();
    const int16_t winnerWanted = winner;
    before.PutBack();
    Install();
    step();
    ExpectSame(Arrays::Of(), want, "recall step", trial);
    ASSERT_EQ(winner, winnerWanted) << "trial " << trial;
  }
}

// A wide path's step and end of step run on a view of arrays of the test's own as the model's step
// (on the portable path) runs on the globals, which the kernels leave as they were.
struct alignas(64) OwnNetwork {
  float weights1[kWeights1Capacity], avalWts[kAvalWtsCapacity], weights2[kWeights2Capacity];
  float activity1[kActivity1Capacity], activity2[kActivity2Capacity], activity3[kActivity3Capacity];
  float extPattern[kMaxOutCells], prevActivity1[kMaxInUnits], prevActivity2[kMaxMidUnits];
  float outpats[kOutpatsCapacity];
  int16_t winList[kWinListSlots];
  int16_t winner;

  // A copy of the globals, and the view of it.
  NetworkView Copy() {
    std::memcpy(weights1, ::weights1, sizeof weights1), std::memcpy(avalWts, ::avalWts, sizeof avalWts);
    std::memcpy(weights2, ::weights2, sizeof weights2), std::memcpy(activity1, ::activity1, sizeof activity1);
    std::memcpy(activity2, ::activity2, sizeof activity2), std::memcpy(activity3, ::activity3, sizeof activity3);
    std::memcpy(extPattern, ::extPattern, sizeof extPattern);
    std::memcpy(prevActivity1, ::prevActivity1, sizeof prevActivity1);
    std::memcpy(prevActivity2, ::prevActivity2, sizeof prevActivity2), std::memcpy(outpats, ::outpats, sizeof outpats);
    std::memcpy(winList, ::winList, sizeof winList), winner = ::winner;
    NetworkView v = ViewOfGlobals();
    v.weights1 = weights1, v.avalWts = avalWts, v.weights2 = weights2, v.activity1 = activity1;
    v.activity2 = activity2, v.activity3 = activity3, v.extPattern = extPattern, v.prevActivity1 = prevActivity1;
    v.prevActivity2 = prevActivity2, v.outpats = outpats, v.winList = winList, v.winner = &winner;
    return v;
  }
  // Its arrays as Arrays::Of takes the globals'.
  Arrays Bits() const {
    Arrays a;
    const auto keep = [&a](const float* v, size_t n) {
      for (size_t i = 0; i < n; ++i) a.bits.push_back(BitsOf(v[i]));
    };
    keep(weights1, kWeights1Capacity), keep(avalWts, kAvalWtsCapacity), keep(weights2, kWeights2Capacity);
    keep(activity1, kActivity1Capacity), keep(activity2, kActivity2Capacity), keep(activity3, kActivity3Capacity);
    keep(prevActivity1, kMaxInUnits), keep(prevActivity2, kMaxMidUnits);
    return a;
  }
};

TEST_P(Kernels, AStepOnArraysOfItsOwnIsTheModelsStep) {
  const WideKernels* wide = wideKernelsInUse;
  if (!wide || !wide->step) GTEST_SKIP() << "this path takes no whole step";
  static OwnNetwork own;
  Values v(29);
  for (int trial = 0; trial < 200; ++trial) {
    Scramble(v);
    trainOn = static_cast<uint8_t>(trial % 2), noiseOn = 0, numPatterns = 1;
    for (int k = 0; k < outSize; ++k) outpats[k] = v.Next();
    const NetworkView view = own.Copy();
    const Moment before;
    wide->step(view, 0, true);
    wide->movePreviousActivity(view);
    ExpectSame(Arrays::Of(), before.arrays, "the globals", trial);
    UseKernelPath(KernelPath::kPortable);
    RunStep(0, RunHooks{});
    Install();
    ExpectSame(own.Bits(), Arrays::Of(), "the step on arrays of its own", trial);
    ASSERT_EQ(own.winner, winner) << "trial " << trial;
    ASSERT_EQ(std::memcmp(own.winList, winList, sizeof winList), 0) << "trial " << trial;
    ASSERT_EQ(std::memcmp(own.extPattern, extPattern, sizeof(float) * static_cast<size_t>(outSize)), 0);
  }
}

// The weights laid out by sender follow every writer between steps: learning, a new network, a
// network read from a file, a caller writing into the arrays; the runs give the portable bits.
TEST_P(Kernels, LayoutsFollowEveryWriterOfTheWeights) {
  const auto session = [&]() {
    std::vector<uint32_t> out;
    const RunCase c{8, 10, 30, 1, false, false};
    RunNetwork(c);  // trains, then recalls
    const auto keep = [&out]() {
      for (int k = 0; k < outSize; ++k) out.push_back(BitsOf(activity3[k]));
      for (int i = 0; i < midSize; ++i) out.push_back(BitsOf(activity2[i]));
    };
    keep();
    weights2[3 * midSize + winner] = 0.75f;  // a caller writing a weight between recall steps
    weights1[2 * inSize + 1] = -0.5f;
    avalWts[midSize + 4] = 0.125f;
    RunSequences(2, RunHooks{});
    keep();
    InitializeNet();  // a new network of the same sizes
    RunSequences(2, RunHooks{});
    keep();
#if !defined(__EMSCRIPTEN__)  // (the web build's tests have no files to write)
    const std::string net = Path("follow.net");
    std::snprintf(netFile, sizeof netFile, "%s", net.c_str());
    EXPECT_EQ(OpenFile(3), 0);
    EXPECT_EQ(WriteNetFile(), 0);
    trainOn = 1;
    RunSequences(3, RunHooks{});
    trainOn = 0;
    RunSequences(1, RunHooks{});
    EXPECT_EQ(OpenFile(1), 0);
    EXPECT_EQ(ReadNetFile(), 0);  // back to the saved weights
#endif
    RunSequences(2, RunHooks{});
    keep();
    return out;
  };
  ExpectThePortableBits(session);
}

// During a run the layouts are trusted between steps; every other writer still leads to a layout
// made again: a step taken outside a run after a write into the arrays, and the writers a hook may
// call (RestoreNetworkState, InitializeNet). Every step checks the trusted layouts (layoutChecks),
// and the runs give the portable bits.
NetworkState* otherState = nullptr;
int hookSteps = 0;
void WritersInAHook(int16_t, void*) {
  if (++hookSteps == 7) RestoreNetworkState(*otherState);
  if (hookSteps == 23) InitializeNet();
}

TEST_P(Kernels, LayoutsFollowWritersInsideAndOutsideARun) {
  static NetworkState other;
  otherState = &other;
  const bool checks = layoutChecks;
  layoutChecks = true;
  const auto session = [&]() {
    std::vector<uint32_t> out;
    const auto keep = [&out]() {
      for (int k = 0; k < outSize; ++k) out.push_back(BitsOf(activity3[k]));
      for (int e = 0; e < midSize * inSize; ++e) out.push_back(BitsOf(weights1[e]));
      for (int e = 0; e < outSize * midSize; ++e) out.push_back(BitsOf(weights2[e]));
    };
    RunNetwork({8, 10, 20, 1, false, false});
    CaptureNetworkState(other);
    other.weights1[5] = 0.5f, other.avalWts[12] = -0.25f, other.weights2[77] = 0.875f;
    for (const uint8_t training : {1, 0}) {
      trainOn = training;
      // Steps outside a run, after writes into the arrays.
      weights1[2 * inSize + 3] = 0.375f, avalWts[3 * midSize + 1] = -0.5f, weights2[9 * midSize + winner] = 0.625f;
      StartSequence();
      for (int16_t p = 0; p < numPatterns; ++p) RunStep(p, RunHooks{});
      keep();
      // A run whose hook restores another state, then makes a new network.
      hookSteps = 0;
      RunHooks hooks;
      hooks.step = WritersInAHook;
      RunSequences(4, hooks);
      keep();
    }
    return out;
  };
  ExpectThePortableBits(session);
  layoutChecks = checks;
}

// A network whose weights or parameters hold NaNs of other patterns than the one the kernels store
// (a file's, NumPy's 0x7FC00000, a signalling one) runs as on the portable path, with every step
// checking the layouts (as the sanitizers' build does): a layout's NaN may keep its pattern where the
// matrix's takes the one pattern, and both are NaN.
struct OddNaN {
  const char* what;
  void (*put)(float nan);
};
const OddNaN* oddPlace = nullptr;
float oddNaN = 0.0f;

TEST_P(Kernels, NaNsOfAnyPatternPassTheLayoutChecks) {
  const OddNaN places[] = {
      // (Of the first avalanche unit, which wins at once: its activity is then 1, so that the input
      // weights learn by the short rule.)
      {"an input weight", [](float n) { weights1[3] = n; }},
      {"lateral weights", [](float n) { avalWts[4] = avalWts[17] = n; }},
      {"grid weights", [](float n) { weights2[5] = weights2[150] = n; }},
      {"every matrix", [](float n) { weights1[7] = avalWts[8] = weights2[9] = n; }},
      {"Forgetting", [](float n) { Forgetting = n; }},
      {"Forgetting2", [](float n) { Forgetting2 = n; }},
      {"Gain", [](float n) { Gain = n; }},
      {"Gain2", [](float n) { Gain2 = n; }},
      {"Threshold", [](float n) { Threshold = n; }},
      {"Threshold2", [](float n) { Threshold2 = n; }},
      {"Activity", [](float n) { Activity = n; }},
      {"Activity2", [](float n) { Activity2 = n; }},
  };
  const uint32_t patterns[] = {0x7FC00000u, 0x7FA00001u, 0xFFC12345u, 0x7FFFFFFFu};
  const bool checks = layoutChecks;
  layoutChecks = true;
  for (const OddNaN& place : places) {
    for (const uint32_t bits : patterns) {
      oddPlace = &place;
      oddNaN = Values::Bits(bits);
      // Trains, then recalls.
      const auto session = [] {
        return RunNetwork({8, 10, 6, 1, false, false}, nullptr, [] { oddPlace->put(oddNaN); }).bits;
      };
      SCOPED_TRACE(std::string(place.what) + ", NaN " + std::to_string(bits));
      ExpectThePortableBits(session);
    }
  }
  layoutChecks = checks;
}

// A hook that writes the network itself, telling nobody (no WeightsWritten), breaks the run's trust
// in the layouts of the weights and in its view of the network: the checking build (layoutChecks)
// stops the program at the next step.
struct RogueWrite {
  const char* what;
  uint8_t training;
  void (*write)();
};
const RogueWrite* rogue = nullptr;
[[maybe_unused]] void WriteTheNetwork(int16_t, void*) { rogue->write(); }

TEST_P(Kernels, AHookThatWritesTheNetworkIsCaught) {
  if (!wideKernelsInUse) GTEST_SKIP() << "this path keeps no layouts";
#if defined(__EMSCRIPTEN__) || !GTEST_HAS_DEATH_TEST
  GTEST_SKIP() << "no death tests here";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const RogueWrite cases[] = {
      {"weights1, training", 1, [] { weights1[1] = 0.5f; }},
      {"avalWts, training", 1, [] { avalWts[1] = 0.5f; }},
      {"weights2, recall", 0, [] { weights2[1] = 0.5f; }},
      {"a parameter, training", 1, [] { Forgetting2 = 0.5f; }},
      {"a mode, recall", 0, [] { runMode = 2; }},
      {"training turned on", 0, [] { trainOn = 1; }},
      {"noise turned on", 1, [] { noiseOn = 1; }},
  };
  for (const RogueWrite& c : cases) {
    RunNetwork({8, 10, 5, 1, false, false});
    Threshold2 = -2.0f;  // every unit a sender, so that the grid's recall takes its layout
    trainOn = c.training;
    rogue = &c;
    RunHooks hooks;
    hooks.step = WriteTheNetwork;
    const bool checks = layoutChecks;
    layoutChecks = true;
    EXPECT_DEATH(RunSequences(1, hooks), "changed during a run") << c.what;
    layoutChecks = checks;
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Paths, Kernels,
                         ::testing::Values(PathCase{KernelPath::kPortable, nullptr},
                                           PathCase{KernelPath::kAvx2Guarded, nullptr},
                                           PathCase{KernelPath::kAvx512Guarded, nullptr},
                                           PathCase{KernelPath::kAvx2, nullptr}, PathCase{KernelPath::kAvx512, nullptr},
                                           PathCase{KernelPath::kAvx512, EmulatedWide16Kernels},
                                           PathCase{KernelPath::kSimd128, nullptr},
                                           PathCase{KernelPath::kAvx2, nullptr, TrainingForm::kQuiet},
                                           PathCase{KernelPath::kAvx512, nullptr, TrainingForm::kQuiet},
                                           PathCase{KernelPath::kAvx512, EmulatedWide16Kernels, TrainingForm::kQuiet},
                                           PathCase{KernelPath::kSimd128, nullptr, TrainingForm::kQuiet}),
                         PathName);

}  // namespace

namespace {

// The largest magnitude whose product with the rate rounds to a zero: that one's does, the next
// one's does not.
TEST(VanishingMost, IsTheEdgeOfTheProductsThatRoundToZero) {
  std::mt19937 rng(37);
  std::vector<float> rates = {0.1f,
                              0.5f,
                              0.9f,
                              0.99f,
                              1.0f,
                              2.0f,
                              1e-9f,
                              1e-30f,
                              0.0f,
                              INFINITY,
                              3.4e38f,
                              Values::Bits(1),
                              Values::Bits(0x007FFFFF),
                              Values::Bits(0x7FC00000)};
  for (int i = 0; i < 2000; ++i) rates.push_back(Values::Bits(static_cast<uint32_t>(rng() % 0x7F800000u)));
  for (const float f : rates) {
    const uint32_t most = exact::VanishingMost(f);
    volatile float rate = f;  // (multiplied at run time, as the kernels do)
    if (most > 0) {
      EXPECT_EQ(Values::Bits(most) * rate, 0.0f) << f;
    }
    if (most < 0x7F7FFFFFu) {
      const float product = Values::Bits(most + 1) * rate;
      EXPECT_TRUE(product != 0.0f) << f << " " << most;
    }
  }
  EXPECT_EQ(exact::VanishingMost(0.1f), 4u);  // what the default rates leave: 4 times the smallest subnormal
  EXPECT_EQ(exact::VanishingMost(0.0f), 0x7F7FFFFFu);
  EXPECT_EQ(exact::VanishingMost(INFINITY), 0u);
}

// The path chosen at start-up for kinds of processors.
TEST(KernelPathChoice, IsTheWidestExactPathTheProcessorRunsFast) {
  using V = ProcessorVendor;
  const struct {
    const char* what;
    ProcessorTraits processor;
    KernelPath path;
  } cases[] = {
      {"AMD Zen 4 or 5 with AVX-512", {V::kAmd, 0x19, true, true}, KernelPath::kAvx512},
      {"AMD Zen 5 (family 1Ah)", {V::kAmd, 0x1A, true, true}, KernelPath::kAvx512},
      {"AMD Zen 2 or 3, AVX2 only", {V::kAmd, 0x17, true, false}, KernelPath::kAvx2},
      {"AMD before Zen (family 15h), AVX2", {V::kAmd, 0x15, true, false}, KernelPath::kAvx2Guarded},
      {"Hygon (Zen-based)", {V::kHygon, 0x18, true, false}, KernelPath::kAvx2},
      {"Intel with AVX2 only", {V::kIntel, 6, true, false}, KernelPath::kAvx2Guarded},
      {"Intel with AVX-512", {V::kIntel, 6, true, true}, KernelPath::kAvx512Guarded},
      {"an old processor without AVX2", {V::kIntel, 6, false, false}, KernelPath::kPortable},
      {"an old AMD processor without AVX2", {V::kAmd, 0x10, false, false}, KernelPath::kPortable},
      {"an unknown maker with AVX-512", {V::kOther, 0x19, true, true}, KernelPath::kAvx512Guarded},
      {"AMD before Zen with AVX-512 (no such part, by the rule)",
       {V::kAmd, 0x15, true, true},
       KernelPath::kAvx512Guarded},
      {"an unknown maker without vectors", {V::kOther, 0, false, false}, KernelPath::kPortable},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(KernelPathName(ChooseKernelPath(c.processor)), KernelPathName(c.path)) << c.what;
  }
}

TEST(KernelPathChoice, ThisProcessorGetsItsChoice) {
  const KernelPath chosen = ChooseKernelPath(ThisProcessor());
  EXPECT_TRUE(KernelPathAvailable(chosen)) << KernelPathName(chosen);
}

}  // namespace
