// The networks of the Python module: each keeps the network's whole state of its own, and a call
// brings it into the network's globals; data files, runs with their report and trace, recall.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/data_writer.h"
#include "files/random_data.h"
#include "network/capture.h"
#include "network/recall.h"
#include "network/state.h"

// Why a call failed, in the program's words: a value or a file's contents (bad data), a file that
// could not be opened or written (with the system's error number, 0 when there is none), a run
// going on, or memory that ran out.
struct Failure {
  enum Kind { kNone, kBadData, kFile, kBusy, kMemory };
  Kind kind = kNone;
  std::string message;
  int error = 0;
};

// A training sequence as a data file holds it, in the arrays' order (see files/data_writer.h).
using SequenceData = DataSequence;

// Where a network came from, for the manifest's rerun: new from a seed or loaded from a file, and
// its state then.
struct NetworkOrigin {
  bool loaded = false;
  std::string path;        // the loaded file's absolute path (set by the caller)
  std::string fileSha256;  // the file's SHA-256 when it was loaded (set by the caller)
  bool seedGiven = false;  // (set by the caller)
  uint16_t seed = 0;
  std::shared_ptr<const NetworkState> made;  // the state as made or loaded; null: unknown
  bool ran = false;                          // a run has begun a sequence on it since
};

struct PyNetwork {
  // Large (the eight arrays at capacity): kept on the heap.
  std::unique_ptr<NetworkState> state = std::make_unique<NetworkState>();
  uint16_t seed = 0;
  NetworkOrigin origin;
};

// The state of a network, up to date (taken from the globals when they hold it).
NetworkState& Current(PyNetwork& net);
// To be called after the state was changed, so that the globals take the change.
void Changed(PyNetwork& net);
// A network that goes away: its state is no longer the globals'.
void Forget(PyNetwork& net);

// Seeds of the random generator as the program and the batch runner take them.
inline constexpr long kLargestSeed = 65535;
// The seed of the time of day, as the batch runner takes it when it is given none.
uint16_t SeedOfTheClock();

// A new random network of these sizes (already checked), as File > New network makes it.
void NewNetwork(PyNetwork& net, const int16_t sizes[6], uint16_t seed);
// Loads a network file into a fresh network seeded with seed. false: failure says why.
bool LoadNetwork(PyNetwork& net, const std::string& path, uint16_t seed, Failure& failure);
bool SaveNetwork(PyNetwork& net, const std::string& path, Failure& failure);
// New random weights from the generator as it stands, as Run > Initialize network does.
void InitializeNetwork(PyNetwork& net);

// Reads a data file as the program does with no network defined. warnings gets the messages of a
// read that went on (more than ten patterns).
bool ReadData(const std::string& path, SequenceData& data, std::vector<std::string>& warnings, Failure& failure);
// Writes data's data file to path (a path of any length), replaced once the new one is whole.
// false: failure says why: kBadData for what a data file cannot hold (nothing written), kFile for
// a file that could not be written (any earlier one left as it was).
bool SaveData(const std::string& path, const SequenceData& data, Failure& failure);
// A sequence of random patterns by the rule of files/random_data.h. false: kBadData, the
// parameters cannot be met.
bool MakeData(const RandomDataSpec& spec, SequenceData& data, Failure& failure);

// Makes data the network's sequence, as set Input does with a network defined; refused when the
// sizes differ from the network's.
bool LoadSequence(PyNetwork& net, const SequenceData& data, Failure& failure);

// The per-step record of a run: what the trace file holds, one entry per step, the layers' values
// one row of units per step.
struct TraceRecord {
  std::vector<int32_t> sequence, pattern, clock, winner;
  std::vector<float> input, avalanche, grid, external;
  size_t steps = 0;
};

// What a callback of a run answers.
enum class Answer {
  kGoOn,
  kStop,         // the run ends here, as asked
  kInterrupted,  // the user interrupted: the run ends here as the batch runner's interrupted run does
  kFailed,       // the callback failed: the run ends here, its trace abandoned
};

