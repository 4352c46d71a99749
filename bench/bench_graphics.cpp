// Benchmarks of the main screen's redraw and of showing the screen in a window.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "display/display.h"
#include "network/random.h"
#include "network/state.h"
#include "platform/backend.h"
#include "platform/graphics.h"
#include "platform/sdl/sdl_backend.h"

namespace {

// The largest network: 10 input units, 10 avalanche units, a 10 by 10 grid, all values set.
void LargestNetwork() {
  ResetNetworkGlobals();
  GetMemory();
  x_in = 1, y_in = 10, x_mid = 1, y_mid = 10, x_out = 10, y_out = 10;
  inSize = 10, midSize = 10, outSize = 100;
  SeedRandom(7);
  const auto value = [] { return static_cast<float>(NextRandom() % 2000) / 1000.0f - 0.5f; };
  for (int k = 0; k < 10; ++k) activity1[k] = value(), activity2[k] = value();
  for (int k = 0; k < 100; ++k) activity3[k] = value(), extPattern[k] = value();
  noiseOn = 1;
  noiseLevel = 0.25f;
}

void BM_ShowAllThenShowStatus(benchmark::State& state) {
  LargestNetwork();
  InstallBackend(nullptr);
  int d = VGA, m = VGAHI;
  initgraph(&d, &m, "");
  screenLeft = 0, screenTop = 20, screenRight = 639, screenBottom = 479;
  for (auto _ : state) {
    showAll();
    showStatus();
    benchmark::DoNotOptimize(screenpixels()[320 * 640 + 320]);
  }
  closegraph();
  FreeMemory();
}
BENCHMARK(BM_ShowAllThenShowStatus)->Unit(benchmark::kMillisecond);

// One full present: pointer composed, palette converted, uploaded and scaled into the window.
// Without a display of its own it uses the window system's off-screen driver.
void BM_PresentInWindow(benchmark::State& state) {
  if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!std::getenv("AVALANCHE_SCALE")) setenv("AVALANCHE_SCALE", "2", 1);
  LargestNetwork();
  UseSdlBackend();
  int d = VGA, m = VGAHI;
  initgraph(&d, &m, "");
  if (graphresult() != grOk) {
    state.SkipWithError("no window could be opened");
    InstallBackend(nullptr);
    FreeMemory();
    return;
  }
  screenLeft = 0, screenTop = 20, screenRight = 639, screenBottom = 479;
  showAll();
  showStatus();
  SetPointerVisible(true);
  SetPointerPosition(300, 200);
  for (auto _ : state) CurrentBackend().present();
  state.SetLabel(std::string(CurrentBackend().name) + " x" + std::to_string(SdlScale()));
  SetPointerVisible(false);
  closegraph();
  InstallBackend(nullptr);
  FreeMemory();
}
BENCHMARK(BM_PresentInWindow)->Unit(benchmark::kMillisecond);

// The presenter's own share of a present, without the window system: the pointer composed and the
// palette applied to every pixel.
void BM_ComposeAndConvert(benchmark::State& state) {
  LargestNetwork();
  InstallBackend(nullptr);
  int d = VGA, m = VGAHI;
  initgraph(&d, &m, "");
  screenLeft = 0, screenTop = 20, screenRight = 639, screenBottom = 479;
  showAll();
  showStatus();
  SetPointerVisible(true);
  SetPointerPosition(300, 200);
  std::vector<uint32_t> out(640 * 480);
  for (auto _ : state) {
    uint32_t palette[16];
    screenpalette(palette);
    const uint8_t* src = screenpixels();
    for (size_t i = 0; i < out.size(); ++i) out[i] = palette[src[i] & 15];
    uint8_t square[16][16];
    int x0, y0;
    if (ComposePointer(square, x0, y0))
      for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) out[static_cast<size_t>(y0 + r) * 640 + x0 + c] = palette[square[r][c]];
    benchmark::DoNotOptimize(out.data());
  }
  SetPointerVisible(false);
  closegraph();
  FreeMemory();
}
BENCHMARK(BM_ComposeAndConvert)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
