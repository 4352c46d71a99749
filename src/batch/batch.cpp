// The batch runner: the program's network, files and run loop driven from the command line.
#include "batch/batch.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "batch/curve.h"
#include "display/snapshot.h"
#include "files/fileio.h"
#include "files/safe_write.h"
#include "files/shortest.h"
#include "network/avalanche.h"
#include "network/experiment.h"
#include "network/message.h"
#include "network/random.h"
#include "network/recall.h"
#include "network/run.h"
#include "network/state.h"
#include "run/outputs.h"

const char* const kBatchUsageText =
    "usage: avalanche-batch --data FILE (--net FILE | --new [--mid N]) [--seed N] [--sequences N]\n"
    "                       [--mode continuous|decay|pass] [--no-train] [--noise LEVEL]\n"
    "                       [--aval-activity V] [--aval-threshold V] [--aval-forgetting V] [--aval-learning V]\n"
    "                       [--out-activity V] [--out-threshold V] [--out-forgetting V] [--out-learning V]\n"
    "                       [--report FILE] [--save FILE] [--png FILE] [--trace FILE] [--recall]\n"
    "                       [--curve FILE [--curve-every N]] [--stop-on-runaway] [--manifest FILE] [--quiet]\n"
    "                       [--no-skip-repeats]\n";

const char* const kBatchHelpText =
    "Runs the avalanche network without a screen, for scripted and reproducible experiments.\n"
    "\n"
    "  --data FILE          the training sequence (.dat) to present\n"
    "  --net FILE           start from a saved network (.net); its sizes must match the data\n"
    "  --new                start from a new random network sized by the data file\n"
    "  --mid N              avalanche units of the new network, 1..10 (default 10)\n"
    "  --seed N             seed of the random generator, 0..65535 (default: the time of day)\n"
    "  --sequences N        how many times the sequence is presented (default 1)\n"
    "  --mode M             continuous (default), decay (decay all activity) or pass (one pass)\n"
    "  --no-train           recall only: the weights stay as they are\n"
    "  --noise LEVEL        add uniform noise of this level (0 <= LEVEL < 1) to the patterns\n"
    "  --aval-activity V, --aval-threshold V, --aval-forgetting V, --aval-learning V\n"
    "  --out-activity V, --out-threshold V, --out-forgetting V, --out-learning V\n"
    "                       the layer parameters (0 <= V < 1); they override the loaded ones\n"
    "  --report FILE        append a report block for every step to FILE\n"
    "  --save FILE          save the network to FILE after the run\n"
    "  --png FILE           draw the display after the run into FILE\n"
    "  --trace FILE         write every step's values to FILE (CSV, replaced; lossless float32)\n"
    "  --recall             after the run, score one sequence of recall on a copy of the network\n"
    "                       (training off); the run's network is not changed (see below)\n"
    "  --curve FILE         the learning curve: after every N-th sequence and after the last, one\n"
    "                       such recall on a copy, a line of FILE each (CSV, replaced):\n"
    "                       sequence,recall_error,recall_error_cued,identified,chain_broken_at\n"
    "                       (chain_broken_at empty: intact); the run's other outputs are unchanged\n"
    "  --curve-every N      N for --curve (default 1)\n"
    "  --stop-on-runaway    end the run after the sequence in which the network ran away (below)\n"
    "  --manifest FILE      write what the run was and gave to FILE (JSON): version, options,\n"
    "                       seed, parameters, summary, every file's size and SHA-256, outcome\n"
    "                       (a byte of a name that is not UTF-8 is written as the escape \\udcNN)\n"
    "  --quiet              print nothing on success\n"
    "  --no-skip-repeats    step every sequence, even once the network repeats itself exactly (below)\n"
    "  --version            print the version and the commit of the build, then exit\n"
    "\n"
    "The summary names the seed; the same seed and options give the same bits.\n"
    "\n"
    "The recall: the grid is driven by the winner of the step before, so step 0 of a sequence, which\n"
    "has none, is never cued. Each step p (from 0) of the L steps is scored against the stored pattern\n"
    "p: its error is the mean over the grid's cells of |grid - pattern p|; its nearest pattern is the\n"
    "stored one of the least such mean (the first on a tie, a nan mean the farthest), and it is\n"
    "identified when its error is a number and no stored pattern is nearer than its own (a repeated\n"
    "pattern counts). --recall prints after \"seed:\"\n"
    "  recall error: R            the mean of the steps' errors, step 0 included\n"
    "  recall error cued: C       the mean over the cued steps 1..L-1 (nan for one pattern)\n"
    "  recall errors: e0 e1 ...   every step's error\n"
    "  recall winners: w0 w1 ...  the recall's winners (units from 0)\n"
    "  run winners: t0 t1 ...     the winners of the run's last sequence (-1: none)\n"
    "  recall chain: intact       or \"broken at step K\": the first step whose two winners differ\n"
    "  recall identified: I of M  the identified steps among the M = L-1 cued ones\n"
    "(numbers in the shortest text that reads back to the same double). The network runs away when a\n"
    "weight or an activity goes above 1e6 in magnitude or is not finite: standard error then names\n"
    "the array of the largest magnitude, and the summary says \"runaway at sequence: N\"; the run goes\n"
    "on to its end, unless --stop-on-runaway ends it there (exit status 0).\n"
    "\n"
    "Without noise, a report, a trace or a curve, a run whose network, after a sequence, is bit for\n"
    "bit what it was 1 to 4 sequences before repeats that cycle to its end: the rest of the cycles is\n"
    "then skipped, and every output is the same as the whole run's (the manifest's\n"
    "\"repeats_skipped_from\" says where). --no-skip-repeats steps them all, for measuring.\n"
    "\n"
    "Ctrl-C stops the run after the current step; the report, the save and the summary still follow,\n"
    "and the summary's last line says \"interrupted at sequence N\".\n"
    "A report block that cannot be written (a full disk) stops the run at that step: nothing is saved.\n"
    "No two of --data, --net, --report, --save, --png, --trace, --curve and --manifest may name one\n"
    "file, but --save may name the --net file. --save replaces only a regular file, once the new one\n"
    "is whole.\n"
    "Exit status: 0 done, 1 a file could not be used (the message says why), 2 a bad option, 128 + the\n"
    "signal for a run that Ctrl-C (130) or a termination signal (143) stopped.\n"
    "\n"
    "avalanche-batch --runs FILE --results FILE carries out a sweep's chunk of runs instead, one run a\n"
    "line of FILE (see avalanche-sweep and the README).\n"
    "avalanche-batch --make-data FILE ... writes a data file of random patterns instead (see\n"
    "avalanche-batch --make-data --help).\n";

