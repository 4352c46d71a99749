// Benchmarks of the network core on every kernel path the processor has: training and recall
// steps, a whole sequence, a long batch run, a run with a report.
//
// The steps are measured on the largest network a data file allows (10 input units, 10 avalanche
// units, an 8 by 8 grid) on ten letters, which stays finite however long it trains; the largest
// network of all (a 10 by 10 grid on random patterns) overflows after about 1,440 sequences and is
// measured on its own, labelled so. The program pins itself to the processor it starts on and, unless
// told otherwise, repeats every benchmark five times, the benchmarks interleaved at random, and
// reports the minimum, median and maximum of the repetitions.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "files/fileio.h"
#include "kernels/wide_kernels.h"
#include "largest_network.h"
#include "network/avalanche.h"
#include "network/kernels.h"
#include "network/random.h"
#include "network/run.h"
#include "network/state.h"

namespace {

enum class Net { kSound, kOverflowing };

void Make(Net net) {
  if (net == Net::kSound) {
    SoundNetwork();
  } else {
    LargestNetwork();
  }
}

// With AVALANCHE_BENCH_FLUSH_SUBNORMALS set (x86-64 only), the steps run with subnormal operands
// and results taken as zeros: other bits, for measuring what subnormal values cost the processor.
class SubnormalsFlushed {
 public:
  SubnormalsFlushed() {
#if defined(__x86_64__)
    if (std::getenv("AVALANCHE_BENCH_FLUSH_SUBNORMALS") == nullptr) return;
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040u);  // flush to zero, denormals are zero
    set_ = true;
#endif
  }
  ~SubnormalsFlushed() {
#if defined(__x86_64__)
    if (set_) _mm_setcsr(saved_);
#endif
  }
  SubnormalsFlushed(const SubnormalsFlushed&) = delete;
  SubnormalsFlushed& operator=(const SubnormalsFlushed&) = delete;

 private:
  [[maybe_unused]] unsigned saved_ = 0;
  [[maybe_unused]] bool set_ = false;
};

// With AVALANCHE_BENCH_TRAINING_FORM set to plain or quiet, the wide kernels' training takes that
// form at every step (TrainingForm in kernels/wide_kernels.h) rather than the one they choose: the
// same bits, for measuring what each form costs.
void TakeTrainingForm() {
  const char* form = std::getenv("AVALANCHE_BENCH_TRAINING_FORM");
  if (form == nullptr) return;
  if (std::strcmp(form, "plain") == 0) trainingForm = TrainingForm::kPlain;
  if (std::strcmp(form, "quiet") == 0) trainingForm = TrainingForm::kQuiet;
}

// Steps as a run takes them. Training: `fresh` starts again from a new network every 990 steps (99
// sequences, the longest run the program asks for); otherwise the network is first trained for
// 100,000 steps, so that long-forgotten weights have decayed into the subnormal range. Recall (which
// changes no weight) follows 99 or 10,000 sequences of training.
void Steps(benchmark::State& state, Net net, bool training, bool fresh) {
  Make(net);
  const RunHooks hooks;
  if (!fresh) {
    RunSequences(10000, hooks);
  } else if (!training) {
    RunSequences(99, hooks);
  }
  if (net == Net::kSound && !NetworkFinite()) {
    state.SkipWithError("the network did not stay finite");
    return;
  }
  trainOn = training ? 1 : 0;
  int16_t p = 0;
  int32_t steps = 0;
  const SubnormalsFlushed flushed;
  // The steps trust the kernels' layouts of the weights as a run's do.
  TrustLayouts();
  StartSequence();
  for (auto _ : state) {
    KeepLayoutsTrusted();
    RunStep(p, hooks);
    if (++p == numPatterns) {
      p = 0;
      if (training && fresh && (steps += numPatterns) == 990) {
        steps = 0;
        Make(net);
      }
      StartSequence();
    }
    benchmark::DoNotOptimize(activity3[0]);
  }
  EndLayoutTrust();
  state.SetItemsProcessed(state.iterations());
}

