// What an experiment's records cost: 1,000 sequences of letters.dat as the batch runner runs them,
// plain, with the trace, with the report, with the recall score, with the learning curve (a recall
// after every sequence); and the recall after every sequence that the page's plot takes (its errors
// and chain alone). The whole command also starts a process (about 5 ms here); these figures are
// the run itself.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "batch/batch.h"
#include "network/recall.h"
#include "network/run.h"
#include "network/state.h"

namespace {

enum Record { kPlain, kTrace, kReport, kRecall, kCurve };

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
    case kCurve: options.curve = scratch + ".curve.csv"; break;
    default: break;
  }
  for (auto _ : state) {
    ResetNetworkGlobals();
    if (!options.report.empty()) std::remove(options.report.c_str());
    if (RunBatch(options) != 0) state.SkipWithError("the batch run failed");
  }
  std::remove((scratch + ".csv").c_str());
  std::remove((scratch + ".rpt").c_str());
  std::remove((scratch + ".curve.csv").c_str());
  state.SetItemsProcessed(state.iterations() * 9000);
  static const char* const kNames[] = {"plain", "trace", "report", "recall", "curve"};
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_LettersRun)
    ->Arg(kPlain)
    ->Arg(kTrace)
    ->Arg(kReport)
    ->Arg(kRecall)
    ->Arg(kCurve)
    ->Unit(benchmark::kMillisecond);

// 1,000 sequences of letters.dat trained, with (1) or without (0) the page's recall after each.
void BM_RecallAfterEachSequence(benchmark::State& state) {
  BatchOptions options;
  options.data = AVALANCHE_EXAMPLES_DIR "/letters.dat";
  options.newNet = true;
  options.seed = 1;
  options.sequences = 1;
  options.quiet = true;
  ResetNetworkGlobals();
  if (RunBatch(options) != 0) state.SkipWithError("the batch run failed");
  static RecallScore score;
  RunHooks hooks;
  if (state.range(0)) {
    hooks.sequenceDone = [](int32_t, int32_t, void*) { ScoreRecall(score, RecallDetail::kErrorsAndChain); };
  }
  for (auto _ : state) RunSequences(1000, hooks);
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetLabel(state.range(0) ? "sequences, each recalled" : "sequences");
}
BENCHMARK(BM_RecallAfterEachSequence)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