namespace {

constexpr const char* kParameterOptions[8] = {"--aval-activity",  "--aval-threshold", "--aval-forgetting",
                                              "--aval-learning",  "--out-activity",   "--out-threshold",
                                              "--out-forgetting", "--out-learning"};

bool Usage(const char* why, const char* what = nullptr) {
  std::fprintf(stderr, "avalanche-batch: %s%s%s\n%s", why, what ? " " : "", what ? what : "", kBatchUsageText);
  return false;
}

// A whole number as the help writes it: decimal digits only, no sign and no spaces.
bool ParseWhole(const char* text, long low, long high, long& value) {
  if (!*text) return false;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  errno = 0;
  const long v = std::strtol(text, nullptr, 10);
  if (errno != 0 || v < low || v > high) return false;
  value = v;
  return true;
}

// A value as the parameter menus accept it: 0 <= V < 1, stored in single precision. A zero may be
// written with a minus ("-0", as the sweep writes a -0.0 of its file): it is the value 0.
bool ParseUnit(const char* text, float& value) {
  const bool minus = *text == '-';
  if (!PlainDecimal(text + minus)) return false;
  errno = 0;
  const double v = std::strtod(text + minus, nullptr);
  if (errno != 0 || (minus && v != 0.0)) return false;
  const float f = static_cast<float>(v);
  if (!(f >= 0.0f && f < 1.0f)) return false;
  value = f;
  return true;
}

// A file name must fit the program's 80-character name buffers whole.
bool ParseName(const char* option, const char* text, std::string& name) {
  if (!*text) return Usage("empty file name for", option);
  if (std::strlen(text) >= static_cast<size_t>(kFileNameSize))
    return Usage("file name longer than 79 characters for", option);
  name = text;
  return true;
}

volatile std::sig_atomic_t interrupted = 0;  // the signal caught, or 0

void OnInterrupt(int signal) { interrupted = signal; }

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A progress line on a terminal, for runs that last longer than about a second.
struct Progress {
  bool enabled = false;
  double start = 0.0;
  double last = 0.0;
  bool shown = false;
};
Progress progress;

void ShowProgress(int32_t done, int32_t total, void*) {
  if (!progress.enabled) return;
  const double now = Now();
  if (now - progress.start < 1.0 || now - progress.last < 0.2) return;
  progress.last = now;
  progress.shown = true;
  std::fprintf(stderr, "\r sequence %ld of %ld", static_cast<long>(done), static_cast<long>(total));
  std::fflush(stderr);
}

void EndProgress() {
  if (!progress.shown) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
}

void CopyName(char* buffer, const std::string& name) { std::snprintf(buffer, kFileNameSize, "%s", name.c_str()); }

// Every message goes to standard error; the last one of a failing run is kept for its manifest.
std::string* failureMessage = nullptr;

void ToStandardError(const char* a, const char* b, const char* c, void*) {
  const std::string line = std::string(a ? a : "") + (b ? b : "") + (c ? c : "");
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  if (failureMessage) *failureMessage = line;
}

// What the run's hooks keep between steps: the outputs' (run/outputs.h), and the batch runner's own.
struct RunRecord {
  RunOutputs outputs;
  int32_t curveEvery = 0;  // a recall after every so many sequences for the curve; 0: no curve
  int32_t stoppedIn = 0;   // the sequence in progress when Ctrl-C stopped the run, or 0
  int stopSignal = 0;      // the signal that stopped it
  RecallScore recall;
};

// Ctrl-C acts as a Yes to the stop box: the run ends after the current step.
void CheckInterrupt(void* context) {
  RunRecord& record = *static_cast<RunRecord*>(context);
  if (!interrupted) return;
  stopFlag = 1;
  if (record.stoppedIn) return;
  record.stoppedIn = record.outputs.sequence;
  record.stopSignal = interrupted;
}

// The moment of the report block: the report, then the trace's line.
void Step(int16_t p, void* context) { StepOutputs(p, &static_cast<RunRecord*>(context)->outputs); }

void SequenceDone(int32_t done, int32_t total, void* context) {
  RunRecord& record = *static_cast<RunRecord*>(context);
  const int found = WatchSequence(record.outputs, done, total);
  if (found & kOverflowFound) {
    std::fprintf(stderr, "avalanche-batch: the weights overflowed (a weight became infinite or NaN) at sequence %ld\n",
                 static_cast<long>(done));
  }
  if (found & kRunawayFound) std::fprintf(stderr, "avalanche-batch: %s\n", RunawayMessage(done).c_str());
  // After every N-th sequence and after the last (one that ends the run early too).
  if (record.curveEvery && !record.outputs.failed && (done % record.curveEvery == 0 || done == total || stopFlag)) {
    ScoreRecall(record.recall);
    if (AddCurveLine(done, record.recall) != 0) {
      record.outputs.failed = true;
      stopFlag = 1;
    }
  }
  ShowProgress(done, total, nullptr);
}

std::string Shortest(double value) {
  char text[32];
  return std::string(text, FormatShortest(value, text));
}

// The summary's lines of the recall.
std::string RecallLines(const RecallScore& r) {
  std::string errors, winners, runWinners;
  for (int p = 0; p < r.steps; ++p) {
    errors += ' ' + Shortest(r.errors[p]);
    winners += ' ' + std::to_string(r.winners[p]);
    runWinners += ' ' + std::to_string(r.runWinners[p]);
  }
  const std::string chain = r.chainBrokenAt < 0 ? "intact" : "broken at step " + std::to_string(r.chainBrokenAt);
  return "recall error: " + Shortest(r.error) + "\nrecall error cued: " + Shortest(r.errorCued) +
         "\nrecall errors:" + errors + "\nrecall winners:" + winners + "\nrun winners:" + runWinners +
         "\nrecall chain: " + chain + "\nrecall identified: " + std::to_string(r.identified) + " of " +
         std::to_string(r.steps - 1) + "\n";
}

void RecomputeSizes() {
  inSize = static_cast<int16_t>(x_in * y_in);
  midSize = static_cast<int16_t>(x_mid * y_mid);
  outSize = static_cast<int16_t>(x_out * y_out);
}

// No output may name the same file as another output or an input, since one would replace the
// other; an input may share its file with the one output it names.
bool DistinctFiles(const BatchOptions& o) {
  const NamedRunFile files[] = {
      {"--data", &o.data, false},    {"--net", &o.net, false, "--save"},  // going on training a network
      {"--report", &o.report, true}, {"--save", &o.save, true},          {"--png", &o.png, true},
      {"--trace", &o.trace, true},   {"--curve", &o.curve, true},        {"--manifest", &o.manifest, true},
  };
  const NamedRunFile *a, *b;
  if (!TwoNameOneFile(files, static_cast<int>(std::size(files)), a, b)) return true;
  const std::string why = std::string(a->label) + " and " + b->label + " name the same file";
  return Usage(why.c_str(), b->name->c_str());
}

}  // namespace

