// Shared test support: a fresh network state for every test, captured messages, a scratch directory.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A float's bits, and the float of some bits.
inline uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline float FromBits(uint32_t b) {
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// Messages the network and file code showed during the current test, one per box, and errno as
// each was shown (the system's number for a failure, which the sinks may pass on).
extern std::vector<std::string> shownMessages;
extern std::vector<int> shownErrors;

// Every test starts from the start-up values, with the arrays obtained and cleared, and with
// messages captured instead of printed.
class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A network of the given sizes, its size products set, nothing else changed.
  static void SetSizes(int xi, int yi, int xm, int ym, int xo, int yo);
  // A file path inside this test's own scratch directory.
  std::string Path(const std::string& name) const;
  static void WriteText(const std::string& path, const std::string& text);
  static std::string ReadAll(const std::string& path);

  std::string scratch_;
};
