// What an experiment's records cost: 1,000 sequences of letters.dat as the batch runner runs them,
// plain, with the trace, with the report, with the recall score. The whole command also starts a
// process (about 5 ms here); these figures are the run itself.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "batch/batch.h"
#include "network/state.h"

namespace {

enum Record { kPlain, kTrace, kReport, kRecall };

void BM_LettersRun(benchmark::State& state) {
  const std::string scratch = "/tmp/avalanche-bench-" + std::to_string(::getpid());
  BatchOptions options;
  options.data = AVALANCHE_EXAMPLES_DIR "/letters.dat";
  options.newNet = true;
  options.seed = 1;
  options.sequences = 1000;
  options.quiet = true;
  switch (state.range(0)) {
    case kTrace: options.trace = scratch + ".csv"; break;
    case kReport: options.report = scratch + ".rpt"; break;
    case kRecall: options.recall = true; break;
    default: break;
  }
  for (auto _ : state) {
    ResetNetworkGlobals();
    if (!options.report.empty()) std::remove(options.report.c_str());
    if (RunBatch(options) != 0) state.SkipWithError("the batch run failed");
  }
  std::remove((scratch + ".csv").c_str());
  std::remove((scratch + ".rpt").c_str());
  state.SetItemsProcessed(state.iterations() * 9000);
  static const char* const kNames[] = {"plain", "trace", "report", "recall"};
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_LettersRun)->Arg(kPlain)->Arg(kTrace)->Arg(kReport)->Arg(kRecall)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