void BM_TrainingStep(benchmark::State& state) { Steps(state, Net::kSound, true, true); }
void BM_TrainingStepAfterLongTraining(benchmark::State& state) { Steps(state, Net::kSound, true, false); }
void BM_RecallStep(benchmark::State& state) { Steps(state, Net::kSound, false, true); }
void BM_RecallStepAfterLongTraining(benchmark::State& state) { Steps(state, Net::kSound, false, false); }
// The 10 by 10 grid on random patterns: after long training its weights and activities are mostly
// infinite or NaN.
void BM_Overflowing10x10TrainingStep(benchmark::State& state) { Steps(state, Net::kOverflowing, true, true); }
void BM_Overflowing10x10TrainingStepAfterLongTraining(benchmark::State& state) {
  Steps(state, Net::kOverflowing, true, false);
}
void BM_Overflowing10x10RecallStepAfterLongTraining(benchmark::State& state) {
  Steps(state, Net::kOverflowing, false, false);
}

// The sound network as a data file.
std::string WriteLetters(const std::string& path) {
  std::ofstream out(path);
  out << "1 10 8 8 10\n";
  for (int j = 0; j < 10; ++j) out << inpats[j] << (j < 9 ? " " : "\n");
  for (int p = 0; p < 10; ++p) {
    for (int y = 0; y < 8; ++y) {
      out << "\n";
      for (int x = 0; x < 8; ++x) out << (kLetters[p][y] >> (7 - x) & 1) << (x < 7 ? " " : "");
    }
    out << "\n";
  }
  return path;
}

// A long batch run as the batch runner does it: 20,000 sequences of the ten letters, training, no
// report. Its time per step should stay within 1.2 times the steps' own.
void BM_LongBatchRun(benchmark::State& state) {
  SoundNetwork();
  const std::string data = WriteLetters("/tmp/avalanche-bench-" + std::to_string(::getpid()) + ".dat");
  BatchOptions options;
  options.data = data;
  options.newNet = true;
  options.seed = 1;
  options.sequences = 20000;
  options.quiet = true;
  options.skipRepeats = false;  // every step taken: the module's runs are held to it step for step
  for (auto _ : state) {
    ResetNetworkGlobals();
    if (RunBatch(options) != 0) state.SkipWithError("the batch run failed");
  }
  ::unlink(data.c_str());
  if (!NetworkFinite()) state.SkipWithError("the network did not stay finite");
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
  options.skipRepeats = false;  // every step taken: the module's runs are held to it step for step
  for (auto _ : state) {
    ResetNetworkGlobals();
    if (RunBatch(options) != 0) state.SkipWithError("the batch run failed");
    FreeMemory();
  }
  state.SetItemsProcessed(state.iterations() * 1000 * 9);
}

void BM_Sequence(benchmark::State& state) {
  SoundNetwork();
  const RunHooks hooks;
  for (auto _ : state) {
    RunSequences(1, hooks);
    benchmark::DoNotOptimize(weights2[0]);
  }
  state.SetItemsProcessed(state.iterations() * numPatterns);
}

// A run with a report open: every step appends its block and flushes it to the file.
void BM_SequenceWithReport(benchmark::State& state) {
  SoundNetwork();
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

// The parts of a training step, on the sound network after a little training (each call alone,
// so its latency counts as well as its work).
template <void (*Part)()>
void BM_Part(benchmark::State& state) {
  SoundNetwork();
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

// What subnormal arithmetic costs this processor by itself: 64 dependent multiplications (by 1) or
// additions (of +0) of a value that stays normal (0.5) or subnormal (3 times the smallest).
template <bool kMultiply>
void BM_Chain(benchmark::State& state) {
  const float start = state.range(0) ? 4.2e-45f : 0.5f;
  volatile float operand = kMultiply ? 1.0f : 0.0f;
  const float by = operand;
  float x = start;
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) {
      x = kMultiply ? x * by : x + by;
      benchmark::DoNotOptimize(x);
    }
  }
  state.SetItemsProcessed(state.iterations() * 64);
}

