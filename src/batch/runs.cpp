// A sweep's chunk: many batch runs from one file, carried out one after another by a worker process.
#include "batch/runs.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/manifest.h"
#include "files/fileio.h"
#include "files/safe_write.h"
#include "files/shortest.h"
#include "network/experiment.h"
#include "network/state.h"

const char* const kRunsUsageText = "usage: avalanche-batch --runs FILE --results FILE\n";

namespace {

struct Run {
  long number = 0;
  long line = 0;
  std::vector<std::string> args;
};

// A results line's fields between the outcome and the message: clock time, training cycles, winner,
// seed, recall error, recall error cued, recall identified, recall chain broken at, overflow
// sequence, runaway sequence, SHA-256; and the tabs around them of a run that gave none.
constexpr size_t kSummaryFields = 11;
const std::string kNoSummary(kSummaryFields + 1, '\t');

// The room for a run's results line.
constexpr size_t kRowCapacity = 4096;

volatile std::sig_atomic_t stopSignal = 0;

void OnStop(int signal) { stopSignal = signal; }

double WallClock() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int Usage(const char* why, const char* what = "") {
  std::fprintf(stderr, "avalanche-batch: %s%s\n%s", why, what, kRunsUsageText);
  return kBatchUsage;
}

// Opens a regular file (through its links) without waiting on a pipe; anything else is refused,
// with why. -1 on a failure, why then holding the system's reason.
int OpenRegular(const char* path, int flags, std::string& why) {
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    why = NotRegular(st.st_mode);
    ::close(fd);
    return -1;
  }
  return fd;
}

// All of the file open on fd, from where it stands.
bool ReadAllFrom(int fd, std::string& text) {
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool ReadText(const char* path, std::string& text, std::string& why) {
  const int fd = OpenRegular(path, O_RDONLY, why);
  if (fd < 0) return false;
  const bool read = ReadAllFrom(fd, text);
  if (!read) why = std::strerror(errno);
  ::close(fd);
  return read;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at; (at = line.find(separator, start)) != std::string::npos; start = at + 1)
    fields.push_back(line.substr(start, at - start));
  fields.push_back(line.substr(start));
  return fields;
}

bool ParseRunNumber(const std::string& text, long& number) {
  if (text.empty() || text.size() > 18 || text[0] == '0') return false;
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}

// The chunk file: one run a line, its number then its arguments, tab-separated.
bool ReadChunk(const char* path, std::vector<Run>& runs) {
  std::string text, why;
  if (!ReadText(path, text, why)) {
    std::fprintf(stderr, "avalanche-batch: cannot read the runs file %s: %s\n", path, why.c_str());
    return false;
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) return true;
  std::map<long, long> seen;
  long lineNumber = 0;
  for (const std::string& line : Split(text, '\n')) {
    ++lineNumber;
    std::vector<std::string> fields = Split(line, '\t');
    Run run;
    run.line = lineNumber;
    if (!ParseRunNumber(fields[0], run.number)) {
      std::fprintf(stderr, "avalanche-batch: %s:%ld: a line starts with its run number (1, 2, ...), not \"%s\"\n", path,
                   lineNumber, fields[0].c_str());
      return false;
    }
    if (!seen.emplace(run.number, lineNumber).second) {
      std::fprintf(stderr, "avalanche-batch: %s:%ld: run %ld is already on line %ld\n", path, lineNumber, run.number,
                   seen[run.number]);
      return false;
    }
    run.args.assign(fields.begin() + 1, fields.end());
    runs.push_back(std::move(run));
  }
  return true;
}

// The runs the results file open on fd has completed; a last line cut short is cut off, so that
// the next line starts a line of its own.
bool ReadResults(int fd, std::map<long, bool>& completed) {
  std::string text;
  if (!ReadAllFrom(fd, text)) return false;
  const size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  if (whole != text.size() && ::ftruncate(fd, static_cast<off_t>(whole)) != 0) return false;
  text.resize(whole);
  size_t start = 0;
  for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1) {
    const std::vector<std::string> fields = Split(text.substr(start, at - start), '\t');
    long number = 0;
    if (fields.size() < 3 || !ParseRunNumber(fields[0], number)) continue;
    completed[number] = fields[2] == "completed";  // the last line of a run decides
  }
  return true;
}

