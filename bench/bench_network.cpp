// Benchmarks of the network core: training and recall steps, a whole sequence, a run with a report.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "files/fileio.h"
#include "largest_network.h"
#include "network/avalanche.h"
#include "network/random.h"
#include "network/run.h"
#include "network/state.h"

namespace {

// Steps as a run takes them. Training: `fresh` starts again from a new network every 990 steps (99
// sequences, the longest run the program asks for); otherwise the network is first trained for
// 100000 steps, so that long-forgotten weights have decayed into the subnormal range. Recall (which
// changes no weight) follows 99 or 10000 sequences of training.
void Steps(benchmark::State& state, bool training, bool fresh) {
  LargestNetwork();
  const RunHooks hooks;
  if (!fresh) {
    RunSequences(10000, hooks);
  } else if (!training) {
    RunSequences(99, hooks);
  }
  trainOn = training ? 1 : 0;
  int16_t p = 0;
  int32_t steps = 0;
  StartSequence();
  for (auto _ : state) {
    RunStep(p, hooks);
    if (++p == numPatterns) {
      p = 0;
      if (training && fresh && (steps += numPatterns) == 990) {
        steps = 0;
        LargestNetwork();
      }
      StartSequence();
    }
    benchmark::DoNotOptimize(activity3[0]);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TrainingStep(benchmark::State& state) { Steps(state, true, true); }
void BM_TrainingStepAfterLongTraining(benchmark::State& state) { Steps(state, true, false); }
void BM_RecallStep(benchmark::State& state) { Steps(state, false, true); }
void BM_RecallStepAfterLongTraining(benchmark::State& state) { Steps(state, false, false); }

void BM_Sequence(benchmark::State& state) {
  LargestNetwork();
  const RunHooks hooks;
  for (auto _ : state) {
    RunSequences(1, hooks);
    benchmark::DoNotOptimize(weights2[0]);
  }
  state.SetItemsProcessed(state.iterations() * numPatterns);
}

// A run with a report open: every step appends its block and flushes it to the file.
void BM_SequenceWithReport(benchmark::State& state) {
  LargestNetwork();
  const std::string path = "/tmp/avalanche-bench-" + std::to_string(::getpid()) + ".rpt";
  std::snprintf(reportFile, sizeof reportFile, "%s", path.c_str());
  if (OpenFile(4) != 0) {
    state.SkipWithError("cannot open the report");
    return;
  }
  const RunHooks hooks;
  int64_t sequences = 0;
  for (auto _ : state) {
    RunSequences(1, hooks);
    if (++sequences % 1000 == 0) {
      if (::ftruncate(::fileno(reportStream), 0) != 0) state.SkipWithError("cannot truncate");
    }
  }
  CloseReport();
  ::unlink(path.c_str());
  state.SetItemsProcessed(state.iterations() * numPatterns);
}

// The parts of a training step, on a freshly trained network.
template <void (*Part)()>
void BM_Part(benchmark::State& state) {
  LargestNetwork();
  RunSequences(20, RunHooks{});
  float saved[1000];
  std::memcpy(saved, weights2, sizeof saved);
  float savedInput[100];
  std::memcpy(savedInput, weights1, sizeof savedInput);
  int64_t calls = 0;
  for (auto _ : state) {
    Part();
    if (++calls % 64 == 0) {  // keep the weights from decaying away
      std::memcpy(weights2, saved, sizeof saved);
      std::memcpy(weights1, savedInput, sizeof savedInput);
    }
    benchmark::DoNotOptimize(weights2[0]);
  }
}

}  // namespace

BENCHMARK(BM_Part<doGridWeights>);
BENCHMARK(BM_Part<doInputWeights>);
BENCHMARK(BM_Part<doAvalancheActivity>);
BENCHMARK(BM_Part<doGridActivity>);
BENCHMARK(BM_TrainingStep);
BENCHMARK(BM_TrainingStepAfterLongTraining);
BENCHMARK(BM_RecallStep);
BENCHMARK(BM_RecallStepAfterLongTraining);
BENCHMARK(BM_Sequence);
BENCHMARK(BM_SequenceWithReport);
BENCHMARK_MAIN();