// What a subnormal value does to the multiplications after it: 256 dependent multiplications of
// normal values (by 1), then one product of `kind`: 0 two normal values, 1 a subnormal value in
// float, 2 the same in double lanes and converted back (the same bits), 3 the sum of the subnormal
// and a normal value. On some processors (AMD's Zen 5) a float product with a subnormal operand or
// result slows the plain multiplications after it for a long while; the others do not.
void BM_MultiplyAfterSubnormal(benchmark::State& state) {
  volatile float one = 1.0f, normal = 0.5f, operand = state.range(0) == 0 ? 0.5f : 4.2e-45f, factor = 0.75f;
  const float by = one, start = normal, w = operand, x = factor;
  const int kind = static_cast<int>(state.range(0));
  float sink = 0.0f;
  for (auto _ : state) {
    float chain = start;
    for (int i = 0; i < 256; ++i) chain *= by;
    float p;
    if (kind == 2) {
      double dw = w, dx = x;  // (kept apart, or the compiler makes it the float product again)
      benchmark::DoNotOptimize(dw);
      benchmark::DoNotOptimize(dx);
      p = static_cast<float>(dw * dx);
    } else if (kind == 3) {
      p = w + x;
    } else {
      p = w * x;
    }
    benchmark::DoNotOptimize(p);
    sink += chain;
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations() * 256);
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
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
    if (iterations > 0) b->Iterations(iterations)->Unit(benchmark::kMillisecond);
  }
}

// Pins the program to the processor it runs on, so that its repetitions are comparable.
void Pin() {
  const int cpu = ::sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (cpu >= 0) CPU_SET(cpu, &set);
  if (cpu < 0 || ::sched_setaffinity(0, sizeof set, &set) != 0) {
    std::printf("could not pin to a processor\n");
  } else {
    std::printf("pinned to processor %d\n", cpu);
  }
}

}  // namespace

int main(int argc, char** argv) {
  TakeTrainingForm();
  Register<BM_Part<doGridWeights>>("BM_Part<doGridWeights>");
  Register<BM_Part<doInputWeights>>("BM_Part<doInputWeights>");
  Register<BM_Part<doAvalancheActivity>>("BM_Part<doAvalancheActivity>");
  Register<BM_Part<doGridActivity>>("BM_Part<doGridActivity>");
  Register<BM_TrainingStep>("BM_TrainingStep");
  Register<BM_TrainingStepAfterLongTraining>("BM_TrainingStepAfterLongTraining");
  Register<BM_RecallStep>("BM_RecallStep");
  Register<BM_RecallStepAfterLongTraining>("BM_RecallStepAfterLongTraining");
  Register<BM_Overflowing10x10TrainingStep>("BM_Overflowing10x10TrainingStep");
  Register<BM_Overflowing10x10TrainingStepAfterLongTraining>("BM_Overflowing10x10TrainingStepAfterLongTraining");
  Register<BM_Overflowing10x10RecallStepAfterLongTraining>("BM_Overflowing10x10RecallStepAfterLongTraining");
  Register<BM_LongBatchRun>("BM_LongBatchRun", 1);
  benchmark::RegisterBenchmark("BM_LettersBatchRun", BM_LettersBatchRun)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_MultiplyChain", BM_Chain<true>)->ArgName("subnormal")->Arg(0)->Arg(1);
  benchmark::RegisterBenchmark("BM_AddChain", BM_Chain<false>)->ArgName("subnormal")->Arg(0)->Arg(1);
  benchmark::RegisterBenchmark("BM_MultiplyAfterSubnormal", BM_MultiplyAfterSubnormal)
      ->ArgName("kind")
      ->DenseRange(0, 3);
  Register<BM_Sequence>("BM_Sequence");
  Register<BM_SequenceWithReport>("BM_SequenceWithReport");
  // Five interleaved repetitions and their minimum, median and maximum, unless asked otherwise.
  std::vector<char*> args(argv, argv + argc);
  bool repetitions = false;
  for (int i = 1; i < argc; ++i) repetitions |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  char defaults[][64] = {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                         "--benchmark_report_aggregates_only=true"};
  if (!repetitions) {
    for (char* d : defaults) args.push_back(d);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  Pin();
  std::printf("kernel path chosen for this processor: %s\n", KernelPathName(ActiveKernelPath()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