bool PlainDecimal(const char* c) {
  int digits = 0;
  for (; *c >= '0' && *c <= '9'; ++c) ++digits;
  if (*c == '.') {
    for (++c; *c >= '0' && *c <= '9'; ++c) ++digits;
  }
  if (digits == 0) return false;
  if (*c == 'e' || *c == 'E') {
    ++c;
    if (*c == '+' || *c == '-') ++c;
    if (*c < '0' || *c > '9') return false;
    while (*c >= '0' && *c <= '9') ++c;
  }
  return *c == '\0';
}

bool ParseBatchOptions(int argc, char** argv, BatchOptions& o) {
  bool midGiven = false;
  o.arguments.assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const auto value = [&](const char*& out) {
      if (i + 1 >= argc) return Usage("missing value for", arg);
      out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    long n = 0;
    if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
      o.help = true;
    } else if (!std::strcmp(arg, "--data")) {
      if (!value(v) || !ParseName(arg, v, o.data)) return false;
    } else if (!std::strcmp(arg, "--net")) {
      if (!value(v) || !ParseName(arg, v, o.net)) return false;
    } else if (!std::strcmp(arg, "--new")) {
      o.newNet = true;
    } else if (!std::strcmp(arg, "--mid")) {
      if (!value(v)) return false;
      if (!ParseWhole(v, 1, kMaxMidUnits, n)) return Usage("--mid takes a whole number from 1 to 10, not", v);
      o.mid = static_cast<int16_t>(n);
      midGiven = true;
    } else if (!std::strcmp(arg, "--seed")) {
      if (!value(v)) return false;
      if (!ParseWhole(v, 0, 65535, n)) return Usage("--seed takes a whole number from 0 to 65535, not", v);
      o.seed = static_cast<uint16_t>(n);
    } else if (!std::strcmp(arg, "--sequences")) {
      if (!value(v)) return false;
      if (!ParseWhole(v, 1, INT32_MAX, n)) return Usage("--sequences takes a positive whole number, not", v);
      o.sequences = static_cast<int32_t>(n);
    } else if (!std::strcmp(arg, "--mode")) {
      if (!value(v)) return false;
      if (!std::strcmp(v, "continuous")) o.mode = 1;
      else if (!std::strcmp(v, "decay")) o.mode = 2;
      else if (!std::strcmp(v, "pass")) o.mode = 3;
      else return Usage("--mode takes continuous, decay or pass, not", v);
    } else if (!std::strcmp(arg, "--no-train")) {
      o.noTrain = true;
    } else if (!std::strcmp(arg, "--noise")) {
      float f;
      if (!value(v)) return false;
      if (!ParseUnit(v, f)) return Usage("--noise takes a value with 0 <= LEVEL < 1, not", v);
      o.noise = f;
    } else if (!std::strcmp(arg, "--report")) {
      if (!value(v) || !ParseName(arg, v, o.report)) return false;
    } else if (!std::strcmp(arg, "--save")) {
      if (!value(v) || !ParseName(arg, v, o.save)) return false;
    } else if (!std::strcmp(arg, "--png")) {
      if (!value(v)) return false;
      if (!*v) return Usage("empty file name for", arg);
      o.png = v;
    } else if (!std::strcmp(arg, "--trace")) {
      if (!value(v)) return false;
      if (!*v) return Usage("empty file name for", arg);
      o.trace = v;
    } else if (!std::strcmp(arg, "--manifest")) {
      if (!value(v)) return false;
      if (!*v) return Usage("empty file name for", arg);
      o.manifest = v;
    } else if (!std::strcmp(arg, "--curve")) {
      if (!value(v)) return false;
      if (!*v) return Usage("empty file name for", arg);
      o.curve = v;
    } else if (!std::strcmp(arg, "--curve-every")) {
      if (!value(v)) return false;
      if (!ParseWhole(v, 1, INT32_MAX, n)) return Usage("--curve-every takes a positive whole number, not", v);
      o.curveEvery = static_cast<int32_t>(n);
      o.curveEveryGiven = true;
    } else if (!std::strcmp(arg, "--stop-on-runaway")) {
      o.stopOnRunaway = true;
    } else if (!std::strcmp(arg, "--recall")) {
      o.recall = true;
    } else if (!std::strcmp(arg, "--quiet")) {
      o.quiet = true;
    } else if (!std::strcmp(arg, "--no-skip-repeats")) {
      o.skipRepeats = false;
    } else {
      int which = -1;
      for (int k = 0; k < 8; ++k) {
        if (!std::strcmp(arg, kParameterOptions[k])) which = k;
      }
      if (which < 0) return Usage("unknown option", arg);
      float f;
      if (!value(v)) return false;
      if (!ParseUnit(v, f)) {
        std::string why = std::string(arg) + " takes a value with 0 <= V < 1, not";
        return Usage(why.c_str(), v);
      }
      o.parameters[which] = f;
    }
  }
  if (o.help) return true;
  if (o.data.empty()) return Usage("--data FILE is required");
  if (o.newNet == !o.net.empty()) return Usage("exactly one of --net FILE and --new is required");
  if (midGiven && !o.newNet) return Usage("--mid goes with --new");
  if (o.curveEveryGiven && o.curve.empty()) return Usage("--curve-every goes with --curve");
  return DistinctFiles(o);
}

