// The networks of the Python module: their states in and out of the network's globals, and each
// call carried out as the batch runner carries out the same step.
#include "python/pynet.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <thread>

#include "files/data_writer.h"
#include "files/fileio.h"
#include "files/random_data.h"
#include "files/safe_write.h"
#include "files/shortest.h"
#include "files/tracefile.h"
#include "network/avalanche.h"
#include "network/experiment.h"
#include "network/message.h"
#include "network/random.h"
#include "network/run.h"
#include "python/standard_floats.h"
#include "run/manifest.h"
#include "run/outputs.h"

namespace {

// The network whose state the globals hold, newer than its own copy; null when none does (the
// globals are then scratch).
PyNetwork* resident = nullptr;
// The run going on (at most one) and its thread. Both change only while the caller's lock is held.
int runs = 0;
std::thread::id runner;

void Evict() {
  if (resident) CaptureNetworkState(*resident->state);
  resident = nullptr;
}

void Bring(PyNetwork& net) {
  if (resident == &net) return;
  Evict();
  RestoreNetworkState(*net.state);
  resident = &net;
}

// A network from nothing, as the batch runner's process starts: start-up values, cleared arrays.
void Fresh(PyNetwork& net, uint16_t seed) {
  Evict();
  ResetNetworkGlobals();
  std::memset(weights1, 0, sizeof(float) * kWeights1Capacity);
  std::memset(avalWts, 0, sizeof(float) * kAvalWtsCapacity);
  std::memset(weights2, 0, sizeof(float) * kWeights2Capacity);
  std::memset(activity1, 0, sizeof(float) * kActivity1Capacity);
  std::memset(activity2, 0, sizeof(float) * kActivity2Capacity);
  std::memset(activity3, 0, sizeof(float) * kActivity3Capacity);
  std::memset(inpats, 0, sizeof(float) * kInpatsCapacity);
  std::memset(outpats, 0, sizeof(float) * kOutpatsCapacity);
  SeedRandom(seed);
  net.seed = seed;
  resident = &net;
}

// The messages of the layers below during a call, each with the system's error number of the
// moment; calls made inside a call (from a run's callback) keep their own.
struct Log {
  std::vector<std::string> lines;
  std::vector<int> errors;
};
Log* listening = nullptr;

void Record(const char* a, const char* b, const char* c, void*) {
  const int error = errno;
  if (!listening) return;
  // Called from the layers below, which know nothing of exceptions: without memory the line is lost.
  try {
    listening->lines.push_back(std::string(a ? a : "") + (b ? b : "") + (c ? c : ""));
    listening->errors.push_back(error);
  } catch (const std::bad_alloc&) {
    if (listening->lines.size() > listening->errors.size()) listening->lines.pop_back();
  }
}

// One call of the module: its messages heard, its floats standard.
class Call {
 public:
  Call() : outer_(listening) {
    SetMessageSink(Record);
    listening = &mine_;
  }
  ~Call() { listening = outer_; }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  const Log& Heard() const { return mine_; }

  // The failure whose message came last.
  bool Fail(Failure::Kind kind, Failure& failure) const {
    failure.kind = kind;
    failure.message = mine_.lines.empty() ? std::string("unknown failure") : mine_.lines.back();
    failure.error = mine_.errors.empty() ? 0 : mine_.errors.back();
    return false;
  }

 private:
  Log mine_;
  Log* outer_;
  StandardFloats floats_;
};

bool FailWith(Failure::Kind kind, const std::string& message, int error, Failure& failure) {
  failure.kind = kind;
  failure.message = message;
  failure.error = error;
  return false;
}

// A file's name as the program's 80-character name buffers take it: a longer path is reached
// through its folder, held open for the call (/proc/self/fd/N/name), and told in messages as given.
class ProgramName {
 public:
  ~ProgramName() {
    if (folder_ >= 0) ::close(folder_);
  }

