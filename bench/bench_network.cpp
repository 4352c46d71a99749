// Benchmarks of the network core on every kernel path the processor has: training and recall
// steps, a whole sequence, a long batch run, a run with a report.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "batch/batch.h"
#include "files/fileio.h"
#include "largest_network.h"
#include "network/avalanche.h"
#include "network/kernels.h"
#include "network/random.h"
#include "network/run.h"
#include "network/state.h"

namespace {

// Steps as a run takes them. Training: `fresh` starts again from a new network every 990 steps (99
// sequences, the longest run the program asks for); otherwise the network is first trained for
// 100000 steps, so that long-forgotten weights have decayed into the subnormal range. Recall (which
// changes no weight) follows 99 or 10000 sequences of training.
void Steps(benchmark::State& state, bool training, bool fresh, int16_t gridSide = 10) {
  BenchNetwork(gridSide);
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
        BenchNetwork(gridSide);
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
// The network of the long batch run below (a data file's grid is at most 8 by 8).
void BM_TrainingStep8x8AfterLongTraining(benchmark::State& state) { Steps(state, true, false, 8); }

// A long batch run as the batch runner does it: 20,000 sequences of 10 patterns, 10 input units,
// 10 avalanche units, an 8 by 8 grid, training, no report. Its time per step should stay within
// 1.2 times the steps' own.
void BM_LongBatchRun(benchmark::State& state) {
  const std::string data = "/tmp/avalanche-bench-" + std::to_string(::getpid()) + ".dat";
  {
    std::ofstream out(data);
    out << "1 10 8 8 10\n";
    for (int j = 0; j < 10; ++j) out << (j % 2 ? "1 " : "0.5 ");
    SeedRandom(1);
    for (int k = 0; k < 640; ++k) out << (k % 8 ? " " : "\n") << NextRandom() % 2;
    out << "\n";
  }
  BatchOptions options;
  options.data = data;
  options.newNet = true;
  options.seed = 1;
  options.sequences = 20000;
  options.quiet = true;
  for (auto _ : state) {
    ResetNetworkGlobals();
    if (RunBatch(options) != 0) state.SkipWithError("the batch run failed");
  }
  ::unlink(data.c_str());
  state.SetItemsProcessed(state.iterations() * 20000 * 10);
}

// The long run of letters.dat as the batch runner does it (a new network of 10 avalanche units,
// seed 1, 1000 sequences, no report), from reading the data to the summary: what the Python
// module's run is measured against (bench/bench_python.py).
void BM_LettersBatchRun(benchmark::State& state) {
  BatchOptions options;
  options.data = AVALANCHE_EXAMPLES "/letters.dat";
  options.newNet = true;
  options.seed = 1;
  options.sequences = 1000;
  options.quiet = true;
  for (auto _ : state) {
    ResetNetworkGlobals();
    if (RunBatch(options) != 0) state.SkipWithError("the batch run failed");
    FreeMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1000 * 9);
}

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
  RunHooks hooks;
  hooks.step = ReportStep;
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

// Each benchmark once for every kernel path the processor can run, named after the path.
template <void (*Body)(benchmark::State&)>
void Register(const char* name, int64_t iterations = 0) {
  for (KernelPath path : kKernelPaths) {
    if (!KernelPathAvailable(path)) continue;
    auto* b = benchmark::RegisterBenchmark((std::string(name) + "/" + KernelPathName(path)).c_str(),
                                           [path](benchmark::State& state) {
                                             UseKernelPath(path);
                                             Body(state);
                                           });
    if (iterations > 0) b->Iterations(iterations)->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register<BM_Part<doGridWeights>>("BM_Part<doGridWeights>");
  Register<BM_Part<doInputWeights>>("BM_Part<doInputWeights>");
  Register<BM_Part<doAvalancheActivity>>("BM_Part<doAvalancheActivity>");
  Register<BM_Part<doGridActivity>>("BM_Part<doGridActivity>");
  Register<BM_TrainingStep>("BM_TrainingStep");
  Register<BM_TrainingStepAfterLongTraining>("BM_TrainingStepAfterLongTraining");
  Register<BM_RecallStep>("BM_RecallStep");
  Register<BM_RecallStepAfterLongTraining>("BM_RecallStepAfterLongTraining");
  Register<BM_TrainingStep8x8AfterLongTraining>("BM_TrainingStep8x8AfterLongTraining");
  Register<BM_LongBatchRun>("BM_LongBatchRun", 1);
  benchmark::RegisterBenchmark("BM_LettersBatchRun", BM_LettersBatchRun)->Unit(benchmark::kMillisecond);
  Register<BM_Sequence>("BM_Sequence");
  Register<BM_SequenceWithReport>("BM_SequenceWithReport");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("kernel path chosen for this processor: %s\n", KernelPathName(ActiveKernelPath()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
