// Benchmarks of the program on the headless screen: start-up to the title screen, and a run of 99
// sequences of the largest network from the Start command's prompt to its end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "app/rundriver.h"
#include "app/startup.h"
#include "display/display.h"
#include "largest_network.h"
#include "network/state.h"
#include "platform/ems.h"
#include "platform/headless.h"
#include "toolkit/toolkit.h"

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point started, titled;
bool atTitle = false;

void Type(char c) {
  HeadlessKeyDown(0x10, 0, static_cast<uint8_t>(c));
  const char text[2] = {c, 0};
  HeadlessText(text);
  HeadlessKeyUp(0x10, 0, static_cast<uint8_t>(c));
}

// The first wait is the title's: its time is taken, then the program is quit by the keyboard.
void TitleThenQuit(const char*) {
  if (!atTitle) {
    titled = Clock::now();
    atTitle = true;
    HeadlessKey(0x39, 0, ' ');
    HeadlessText(" ");
    Type('f');
    Type('q');
    HeadlessKey(0x1C);
  }
}

void StartUpToTitle(benchmark::State& state) {
  setenv("AVALANCHE_VIDEO", "vga", 1);
  for (auto _ : state) {
    HeadlessReset();
    EmsConfigure(true, kEmsDefaultPages);
    ResetToolkitSettings();
    ResetNetworkGlobals();
    HeadlessOnStuck(TitleThenQuit);
    atTitle = false;
    started = Clock::now();
    AvalancheMain(0, nullptr);
    state.SetIterationTime(std::chrono::duration<double>(titled - started).count());
  }
}
BENCHMARK(StartUpToTitle)->UseManualTime()->Unit(benchmark::kMillisecond);

// The sequence prompt answered 99, then the run in update mode 3: refreshed once, at its end.
void AnswerSequences(const char*) {
  Type('9');
  Type('9');
  HeadlessKey(0x1C);
}

void Run99Largest(benchmark::State& state) {
  setenv("AVALANCHE_VIDEO", "vga", 1);
  HeadlessReset();
  EmsConfigure(true, kEmsDefaultPages);
  ResetToolkitSettings();
  GM_init(0, nullptr);
  screenLeft = 0, screenTop = 20, screenRight = 639, screenBottom = 479;
  HeadlessOnStuck(AnswerSequences);
  for (auto _ : state) {
    state.PauseTiming();
    LargestNetwork();
    runMode = 1;
    updateMode = 3;
    doUpdateFlag = 0;
    state.ResumeTiming();
    DoAvalanche();
  }
  GM_close();
}
BENCHMARK(Run99Largest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