  // false: failure tells why, with opening the prefix of the program's message for a file that
  // cannot be opened.
  bool Take(const std::string& path, const char* opening, Failure& failure) {
    given_ = path;
    if (path.find('\0') != std::string::npos) return FailWith(Failure::kBadData, "embedded null byte", 0, failure);
    if (path.size() < static_cast<size_t>(kFileNameSize)) {
      name_ = path;
      return true;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    name_ = "/proc/self/fd/";
    // Room for the folder's descriptor (up to ten digits), the slash and the final zero.
    if (name_.size() + 10 + 1 + base.size() >= static_cast<size_t>(kFileNameSize)) {
      return FailWith(Failure::kFile,
                      "File name too long for the program (its last part may have at most 54 characters): " + path,
                      ENAMETOOLONG, failure);
    }
    folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return FailWith(Failure::kFile, opening + path, errno, failure);
    name_ += std::to_string(folder_) + "/" + base;
    return true;
  }

  void CopyTo(char* buffer) const { std::snprintf(buffer, kFileNameSize, "%s", name_.c_str()); }

  // The failure's message with the name as given.
  bool Told(bool ok, Failure& failure) const {
    if (ok || name_ == given_) return ok;
    for (size_t at = failure.message.find(name_); at != std::string::npos;
         at = failure.message.find(name_, at + given_.size())) {
      failure.message.replace(at, name_.size(), given_);
    }
    return ok;
  }

 private:
  std::string given_, name_;
  int folder_ = -1;
};

// No output may name the file of another output or of the data, since one would replace or grow
// into the other.
bool DistinctFiles(const RunRequest& request, Failure& failure) {
  const NamedRunFile files[] = {
      {"data", &request.data, false},
      {"report", &request.report, true},
      {"trace", &request.traceFile, true},
      {"manifest", &request.manifest, true},
  };
  const NamedRunFile *a, *b;
  if (!TwoNameOneFile(files, static_cast<int>(std::size(files)), a, b)) return true;
  return FailWith(Failure::kBadData, std::string(a->label) + " and " + b->label + " name the same file: " + *b->name, 0,
                  failure);
}

// What the run's hooks keep between steps: the outputs' (run/outputs.h), and the module's own.
struct RunContext {
  PyNetwork* net = nullptr;
  const RunRequest* request = nullptr;
  RunOutcome* outcome = nullptr;
  RunOutputs outputs;
  bool noMemory = false;  // the record or the curve could not grow
  RecallScore recall;
  int stepsSinceLook = 0;
  std::chrono::steady_clock::time_point nextLook;
};

// The caller's lock held for a callback, and given up again after it.
class Entered {
 public:
  explicit Entered(const RunRequest& request) : request_(request) {
    if (request_.enter) request_.enter(request_.context);
  }
  ~Entered() {
    if (request_.leave) request_.leave(request_.context);
  }
  Entered(const Entered&) = delete;
  Entered& operator=(const Entered&) = delete;

