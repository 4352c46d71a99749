// Benchmarks of the file chooser on a directory of 500 matching names: the whole dialog opened
// and closed, and its listing, sort and drawing alone, on the headless screen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "toolkit_screen.h"

namespace {

// A scratch directory of n names matching "*.net" (and a few that do not), in mixed case so that
// the sort has work to do, made the working directory while it lives.
class Directory {
 public:
  explicit Directory(int n) {
    home_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("bench-chooser-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    char name[32];
    for (int i = 0; i < n; ++i) {
      std::snprintf(name, sizeof name, i % 2 ? "Net%03d.net" : "net%03d.NET", (i * 7919) % n);
      std::ofstream(name) << "x";
    }
    for (int i = 0; i < 20; ++i) std::ofstream("data" + std::to_string(i) + ".dat") << "x";
  }
  ~Directory() {
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path home_, dir_;
};

// The chooser from its call to its return: listing, sorting, drawing, one Esc, the screen put back.
void BM_ChooseFileOpenAndEsc(benchmark::State& state) {
  Directory dir(static_cast<int>(state.range(0)));
  StartToolkit(true);
  InitScrollColors(0);
  char name[80];
  int16_t status = 0;
  for (auto _ : state) {
    HeadlessKey(kScanEsc);
    ChooseFile("Select network file:", "*.net", name, status);
    benchmark::DoNotOptimize(status);
  }
  GM_close();
}
BENCHMARK(BM_ChooseFileOpenAndEsc)->Arg(9)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ListFiveHundred(benchmark::State& state) {
  Directory dir(500);
  StartToolkit(true);
  InitScrollColors(0);
  for (auto _ : state) {
    TextList list{};
    int16_t status = 0;
    FileListToT("*.net", list, status);
    benchmark::DoNotOptimize(list.count);
    ForgetListedFiles(list);
    DisposeTextItems(list);
  }
  GM_close();
}
BENCHMARK(BM_ListFiveHundred)->Unit(benchmark::kMillisecond);

void BM_SortFiveHundredByName(benchmark::State& state) {
  Directory dir(500);
  StartToolkit(true);
  InitScrollColors(0);
  TextList list{};
  int16_t status = 0;
  FileListToT("*.net", list, status);
  for (auto _ : state) {
    state.PauseTiming();
    // Back to the order of the listing, so that every sort starts from the same place.
    SortTrec(list, 0);
    state.ResumeTiming();
    SortTrec(list, 1);
  }
  ForgetListedFiles(list);
  DisposeTextItems(list);
  GM_close();
}
BENCHMARK(BM_SortFiveHundredByName)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