int RunBatch(const BatchOptions& o) {
  BatchResult result;
  return RunBatch(o, result);
}

int RunBatch(const BatchOptions& o, BatchResult& result) {
  result = BatchResult{};
  interrupted = 0;  // a run of a chunk's worker hears only the signals that come while it runs
  failureMessage = &result.failure;
  SetMessageSink(ToStandardError);  // every message a line on standard error
  const auto fail = [&]() {
    AbandonRunOutputs();
    if (CurveOpen()) AbandonCurve();
    failureMessage = nullptr;
    return result.status = kBatchFailure;
  };
  if (!GetMemory()) return fail();

  result.seed = o.seed ? *o.seed : static_cast<uint16_t>(std::time(nullptr) & 0xFFFF);
  result.seeded = true;
  SeedRandom(result.seed);

  if (!o.net.empty()) {
    CopyName(netFile, o.net);
    if (OpenFile(1) != 0 || ReadNetFile() != 0) return fail();
    netDefined = 1;
  }
  CopyName(dataFile, o.data);
  if (OpenFile(2) != 0 || !ReadDataFile()) return fail();
  if (o.newNet) {
    x_mid = 1;
    y_mid = o.mid;
    RecomputeSizes();
    InitializeNet();
    netDefined = 1;
  }

  float* const parameters[8] = {&Activity,  &Threshold,  &Forgetting,  &Gain,
                                &Activity2, &Threshold2, &Forgetting2, &Gain2};
  for (int k = 0; k < 8; ++k) {
    if (o.parameters[k]) *parameters[k] = *o.parameters[k];
  }
  if (o.noise) {
    noiseOn = 1;
    noiseLevel = *o.noise;
  }
  if (o.noTrain) trainOn = 0;

  if (!o.report.empty()) CopyName(reportFile, o.report);
  if (OpenRunOutputs(!o.report.empty(), o.trace.empty() ? nullptr : o.trace.c_str()) != 0) return fail();
  if (!o.curve.empty() && OpenCurve(o.curve.c_str()) != 0) return fail();

  runMode = o.mode;
  const int32_t n = runMode == 3 ? 1 : o.sequences;
  progress.enabled = ::isatty(STDERR_FILENO) != 0;
  progress.start = Now();
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program at once
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  static RunRecord record;  // large: kept out of the stack
  record = RunRecord{};
  record.outputs.stopOnRunaway = o.stopOnRunaway;
  record.curveEvery = o.curve.empty() ? 0 : o.curveEvery;
  RunHooks hooks;
  hooks.context = &record;
  if (!o.report.empty() || !o.trace.empty()) hooks.step = Step;
  hooks.checkEvent = CheckInterrupt;
  hooks.sequenceDone = SequenceDone;
  // (The watch of the overflow and the runaway looks at the network's state alone.)
  RepeatSkip skip;
  skip.allowed = o.skipRepeats && o.curve.empty();
  RunSequences(n, hooks, &skip);
  result.repeatsSkippedFrom = skip.sequence;
  result.repeatPeriod = skip.period;
  EndProgress();
  // A signal after the last step's check stopped nothing: the run is complete.
  result.interrupted = record.stoppedIn != 0;
  result.stoppedIn = record.stoppedIn;
  result.stopSignal = record.stopSignal;
  result.overflowSequence = record.outputs.watch.overflow;
  result.runawaySequence = record.outputs.watch.runaway;
  result.stoppedOnRunaway = record.outputs.stoppedOnRunaway;

  if (record.outputs.failed) return fail();
  // A report that could not take a block has said why and is closed: the run stopped at that step.
  if (CloseRunReport() != 0) return fail();

  // Scored on a copy, before the save, which it leaves as it is.
  if (o.recall) {
    ScoreRecall(result.recall);
    result.recalled = true;
  }

  if (!o.save.empty()) {
    CopyName(netFile, o.save);
    if (SaveRunNetwork() != 0) return fail();
  }

  if (!o.png.empty()) {
    // The picture replaces a regular file the user may write, and only once it is whole.
    std::string refusal;
    Replacement picture;
    if (BeginReplacement(o.png.c_str(), picture, refusal) != 0) {
      ShowMessage2("avalanche-batch: cannot write the picture ", refusal.c_str());
      return fail();
    }
    // Drawn into the replacement's own file, which takes the name once the picture is whole.
    std::string failure;
    FILE* out = ::fdopen(::dup(picture.fd), "wb");
    if (!out) failure = o.png + ": " + std::strerror(errno);
    const char* why = nullptr;
    if (out && !WriteDisplayPngTo(out, &why)) failure = o.png + ": " + (why ? why : "unknown error");
    if (out && std::fclose(out) != 0 && failure.empty()) failure = o.png + ": " + std::strerror(errno);
    if (failure.empty()) CommitReplacement(picture, failure);  // says why when it fails
    if (!failure.empty()) {
      AbandonReplacement(picture);
      ShowMessage2("avalanche-batch: cannot write the picture ", failure.c_str());
      return fail();
    }
  }

  // Put in place last: a run that fails leaves an earlier trace and curve of those names as they were.
  if (CloseRunTrace() != 0) return fail();
  if (CurveOpen() && CloseCurve() != 0) return fail();

  failureMessage = nullptr;
  if (!o.quiet) {
    std::printf("Network Size: (%d,%d) (%d,%d) (%d,%d)\n", x_in, y_in, x_mid, y_mid, x_out, y_out);
    std::printf("clock time: %ld\n", static_cast<long>(clockTime));
    std::printf("training cycles: %ld\n", static_cast<long>(numCycles));
    std::printf("winner: %d\n", winner);
    std::printf("seed: %u\n", static_cast<unsigned>(result.seed));
    if (result.recalled) std::fputs(RecallLines(result.recall).c_str(), stdout);
    if (result.overflowSequence)
      std::printf("weights overflowed at sequence: %ld\n", static_cast<long>(result.overflowSequence));
    if (result.runawaySequence) std::printf("runaway at sequence: %ld\n", static_cast<long>(result.runawaySequence));
    if (result.interrupted) std::printf("interrupted at sequence %ld\n", static_cast<long>(result.stoppedIn));
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    result.failure = std::string("avalanche-batch: cannot write the summary: ") + std::strerror(errno);
    std::fprintf(stderr, "%s\n", result.failure.c_str());
    return result.status = kBatchFailure;
  }
  // As a shell reports a program the signal ended: 130 for Ctrl-C.
  return result.status = result.interrupted ? 128 + result.stopSignal : 0;
}
