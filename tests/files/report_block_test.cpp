// The report block built in memory is, byte for byte, what the report's printf formats make.
#include "files/report_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "network/state.h"
#include "support.h"

namespace {

// The block as printf writes it, the formats quoted as the report has them.
std::string Printed(int16_t p) {
  std::string s;
  char line[128];
  const auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    s += line;
  };
  const auto grid = [&](const float* v, int nx, int ny) {
    for (int y = 0; y < ny; ++y) {
      s += "\n";
      for (int x = 0; x < nx; ++x) add(" %7.4f ", static_cast<double>(v[x * ny + y]));
    }
  };
  add("\n\n ***** CURRENT TIME IS %ld *****", static_cast<long>(clockTime));
  s += "\n\n ***** PARAMETER VALUES *****\n ----- Avalanche  Layer -----";
  add("\n Activation decay: %6.3f;   Threshold: %6.3f", static_cast<double>(Activity), static_cast<double>(Threshold));
  add("\n         Learning: %6.3f;  Forgetting: %6.3f", static_cast<double>(Gain), static_cast<double>(Forgetting));
  s += "\n ----- Oustar Grid Layer -----";
  add("\n Activation decay: %6.3f;   Threshold: %6.3f", static_cast<double>(Activity2),
      static_cast<double>(Threshold2));
  add("\n         Learning: %6.3f;  Forgetting: %6.3f", static_cast<double>(Gain2), static_cast<double>(Forgetting2));
  if (noiseOn) add("\n NOISE LEVEL IS: %5.2f", static_cast<double>(noiseLevel));
  s += "\n\n ***** Input Layer Activity *****";
  grid(activity1, x_in, y_in);
  s += "\n\n *****  Avalanche Activity  *****";
  grid(activity2, x_mid, y_mid);
  s += "\n\n ***** Output Layer Activity *****";
  grid(activity3, x_out, y_out);
  s += "\n EXTERNAL PATTERN:";
  grid(outpats + p * outSize, x_out, y_out);
  return s;
}

class ReportBlock : public NetworkTest {};

TEST_F(ReportBlock, IsWhatPrintfWritesForEveryKindOfValue) {
  std::mt19937 random(11);
  const float specials[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -0.25f,
                            0.00005f,
                            -0.00005f,
                            0.99995f,
                            1e-40f,
                            12345.678f,
                            -99999.99f,
                            3.4e38f,
                            -3.4e38f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::nanf(""),
                            -std::nanf("")};
  const auto value = [&]() {
    switch (random() % 4) {
      case 0: return specials[random() % std::size(specials)];
      case 1: return std::uniform_real_distribution<float>(-2.0f, 2.0f)(random);
      case 2: {
        const uint32_t bits = static_cast<uint32_t>(random());
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
      }
      default: return static_cast<float>(random() % 20001) / 20000.0f;  // the rounding halfway cases
    }
  };
  std::unique_ptr<char[]> block(new char[kReportBlockCapacity]);
  for (int round = 0; round < 300; ++round) {
    const int xi = 1 + random() % 10, yi = 1 + random() % (10 / xi), xm = 1 + random() % 10;
    const int ym = 1 + random() % (10 / xm), xo = 1 + random() % 10, yo = 1 + random() % 10;
    SetSizes(xi, yi, xm, ym, xo, yo);
    numPatterns = static_cast<int16_t>(1 + random() % 10);
    for (int j = 0; j < inSize; ++j) activity1[j] = value();
    for (int i = 0; i < midSize; ++i) activity2[i] = value();
    for (int k = 0; k < outSize; ++k) activity3[k] = value();
    for (int k = 0; k < numPatterns * outSize; ++k) outpats[k] = value();
    for (float* parameter :
         {&Activity, &Threshold, &Forgetting, &Gain, &Activity2, &Threshold2, &Forgetting2, &Gain2, &noiseLevel})
      *parameter = value();
    noiseOn = random() % 2;
    clockTime = static_cast<int32_t>(random());
    const int16_t p = static_cast<int16_t>(random() % numPatterns);
    const size_t length = FormatReportBlock(p, block.get());
    ASSERT_LE(length, kReportBlockCapacity);
    ASSERT_EQ(std::string(block.get(), length), Printed(p)) << round;
  }
}

}  // namespace
