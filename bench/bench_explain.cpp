// What explaining a step costs: a step that keeps its inputs against one that does not (training
// and recall, on the sound network and the largest one, on the processor's own path), and finding
// the step that made the network and explaining one of its cells.
#include <benchmark/benchmark.h>

#include "largest_network.h"
#include "network/explain.h"
#include "network/kernels.h"
#include "network/run.h"

namespace {

void Steps(benchmark::State& state, bool largest, bool training, bool keep) {
  UseKernelPath(ChooseKernelPath(ThisProcessor()));
  if (largest) {
    LargestNetwork();
  } else {
    SoundNetwork();
  }
  // A little training first, so that the layers send to each other (the largest network then
  // stays finite).
  RunSequences(20, RunHooks{});
  trainOn = training ? 1 : 0;
  keepingSteps = keep ? 1 : 0;
  const RunHooks hooks;
  int16_t p = 0;
  TrustLayouts();
  StartSequence();
  for (auto _ : state) {
    KeepLayoutsTrusted();
    RunStep(p, hooks);
    if (++p == numPatterns) {
      p = 0;
      StartSequence();
    }
    benchmark::DoNotOptimize(activity3[0]);
  }
  EndLayoutTrust();
  keepingSteps = 0;
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(KernelPathName(ActiveKernelPath()));
}

void BM_SoundTrainingStep(benchmark::State& state) { Steps(state, false, true, state.range(0) != 0); }
void BM_SoundRecallStep(benchmark::State& state) { Steps(state, false, false, state.range(0) != 0); }
void BM_LargestTrainingStep(benchmark::State& state) { Steps(state, true, true, state.range(0) != 0); }
void BM_LargestRecallStep(benchmark::State& state) { Steps(state, true, false, state.range(0) != 0); }

// Finding the kept step that made the network (the step computed again and compared), then
// explaining an avalanche unit (the step computed again with its terms): what the page does when
// the pointer moves onto a cell.
void BM_ExplainAUnit(benchmark::State& state) {
  LargestNetwork();
  RunSequences(20, RunHooks{});
  keepingSteps = 1;
  RunSequences(1, RunHooks{});
  keepingSteps = 0;
  for (auto _ : state) {
    ExplainedStep step;
    Explanation e;
    if (!StepThatMadeTheGlobals(step) || !ExplainCell(step, ExplainedLayer::kAvalanche, 3, e))
      state.SkipWithError("no step to explain");
    benchmark::DoNotOptimize(e.value);
  }
}

}  // namespace

BENCHMARK(BM_SoundTrainingStep)->ArgName("kept")->Arg(0)->Arg(1);
BENCHMARK(BM_SoundRecallStep)->ArgName("kept")->Arg(0)->Arg(1);
BENCHMARK(BM_LargestTrainingStep)->ArgName("kept")->Arg(0)->Arg(1);
BENCHMARK(BM_LargestRecallStep)->ArgName("kept")->Arg(0)->Arg(1);
BENCHMARK(BM_ExplainAUnit)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
