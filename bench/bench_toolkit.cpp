// Benchmarks of the save-area stack (a full screen pushed and popped, in each memory) and of
// inverting a menu item, on the headless screen.
#include <benchmark/benchmark.h>

#include "platform/graphics.h"
#include "platform/headless.h"
#include "toolkit/toolkit.h"
#include "toolkit_screen.h"

namespace {

void BM_PushPopFullScreen(benchmark::State& state) {
  const bool ems = state.range(0) != 0;
  StartToolkit(ems);
  if ((AllowEMS && EmmInstalled) != ems) state.SkipWithError("wrong save-area mode");
  int16_t status = 0;
  for (auto _ : state) {
    PushRect(sR, status);
    PopRect(status);
    benchmark::DoNotOptimize(screenpixels()[1000]);
  }
  if (status != 0 || err != 0) state.SkipWithError("push or pop failed");
  state.SetLabel(ems ? "expanded memory" : "far heap");
  GM_close();
}
BENCHMARK(BM_PushPopFullScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The graphics library's share of a push and pop: one getimage and one putimage per strip.
void BM_GetPutImageFullScreenStrips(benchmark::State& state) {
  StartToolkit(false);
  static uint8_t strip[65536];
  for (auto _ : state) {
    for (int top = 0; top < 480; top += 202) {
      const int bottom = top + 201 < 479 ? top + 201 : 479;
      getimage(0, top, 639, bottom, strip);
      putimage(0, top, strip, COPY_PUT);
    }
    benchmark::DoNotOptimize(screenpixels()[1000]);
  }
  GM_close();
}
BENCHMARK(BM_GetPutImageFullScreenStrips)->Unit(benchmark::kMicrosecond);

void BM_InvertMenuItem(benchmark::State& state) {
  StartToolkit(true);
  // A pull-down item: the width of a box of 20 characters, one line of text high.
  const Rect item{100, 40, static_cast<int16_t>(100 + 20 * 8 + 2 * GapX), static_cast<int16_t>(40 + FontHeight)};
  for (auto _ : state) {
    InvertRect(item);
    benchmark::DoNotOptimize(screenpixels()[40 * 640 + 120]);
  }
  GM_close();
}
BENCHMARK(BM_InvertMenuItem)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