// The SHA-256 of the network as the run left it, of the bytes its save would write.
bool HashOfUnsavedNetwork(std::string& hex, std::string& why) {
  if (Sha256Of(NetFileBytes(), hex)) return true;
  why = "avalanche-batch: cannot take the SHA-256 of the network";
  return false;
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// One run, as `avalanche-batch ARGUMENTS` alone carries it out, in the chunk's worker;
// its results line goes to row. Returns the run's exit status.
int RunOne(const char* program, const Run& run, char* row) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::string outcome = "failed", message, summary(kSummaryFields - 1, '\t'), hash;
  int status = kBatchUsage;
  BatchOptions options;
  BatchResult result;
  if (!ParseBatchOptions(static_cast<int>(all.size()), argv.data(), options)) {
    message = "avalanche-batch: bad options (the usage line above says why)";
  } else if (options.help) {
    message = "avalanche-batch: --help is not a run";
  } else {
    const double started = WallClock();
    status = RunBatch(options, result);
    if (status == 0) {
      if (!options.save.empty()) {
        if (!Sha256OfFile(options.save, hash)) {
          result.failure = "avalanche-batch: cannot read back the saved network " + options.save;
          status = kBatchFailure;
        }
      } else if (!HashOfUnsavedNetwork(hash, result.failure)) {
        status = kBatchFailure;
      }
      if (status != 0) std::fprintf(stderr, "%s\n", result.failure.c_str());
      result.status = status;
    }
    // Written also after a failure or a stop, as the batch runner alone writes it.
    if (!options.manifest.empty()) {
      std::string why;
      if (WriteManifest(options, result, started, WallClock(), why) != 0) {
        std::fprintf(stderr, "avalanche-batch: %s\n", why.c_str());
        if (status == 0) {
          status = kBatchFailure;
          result.failure = "avalanche-batch: " + why;
        }
      }
    }
    if (result.interrupted) {
      outcome = "interrupted";
    } else if (status == 0) {
      outcome = "completed";
      const RecallScore& r = result.recall;
      const auto whole = [](bool given, long n) { return given ? std::to_string(n) : std::string(); };
      std::string recall[4];
      if (result.recalled) {
        char text[32];
        recall[0].assign(text, FormatShortest(r.error, text));
        recall[1].assign(text, FormatShortest(r.errorCued, text));
        recall[2] = std::to_string(r.identified);
        recall[3] = whole(r.chainBrokenAt >= 0, r.chainBrokenAt);
      }
      summary = std::to_string(clockTime) + "\t" + std::to_string(numCycles) + "\t" + std::to_string(winner) + "\t" +
                std::to_string(result.seed) + "\t" + recall[0] + "\t" + recall[1] + "\t" + recall[2] + "\t" +
                recall[3] + "\t" + whole(result.overflowSequence != 0, result.overflowSequence) + "\t" +
                whole(result.runawaySequence != 0, result.runawaySequence) + "\t" + hash;
    } else {
      message = result.failure.empty() ? "avalanche-batch: the run failed" : result.failure;
    }
  }
  std::snprintf(row, kRowCapacity, "%ld\t%d\t%s\t%s\t%s\n", run.number, status, outcome.c_str(), summary.c_str(),
                OneLine(message).substr(0, 1024).c_str());
  std::fflush(stdout);
  return status;
}

// What a worker sends the chunk: each run's messages (its standard error) as they come, then, once
// the run is over, a NUL and its results line. (No message holds a NUL: each is a C string.)
class WorkerStream {
 public:
  explicit WorkerStream(int fd) : fd_(fd) {}
  // Copies the run's messages to standard error, each line led by the run's number, until its
  // results line (true, in row) or the end of the stream (false: the worker has ended).
  bool NextRow(long number, std::string& row) {
    const std::string lead = "run " + std::to_string(number) + ": ";
    for (;;) {
      // The whole lines of messages before the results line.
      for (size_t at; (at = pending_.find('\n')) != std::string::npos && at < pending_.find('\0');
           pending_.erase(0, at + 1))
        std::fprintf(stderr, "%s%s\n", lead.c_str(), pending_.substr(0, at).c_str());
      const size_t mark = pending_.find('\0');
      const size_t rowEnd = mark == std::string::npos ? std::string::npos : pending_.find('\n', mark);
      if (rowEnd != std::string::npos) {
        // The run's last message, without its line break.
        if (mark > 0) std::fprintf(stderr, "%s%s\n", lead.c_str(), pending_.substr(0, mark).c_str());
        row = pending_.substr(mark + 1, rowEnd - mark);
        pending_.erase(0, rowEnd + 1);
        std::fflush(stderr);
        return true;
      }
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending_.append(buffer, static_cast<size_t>(n));
    }
    // The worker ended during the run: what it said of it, up to a results line cut short.
    const size_t cut = pending_.find('\0');
    if (cut != 0 && !pending_.empty()) std::fprintf(stderr, "%s%s\n", lead.c_str(), pending_.substr(0, cut).c_str());
    pending_.clear();
    std::fflush(stderr);
    return false;
  }