// What a run's manifest says of the run beside the network's own facts: the command of the process,
// and the inputs and outputs as the batch runner's options would name them.
struct RunProvenance {
  std::vector<std::string> commandLine;
  std::string dataPath;    // the data file's absolute path; empty for data made in Python
  std::string dataSha256;  // its SHA-256 when it was read
  std::string report, trace;
};

struct RunRequest {
  int32_t sequences = 1;
  std::string data;      // the data file's name, when the data came from one (never written)
  std::string manifest;  // the batch runner's manifest of the run written (replaced) when not empty
  const RunProvenance* provenance = nullptr;  // with manifest
  std::string report;                         // appended when not empty
  std::string traceFile;                      // written (replaced) when not empty
  bool record = false;                        // keep the per-step record
  int32_t curveEvery = 0;                     // a recall on a copy after every so many sequences and the last; 0: none
  bool stopOnRunaway = false;                 // end the run after the sequence in which the network ran away
  // Exact repeats skipped (network/run.h), where no report, trace, record, curve or stop must see
  // every sequence.
  bool skipRepeats = true;
  // Polled between steps, at most every few milliseconds (a signal may be pending). Null: never.
  Answer (*interrupted)(void* context) noexcept = nullptr;
  // Asked after each sequence but the last with the number done. Null: never.
  Answer (*stop)(int32_t done, void* context) noexcept = nullptr;
  // The steps run without the caller's lock: leave() gives it up before them, enter() takes it
  // back after them and around each callback. Null: the lock is kept.
  void (*leave)(void* context) noexcept = nullptr;
  void (*enter)(void* context) noexcept = nullptr;
  void* context = nullptr;
};

// A point of the learning curve: the recall after a sequence of the run.
struct CurvePoint {
  int32_t sequence;  // of the run, from 1
  double error;
  double errorCued;
  int16_t identified;
  int16_t chainBrokenAt;  // -1: intact
};

struct RunOutcome {
  int32_t sequences = 0;  // sequences begun
  bool interrupted = false;
  bool stopped = false;
  bool failed = false;         // a callback failed (its error is the caller's to raise)
  int32_t overflow = 0;        // the sequence after which a weight was first infinite or NaN; 0: none
  int32_t runaway = 0;         // the sequence after which the network first ran away; 0: none
  std::string runawayMessage;  // what the batch runner says of it, without its name
  bool stoppedOnRunaway = false;
  int32_t repeatsSkippedFrom = 0;  // the sequence after which exact repeats were skipped; 0: none were
  int32_t repeatPeriod = 0;        // with repeatsSkippedFrom: the cycle's length in sequences
  TraceRecord trace;
  std::vector<CurvePoint> curve;
};

// Runs the sequence loop on data (made the network's sequence first), as the batch runner does,
// and writes its manifest when asked, also after a failure of the run (which is then the failure):
// report and trace opened before, closed after (the trace abandoned when a callback failed).
// false when data or a file was refused, a file could not be written or memory for the record ran
// out (the run then stopped at that step, the report closed, the trace abandoned); whatever ends
// the run, the network stays consistent and the module ready for the next.
bool RunNetwork(PyNetwork& net, const SequenceData& data, const RunRequest& request, RunOutcome& outcome,
                Failure& failure);

// One sequence of recall scored on a copy of the network with its sequence (data when given,
// made its sequence only on the copy), and the grid at each of its steps (steps x cells) when grids
// is given; the network does not change. false: no sequence, data refused, or no memory for grids.
bool RecallNetwork(PyNetwork& net, const SequenceData* data, RecallScore& score, std::vector<float>* grids,
                   Failure& failure);

// True while a network runs (failure says so): one run at a time.
bool Busy(Failure& failure);
// True while a network runs in another thread than this one: the networks share the network's
// globals, so no call may touch them then (failure says so). The run's own thread (its callbacks)
// may.
bool RunningElsewhere(Failure& failure);
