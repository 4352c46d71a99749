// Every kernel path must give plain single-precision results, bit for bit, whatever the values:
// subnormals, values at the edges of the fast paths, zeros of both signs, infinities and NaN (which
// must come out as the one NaN pattern). A path this processor cannot run is skipped, saying so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "network/avalanche.h"
#include "network/exact.h"
#include "network/hebbian.h"
#include "network/kernels.h"
#include "network/random.h"
#include "network/run.h"
#include "network/state.h"
#include "network/sums.h"
#include "support.h"
#include "wide16_emulated.h"

namespace {

// Draws the awkward values as often as the ordinary ones.
class Values {
 public:
  explicit Values(uint32_t seed) : rng_(seed) {}

  float Next() {
    switch (rng_() % 12) {
      case 0: return Bits(static_cast<uint32_t>(rng_() % 64) | (rng_() % 2) << 31);          // tiny subnormal
      case 1: return Bits(static_cast<uint32_t>(rng_() % 0x800000) | (rng_() % 2) << 31);    // any subnormal
      case 2: return std::ldexp(Unit(), -static_cast<int>(rng_() % 130));                   // down to the edge
      case 3: return std::ldexp(1.0f, -static_cast<int>(90 + rng_() % 40)) * Sign();         // near the thresholds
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

// A kernel path, or the sixteen-lane body on emulated primitives (run as the AVX-512 path is).
struct PathCase {
  KernelPath path;
  const WideKernels* (*emulated)();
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
    if (!GetParam().emulated) return UseKernelPath(GetParam().path);
    kernelPathInUse = GetParam().path;
    wideKernelsInUse = GetParam().emulated();
    return true;
  }
  void TearDown() override {
    UseKernelPath(saved_);
    NetworkTest::TearDown();
  }
  KernelPath saved_ = KernelPath::kPortable;
};

std::string PathName(const ::testing::TestParamInfo<PathCase>& info) {
  std::string name = std::string(KernelPathName(info.param.path)) + (info.param.emulated ? "_body_emulated" : "");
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
    std::vector<float> w(static_cast<size_t>(rows * cols)), post(static_cast<size_t>(rows)), pre(static_cast<size_t>(cols));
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
    for (int k = 0; k < cells; ++k) ASSERT_TRUE(Same(activity[static_cast<size_t>(k)], expected[static_cast<size_t>(k)])) << trial;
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

Outcome RunNetwork(const RunCase& c) {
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
  RunSequences(c.sequences, RunHooks{});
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
      ASSERT_EQ(got.bits[e], want.bits[e]) << "value " << e << " of the network " << c.side << "x" << c.side << ", "
                                           << c.mid << " units";
      if ((got.bits[e] & 0x7FFFFFFFu) > 0x7F800000u) {
        ASSERT_EQ(got.bits[e], exact::kNaNBits) << e;
      }
    }
    if (c.infinite && !c.noise && c.mode == 1) {
      EXPECT_GT(got.nans, 0) << "the infinite values should have made NaNs";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Kernels,
                         ::testing::Values(PathCase{KernelPath::kPortable, nullptr},
                                           PathCase{KernelPath::kAvx2Guarded, nullptr},
                                           PathCase{KernelPath::kAvx2, nullptr}, PathCase{KernelPath::kAvx512, nullptr},
                                           PathCase{KernelPath::kAvx512, EmulatedWide16Kernels},
                                           PathCase{KernelPath::kSimd128, nullptr}),
                         PathName);

}  // namespace