 private:
  int fd_;
  std::string pending_;
};

// The runs that the tests' builds make crash (AVALANCHE_TEST_CRASH_RUNS, run numbers separated by
// commas), to hold the chunk to its containment of a run that ends its process.
bool CrashForTests([[maybe_unused]] long number) {
#ifdef AVALANCHE_TEST_SEAMS
  const char* list = std::getenv("AVALANCHE_TEST_CRASH_RUNS");
  if (!list) return false;
  for (const std::string& n : Split(list, ',')) {
    if (n == std::to_string(number)) return true;
  }
#endif
  return false;
}

// A process of the chunk's that carries out its runs one after another, each from the state a
// process just started has: the chunk tells it the run to do (its index, on go), and it answers on
// its standard error (WorkerStream). It ends when go is closed, or with a run it cannot finish.
[[noreturn]] void CarryOutRuns(const char* program, const std::vector<Run>& runs, int go,
                               const struct sigaction& firstInt, const struct sigaction& firstTerm,
                               const sigset_t& before) {
  static char row[kRowCapacity];
  for (;;) {
    // Between runs, and until a run takes them itself, the chunk's first dispositions: a stop's
    // signal ends this process at once, as it ends a run alone before the run takes them.
    sigaction(SIGINT, &firstInt, nullptr);
    sigaction(SIGTERM, &firstTerm, nullptr);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    uint32_t index = 0;
    ssize_t n;
    while ((n = ::read(go, &index, sizeof index)) < 0 && errno == EINTR) {
    }
    if (n != static_cast<ssize_t>(sizeof index) || index >= runs.size()) ::_exit(0);
    const Run& run = runs[index];
    int status = kBatchFailure;  // a run that ran out of memory ends without its results line
    row[0] = '\0';
    try {
      // The network's globals as at the start of a program: nothing of the run before is left.
      ResetNetworkGlobals();
      status = RunOne(program, run, row);
      FreeMemory();
    } catch (...) {
      std::fflush(stderr);
      ::_exit(status);
    }
    if (CrashForTests(run.number)) std::abort();
    std::fflush(stderr);
    const std::string answer = std::string(1, '\0') + row;
    for (size_t done = 0; done < answer.size();) {
      const ssize_t w = ::write(STDERR_FILENO, answer.data() + done, answer.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ::_exit(status);
      done += static_cast<size_t>(w);
    }
    // A run a stop cut short ends this process too: the chunk ends after it.
    if (std::strstr(row, "\tinterrupted\t")) ::_exit(status);
  }
}

bool AppendRow(int fd, const std::string& row) {
  for (size_t done = 0; done < row.size();) {
    const ssize_t n = ::write(fd, row.data() + done, row.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int RunChunk(int argc, char** argv) {
  const char* runsPath = nullptr;
  const char* resultsPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char** target = !std::strcmp(argv[i], "--runs")      ? &runsPath
                          : !std::strcmp(argv[i], "--results") ? &resultsPath
                                                               : nullptr;
    if (!target) return Usage("unknown option with --runs: ", argv[i]);
    if (i + 1 >= argc || !*argv[i + 1]) return Usage("missing value for ", argv[i]);
    *target = argv[++i];
  }
  if (!runsPath || !resultsPath) return Usage("--runs FILE and --results FILE go together");

  std::vector<Run> runs;
  if (!ReadChunk(runsPath, runs)) return kBatchUsage;
  // Opened once, for reading what is done and for appending the rest: a regular file only.
  std::string why;
  int results = OpenRegular(resultsPath, O_RDWR | O_CREAT | O_APPEND, why);
  std::map<long, bool> completed;
  if (results >= 0 && !ReadResults(results, completed)) {
    why = std::strerror(errno);
    ::close(results);
    results = -1;
  }
  if (results < 0) {
    std::fprintf(stderr, "avalanche-batch: cannot use the results file %s: %s\n", resultsPath, why.c_str());
    return kBatchFailure;
  }
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull < 0) {
    std::fprintf(stderr, "avalanche-batch: cannot start the runs: %s\n", std::strerror(errno));
    return kBatchFailure;
  }

  // Done once here rather than in every run: the SHA-256's configuration and the lookup of its
  // implementation, which its first use makes.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest("", 0, digest, &length, EVP_sha256(), nullptr);
  struct sigaction action = {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  // The dispositions the chunk was started with, for its worker to start each run with again.
  struct sigaction firstInt, firstTerm;
  sigaction(SIGINT, &action, &firstInt);
  sigaction(SIGTERM, &action, &firstTerm);
  std::fflush(nullptr);

  // The worker: started for the first run, and again after one that ended it. Told each run on a
  // socket (a write to a worker that has ended fails, without a signal), answering on a pipe.
  struct Worker {
    pid_t pid = 0;
    int go = -1;
    int answers = -1;
    std::unique_ptr<WorkerStream> stream;
  } worker;
  // Waits for the worker's end; its status as waitpid gives it.
  const auto endWorker = [&worker]() {
    if (worker.go >= 0) ::close(worker.go);
    if (worker.answers >= 0) ::close(worker.answers);
    int wait = 0;
    while (worker.pid > 0 && ::waitpid(worker.pid, &wait, 0) < 0 && errno == EINTR) {
    }
    worker = Worker{};
    return wait;
  };
  const auto startWorker = [&](long number) {
    int go[2], answers[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go) != 0) go[0] = go[1] = -1;
    if (go[0] < 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
      std::fprintf(stderr, "avalanche-batch: cannot start run %ld: %s\n", number, std::strerror(errno));
      return false;
    }
    // A stop's signal that comes while the worker starts is held until it has the chunk's first
    // dispositions again (ending it at once, as before a run alone takes them).
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[0]);
      ::close(answers[0]);
      ::close(results);
      ::dup2(devNull, STDOUT_FILENO);
      ::dup2(answers[1], STDERR_FILENO);
      ::close(answers[1]);
      CarryOutRuns(argv[0], runs, go[1], firstInt, firstTerm, before);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(go[1]);
    ::close(answers[1]);
    if (pid < 0) {
      ::close(go[0]);
      ::close(answers[0]);
      std::fprintf(stderr, "avalanche-batch: cannot start run %ld: %s\n", number, std::strerror(errno));
      return false;
    }
    worker.pid = pid, worker.go = go[0], worker.answers = answers[0];
    worker.stream = std::make_unique<WorkerStream>(answers[0]);
    return true;
  };

  bool anyFailed = false;
  int stoppedBy = 0;
  for (size_t index = 0; index < runs.size(); ++index) {
    const Run& run = runs[index];
    if (stopSignal) {
      stoppedBy = stopSignal;
      break;
    }
    if (completed.count(run.number) && completed[run.number]) continue;
    if (!worker.pid && !startWorker(run.number)) {
      endWorker();
      return kBatchFailure;
    }
    const uint32_t told = static_cast<uint32_t>(index);
    std::string line;
    const bool answered = ::send(worker.go, &told, sizeof told, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof told) &&
                          worker.stream->NextRow(run.number, line);
    if (!answered) {
      // The worker ended during the run (or before it): the run's line says how, as a run's own
      // process that ended so would have it.
      const int wait = endWorker();
      if (WIFSIGNALED(wait)) {
        const int signal = WTERMSIG(wait);
        // A stop's signal that reached the run too: the run was cut short and is not recorded.
        if (stopSignal && (signal == SIGINT || signal == SIGTERM)) {
          stoppedBy = stopSignal;
          break;
        }
        line = std::to_string(run.number) + "\t" + std::to_string(128 + signal) + "\tfailed" + kNoSummary +
               "avalanche-batch: the run ended on signal " + std::to_string(signal) + "\n";
      } else {
        line = std::to_string(run.number) + "\t" + std::to_string(WEXITSTATUS(wait)) + "\tfailed" + kNoSummary +
               "avalanche-batch: the run ended without its results\n";
      }
    }
    const std::vector<std::string> fields = Split(line, '\t');
    const std::string outcome = fields.size() > 2 ? fields[2] : "";
    if (outcome == "interrupted") {
      // The run's status is 128 + the signal that stopped it, should the chunk have had none.
      const int status = fields.size() > 1 ? std::atoi(fields[1].c_str()) : 0;
      stoppedBy = stopSignal ? static_cast<int>(stopSignal) : status > 128 ? status - 128 : SIGTERM;
      break;
    }
    if (outcome != "completed") anyFailed = true;
    if (!AppendRow(results, line)) {
      std::fprintf(stderr, "avalanche-batch: cannot write the results file %s: %s\n", resultsPath,
                   std::strerror(errno));
      endWorker();
      return kBatchFailure;
    }
  }
  endWorker();
  if (::close(results) != 0) {
    std::fprintf(stderr, "avalanche-batch: cannot write the results file %s: %s\n", resultsPath, std::strerror(errno));
    return kBatchFailure;
  }
  if (stoppedBy) return 128 + stoppedBy;
  return anyFailed ? kBatchFailure : 0;
}