 private:
  const RunRequest& request_;
};

// A run going on: the module's one, its steps without the caller's lock. Ends however the run
// ends, with the lock taken back.
class Running {
 public:
  explicit Running(const RunRequest& request) : request_(request) {
    ++runs;
    runner = std::this_thread::get_id();
    if (request_.leave) request_.leave(request_.context);
  }
  ~Running() {
    if (request_.enter) request_.enter(request_.context);
    --runs;
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  const RunRequest& request_;
};

// The report and the trace of a run: the report closed and the trace abandoned however the run
// ends, unless it closed them itself.
struct RunFiles {
  RunFiles() = default;
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;
  ~RunFiles() { AbandonRunOutputs(); }
};

// An answer that ends the run, in the outcome.
void Take(Answer answer, RunOutcome& outcome) {
  if (answer == Answer::kGoOn) return;
  if (answer == Answer::kStop) outcome.stopped = true;
  if (answer == Answer::kInterrupted) outcome.interrupted = true;
  if (answer == Answer::kFailed) outcome.failed = true;
  stopFlag = 1;
}

template <typename T>
void Append(std::vector<T>& to, const T* from, int count) {
  to.insert(to.end(), from, from + count);
}

// The report's block, then the record's entry and the trace's line.
void Step(int16_t p, void* context) {
  RunContext& run = *static_cast<RunContext*>(context);
  WriteReportBlock(run.outputs, p);
  const bool tracing = TraceOpen();
  if (!run.request->record && !tracing) return;
  TakeStep(run.outputs, p);
  if (run.request->record && !run.noMemory) {
    TraceRecord& t = run.outcome->trace;
    const TraceStep& s = run.outputs.step;
    try {
      t.sequence.push_back(s.sequence);
      t.pattern.push_back(s.pattern);
      t.clock.push_back(s.clock);
      t.winner.push_back(s.winner);
      Append(t.input, s.in, s.inputs);
      Append(t.avalanche, s.av, s.units);
      Append(t.grid, s.out, s.cells);
      Append(t.external, s.ext, s.cells);
      ++t.steps;
    } catch (const std::bad_alloc&) {
      // The run stops at this step, the network as after it; the record is dropped whole.
      run.noMemory = true;
      stopFlag = 1;
      return;
    }
  }
  WriteTraceLine(run.outputs);
}

// How often the caller is asked whether a signal is pending: seen within that time, and other
// threads of the caller may take its lock in between; the clock read every few steps only.
constexpr std::chrono::milliseconds kLookEvery{10};
constexpr int kStepsBetweenClocks = 16;

void CheckInterrupt(void* context) {
  RunContext& run = *static_cast<RunContext*>(context);
  const RunRequest& request = *run.request;
  if (!request.interrupted || ++run.stepsSinceLook < kStepsBetweenClocks) return;
  run.stepsSinceLook = 0;
  const auto now = std::chrono::steady_clock::now();
  if (now < run.nextLook) return;
  run.nextLook = now + kLookEvery;
  const Entered entered(request);
  const Answer answer = request.interrupted(request.context);
  // A signal's handler may have used other networks; the network back first, the answer then.
  Bring(*run.net);
  Take(answer, *run.outcome);
}

// The curve's point after sequence done.
void AddCurvePoint(RunContext& run, int32_t done) {
  ScoreRecall(run.recall);
  const RecallScore& r = run.recall;
  try {
    run.outcome->curve.push_back(CurvePoint{done, r.error, r.errorCued, r.identified, r.chainBrokenAt});
  } catch (const std::bad_alloc&) {
    run.noMemory = true;
    stopFlag = 1;
  }
}

void SequenceDone(int32_t done, int32_t total, void* context) {
  RunContext& run = *static_cast<RunContext*>(context);
  RunOutcome& outcome = *run.outcome;
  const RunRequest& request = *run.request;
  outcome.sequences = done;
  const int found = WatchSequence(run.outputs, done, total);
  outcome.overflow = run.outputs.watch.overflow;
  outcome.stoppedOnRunaway = run.outputs.stoppedOnRunaway;
  if (found & kRunawayFound) {
    outcome.runaway = done;
    outcome.runawayMessage = RunawayMessage(done);
  }
  // After every N-th sequence and after the last, as the batch runner's --curve.
  const bool pointDue = request.curveEvery && !run.noMemory && (done % request.curveEvery == 0 || done == total);
  if (pointDue || (request.curveEvery && !run.noMemory && stopFlag)) AddCurvePoint(run, done);
  if (!request.stop || stopFlag || done == total) return;
  {
    const Entered entered(request);
    const Answer answer = request.stop(done, request.context);
    // The callback may have used or changed networks, this one included; the network back first,
    // the answer then.
    Bring(*run.net);
    Take(answer, outcome);
  }
  // A stop that ends the run where no point was due: the last point is the network's as it ends.
  if (outcome.stopped && request.curveEvery && !pointDue && !run.noMemory) AddCurvePoint(run, done);
}

// The network as it was just made or loaded (its state in the globals), for its manifests.
void Made(PyNetwork& net, bool loaded, uint16_t seed) {
  net.origin = NetworkOrigin{};
  net.origin.loaded = loaded;
  net.origin.seed = seed;
  // Without memory for the copy, no run of this network is said to be repeatable.
  try {
    auto made = std::make_shared<NetworkState>();
    CaptureNetworkState(*made);
    net.origin.made = std::move(made);
  } catch (const std::bad_alloc&) {
  }
}

// The fields the batch runner's options set (the parameters, the modes), the run itself sets (its
// sequence) and no run reads (file names, the screen's and the explanations' flags).
constexpr const char* kSetByTheRun[] = {"Activity",    "Threshold",    "Forgetting",   "Gain",           "Activity2",
                                        "Threshold2",  "Forgetting2",  "Gain2",        "noiseLevel",     "noiseOn",
                                        "trainOn",     "runMode",      "stopFlag",     "reportFileOpen", "inputDefined",
                                        "numPatterns", "keepingSteps", "doUpdateFlag", "netFile",        "dataFile",
                                        "reportFile",  "pathFile",     "inpats",       "outpats"};

constexpr bool SetByTheRun(std::string_view name) {
  for (const char* field : kSetByTheRun) {
    if (name == field) return true;
  }
  return false;
}

// Whether the network is as it was made or loaded, but for the fields a run of the batch runner sets.
bool AsMade(const NetworkState& now, const NetworkState& made) {
#define AVALANCHE_SAME(type, name, ...) \
  if (!SetByTheRun(#name) && std::memcmp(&now.name, &made.name, sizeof now.name) != 0) return false;
#define AVALANCHE_SAME_TEXT(name, capacity) AVALANCHE_SAME(char, name)
#define AVALANCHE_SAME_OBTAINED(name, ...) AVALANCHE_SAME(float, name)
  AVALANCHE_NETWORK_RECORD(AVALANCHE_SAME, AVALANCHE_SAME_TEXT, AVALANCHE_SAME, AVALANCHE_SAME_OBTAINED, AVALANCHE_SAME)
#undef AVALANCHE_SAME
#undef AVALANCHE_SAME_TEXT
#undef AVALANCHE_SAME_OBTAINED
  return true;
}

double WallClock() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string ShortestText(float value) {
  char text[32];
  return std::string(text, FormatShortest(value, text));
}

// The batch runner's command line for the run about to start on the network in the globals, or
// why it cannot repeat it.
std::optional<std::string> Rerun(const PyNetwork& net, const RunRequest& request, const RunProvenance& p,
                                 std::vector<std::string>& args) {
  const NetworkOrigin& o = net.origin;
  NetworkState now;
  CaptureNetworkState(now);
  if (!o.made || !AsMade(now, *o.made)) {
    // The batch runner starts from the network as it was made or loaded: earlier runs count too.
    if (o.ran) {
      return o.loaded ? "the network has run since it was loaded" : "the network has run since it was made";
    }
    return o.loaded ? "the network was changed in Python after it was loaded"
                    : "the network was changed in Python after it was made";
  }
  std::string hex;
  if (o.loaded && (!Sha256OfFile(o.path, hex) || hex != o.fileSha256))
    return "the network file changed after it was loaded: " + o.path;
  if (!o.loaded && x_mid != 1) {
    return "the batch runner makes a new network's avalanche layer of one column, not " + std::to_string(x_mid);
  }
  if (p.dataPath.empty()) return "the data was made in Python, not read from a file";
  if (!Sha256OfFile(p.dataPath, hex) || hex != p.dataSha256)
    return "the data file changed after it was read: " + p.dataPath;
  for (const std::string* path : {&p.dataPath, &o.path, &p.report}) {
    if (path->size() >= static_cast<size_t>(kFileNameSize))
      return "the batch runner takes file names of at most 79 characters, not " + *path;
  }
  const char* const options[8] = {"--aval-activity", "--aval-threshold", "--aval-forgetting", "--aval-learning",
                                  "--out-activity",  "--out-threshold",  "--out-forgetting",  "--out-learning"};
  const float values[8] = {Activity, Threshold, Forgetting, Gain, Activity2, Threshold2, Forgetting2, Gain2};
  for (int k = 0; k < 8; ++k) {
    if (values[k] == 0.0f && std::signbit(values[k]))
      return std::string("the batch runner takes ") + options[k] + " -0 as 0";
  }
  args = {"--data", p.dataPath};
  if (o.loaded) {
    args.insert(args.end(), {"--net", o.path});
  } else {
    args.insert(args.end(), {"--new", "--mid", std::to_string(y_mid)});
  }
  const char* const modes[] = {"continuous", "decay", "pass"};
  args.insert(args.end(), {"--seed", std::to_string(o.seed), "--sequences", std::to_string(request.sequences), "--mode",
                           modes[(runMode - 1) % 3]});
  if (!trainOn) args.push_back("--no-train");
  if (noiseOn) args.insert(args.end(), {"--noise", ShortestText(noiseLevel)});
  for (int k = 0; k < 8; ++k) args.insert(args.end(), {options[k], ShortestText(values[k])});
  if (!p.report.empty()) args.insert(args.end(), {"--report", p.report});
  if (!p.trace.empty()) args.insert(args.end(), {"--trace", p.trace});
  if (request.stopOnRunaway) args.push_back("--stop-on-runaway");
  if (!request.skipRepeats) args.push_back("--no-skip-repeats");
  return std::nullopt;
}

// The manifest's facts known before the run: its inputs and its rerun.
void FactsBefore(const PyNetwork& net, const SequenceData& data, const RunRequest& request, RunManifest& m) {
  const RunProvenance& p = *request.provenance;
  m.program = "avalanche.Network.run";
  m.commandLine = p.commandLine;
  std::vector<std::string> args;
  m.rerunNote = Rerun(net, request, p, args);
  if (!m.rerunNote) m.rerun = args;
  m.seeded = true;
  m.seed = net.seed;
  m.seedGiven = net.origin.seedGiven;
  m.sequences = request.sequences;
  if (!p.dataPath.empty()) {
    m.data.path = p.dataPath;
  } else {
    std::string text, why;
    if (FormatDataFile(data, text, why) == 0 && Sha256Of(text, m.data.sha256)) {
      m.data.known = true;
      m.data.size = text.size();
    }
  }
  m.net.emplace();
  if (net.origin.loaded) m.net->path = net.origin.path;
  const std::string bytes = NetFileBytes();
  if (Sha256Of(bytes, m.net->sha256)) {
    m.net->known = true;
    m.net->size = bytes.size();
  }
  if (!net.origin.loaded) m.newMid = y_mid;
  if (!p.report.empty()) m.outputs.emplace_back("--report", p.report);
  if (!p.trace.empty()) m.outputs.emplace_back("--trace", p.trace);
}

// Runs the sequence loop (see RunNetwork).
bool RunSteps(PyNetwork& net, const SequenceData& data, const RunRequest& request, RunOutcome& outcome,
              Failure& failure);

}  // namespace

NetworkState& Current(PyNetwork& net) {
  if (resident == &net) CaptureNetworkState(*net.state);
  return *net.state;
}

void Changed(PyNetwork& net) {
  if (resident == &net) resident = nullptr;
}

void Forget(PyNetwork& net) {
  if (resident == &net) resident = nullptr;
}

uint16_t SeedOfTheClock() { return static_cast<uint16_t>(std::time(nullptr) & 0xFFFF); }

bool Busy(Failure& failure) {
  if (runs == 0) return false;
  FailWith(Failure::kBusy, "a network is running: one run at a time", 0, failure);
  return true;
}

bool RunningElsewhere(Failure& failure) {
  if (runs == 0 || runner == std::this_thread::get_id()) return false;
  FailWith(Failure::kBusy, "a network is running in another thread: one call at a time", 0, failure);
  return true;
}

void NewNetwork(PyNetwork& net, const int16_t sizes[6], uint16_t seed) {
  const Call call;
  Fresh(net, seed);
  x_in = sizes[0], y_in = sizes[1], x_mid = sizes[2], y_mid = sizes[3], x_out = sizes[4], y_out = sizes[5];
  inSize = static_cast<int16_t>(x_in * y_in);
  midSize = static_cast<int16_t>(x_mid * y_mid);
  outSize = static_cast<int16_t>(x_out * y_out);
  InitializeNet();
  netDefined = 1;
  Made(net, false, seed);
}

bool LoadNetwork(PyNetwork& net, const std::string& path, uint16_t seed, Failure& failure) {
  const Call call;
  ProgramName name;
  if (!name.Take(path, "Cannot open network file ", failure)) return false;
  Fresh(net, seed);
  name.CopyTo(netFile);
  if (OpenFile(1) != 0) return name.Told(call.Fail(Failure::kFile, failure), failure);
  if (ReadNetFile() != 0) return name.Told(call.Fail(Failure::kBadData, failure), failure);
  netDefined = 1;
  Made(net, true, seed);
  return true;
}

bool SaveNetwork(PyNetwork& net, const std::string& path, Failure& failure) {
  const Call call;
  ProgramName name;
  if (!name.Take(path, "Cannot open network file ", failure)) return false;
  Bring(net);
  name.CopyTo(netFile);
  if (OpenFile(3) != 0 || WriteNetFile() != 0) return name.Told(call.Fail(Failure::kFile, failure), failure);
  return true;
}

void InitializeNetwork(PyNetwork& net) {
  const Call call;
  Bring(net);
  InitializeNet();
}

bool ReadData(const std::string& path, SequenceData& data, std::vector<std::string>& warnings, Failure& failure) {
  const Call call;
  ProgramName name;
  if (!name.Take(path, " Cannot open data file ", failure)) return false;
  // The globals serve as scratch: the file read as the program reads it with no network defined.
  Evict();
  ResetNetworkGlobals();
  name.CopyTo(dataFile);
  bool ok = OpenFile(2) == 0;
  if (!ok) {
    call.Fail(Failure::kFile, failure);
  } else if (!ReadDataFile()) {
    ok = call.Fail(Failure::kBadData, failure);
  }
  name.Told(ok, failure);
  const std::vector<std::string>& heard = call.Heard().lines;
  warnings.assign(heard.begin(), ok ? heard.end() : heard.end() - 1);
  if (!ok) return false;
  data.inputColumns = x_in, data.inputRows = y_in, data.gridColumns = x_out, data.gridRows = y_out;
  data.patterns = numPatterns;
  std::memcpy(data.stimulus, inpats, sizeof(float) * static_cast<size_t>(inSize));
  std::memcpy(data.sequence, outpats, sizeof(float) * static_cast<size_t>(numPatterns * outSize));
  return true;
}

// Neither touches the network's globals, so they may run beside a run in another thread.
bool SaveData(const std::string& path, const SequenceData& data, Failure& failure) {
  const StandardFloats floats;
  if (path.find('\0') != std::string::npos) return FailWith(Failure::kBadData, "embedded null byte", 0, failure);
  std::string why;
  int error = 0;
  const int status = SaveDataFile(path.c_str(), data, why, error);
  if (status == 0) return true;
  if (status == -1) return FailWith(Failure::kBadData, why, 0, failure);
  return FailWith(Failure::kFile, "Cannot write data file " + why, error, failure);
}

bool MakeData(const RandomDataSpec& spec, SequenceData& data, Failure& failure) {
  const StandardFloats floats;
  std::string why;
  if (MakeRandomData(spec, data, why) != 0) return FailWith(Failure::kBadData, why, 0, failure);
  return true;
}

bool LoadSequence(PyNetwork& net, const SequenceData& d, Failure& failure) {
  Bring(net);
  if (d.gridColumns != x_out || d.gridRows != y_out || d.inputColumns != x_in || d.inputRows != y_in) {
    return FailWith(Failure::kBadData, "Data file dimensions do not match current network; try again.", 0, failure);
  }
  numPatterns = d.patterns;
  std::memcpy(inpats, d.stimulus, sizeof(float) * static_cast<size_t>(inSize));
  std::memcpy(outpats, d.sequence, sizeof(float) * static_cast<size_t>(d.patterns * outSize));
  inputDefined = 1;
  return true;
}

bool RunNetwork(PyNetwork& net, const SequenceData& data, const RunRequest& request, RunOutcome& outcome,
                Failure& failure) {
  if (request.manifest.empty() || !request.provenance) return RunSteps(net, data, request, outcome, failure);
  if (Busy(failure) || !DistinctFiles(request, failure)) return false;
  RunManifest m;
  {
    const Call call;
    Bring(net);
    try {
      FactsBefore(net, data, request, m);
    } catch (const std::bad_alloc&) {
      return FailWith(Failure::kMemory, "not enough memory for the run's manifest", ENOMEM, failure);
    }
  }
  m.started = WallClock();
  const bool ok = RunSteps(net, data, request, outcome, failure);
  m.ended = WallClock();
  const Call call;
  Bring(net);
  if (outcome.stopped) {
    m.rerun.reset();
    m.rerunNote = "the run was ended by its stop callable after " + std::to_string(outcome.sequences) + " sequences";
  }
  m.overflowSequence = outcome.overflow;
  m.runawaySequence = outcome.runaway;
  const bool failed = !ok || outcome.failed;
  m.outcome = outcome.interrupted ? "interrupted"
              : failed            ? "failed"
              : outcome.stopped   ? "stopped"
                                  : OutcomeName(false, false, outcome.stoppedOnRunaway);
  m.failure = !ok ? failure.message : outcome.failed ? "the stop callable raised an exception" : "";
  // The batch runner's exit status for the same outcome: 130 for Ctrl-C.
  m.exitStatus = outcome.interrupted ? 130 : failed ? 1 : 0;
  m.repeatsSkippedFrom = outcome.repeatsSkippedFrom;
  m.repeatPeriod = outcome.repeatPeriod;
  std::string why;
  if (WriteRunManifest(m, request.manifest, why) != 0 && ok) return FailWith(Failure::kFile, why, 0, failure);
  return ok;
}

namespace {

bool RunSteps(PyNetwork& net, const SequenceData& data, const RunRequest& request, RunOutcome& outcome,
              Failure& failure) {
  if (Busy(failure) || !DistinctFiles(request, failure)) return false;
  const Call call;
  if (!LoadSequence(net, data, failure)) return false;
  ProgramName report;
  if (!request.report.empty() && !report.Take(request.report, " Cannot open report file ", failure)) return false;
  const RunFiles files;
  if (!request.report.empty()) report.CopyTo(reportFile);
  const int opened =
      OpenRunOutputs(!request.report.empty(), request.traceFile.empty() ? nullptr : request.traceFile.c_str());
  if (opened == kReportRefused) return report.Told(call.Fail(Failure::kFile, failure), failure);
  if (opened == kTraceRefused) return call.Fail(Failure::kFile, failure);

  RunContext run;
  run.net = &net, run.request = &request, run.outcome = &outcome;
  run.outputs.stopOnRunaway = request.stopOnRunaway;
  const int32_t sequences = runMode == 3 ? 1 : request.sequences;
  if (request.record) {
    // Room for the whole record at once, up to a bound (a run stopped early needs less); without
    // that much memory the record grows as the run goes.
    const size_t steps = std::min<size_t>(static_cast<size_t>(sequences) * static_cast<size_t>(numPatterns), 1 << 20);
    TraceRecord& t = outcome.trace;
    try {
      for (auto* v : {&t.sequence, &t.pattern, &t.clock, &t.winner}) v->reserve(steps);
      t.input.reserve(steps * static_cast<size_t>(inSize));
      t.avalanche.reserve(steps * static_cast<size_t>(midSize));
      t.grid.reserve(steps * static_cast<size_t>(outSize));
      t.external.reserve(steps * static_cast<size_t>(outSize));
    } catch (const std::bad_alloc&) {
      t = TraceRecord();
    }
  }
  RunHooks hooks;
  hooks.context = &run;
  // Without a report, a trace or a record the steps run without a hook.
  if (!request.report.empty() || !request.traceFile.empty() || request.record) hooks.step = Step;
  hooks.checkEvent = CheckInterrupt;
  hooks.sequenceDone = SequenceDone;
  {
    const Running running(request);
    RepeatSkip skip;
    skip.allowed = request.skipRepeats && !request.curveEvery && !request.stop;
    const int32_t clockBefore = clockTime;
    RunSequences(sequences, hooks, &skip);
    outcome.repeatsSkippedFrom = skip.sequence, outcome.repeatPeriod = skip.period;
    // Any step taken counts: the batch runner would start from the network as it was made.
    if (clockTime != clockBefore) net.origin.ran = true;
  }

  // Any of these leaves the report closed and the trace abandoned, by files.
  if (run.outputs.failed) return call.Fail(Failure::kFile, failure);
  if (run.noMemory) {
    outcome.trace = TraceRecord();
    outcome.curve = std::vector<CurvePoint>();
    return FailWith(Failure::kMemory, "not enough memory to keep the run's record", ENOMEM, failure);
  }
  if (outcome.failed) return true;
  if (CloseRunReport() != 0 || CloseRunTrace() != 0) return call.Fail(Failure::kFile, failure);
  return true;
}

}  // namespace

bool RecallNetwork(PyNetwork& net, const SequenceData* data, RecallScore& score, std::vector<float>* grids,
                   Failure& failure) {
  const Call call;
  NetworkState& state = Current(net);
  if (!data && !state.inputDefined) {
    return FailWith(Failure::kBadData, "no sequence to recall: give the data, or run the network on it first", 0,
                    failure);
  }
  Bring(net);
  if (data) {
    // The sequence goes to the copy only: the globals no longer hold the network as it is.
    if (!LoadSequence(net, *data, failure)) return false;
    resident = nullptr;
  }
  if (grids) {
    try {
      grids->assign(static_cast<size_t>(numPatterns) * static_cast<size_t>(outSize), 0.0f);
    } catch (const std::bad_alloc&) {
      return FailWith(Failure::kMemory, "not enough memory for the recall's grids", ENOMEM, failure);
    }
  }
  ScoreRecall(score, RecallDetail::kWhole, grids ? grids->data() : nullptr);
  return true;
}
