// Entry of the batch runner: the options, the run, and its manifest when one is asked for; or a
// sweep's chunk of runs (--runs); or a data file of random patterns (--make-data).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "batch/batch.h"
#include "batch/make_data.h"
#include "batch/manifest.h"
#include "batch/runs.h"
#include "network/state.h"
#include "version/version.h"

namespace {

double WallClock() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int Main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs")) return RunChunk(argc, argv);
    if (!std::strcmp(argv[i], "--make-data")) return MakeDataFile(argc, argv);
    if (!std::strcmp(argv[i], "--version")) {
      std::printf("avalanche-batch %s\n", kAvalancheVersionText);
      if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
      std::fprintf(stderr, "avalanche-batch: cannot write the version: %s\n", std::strerror(errno));
      return kBatchFailure;
    }
  }
  BatchOptions options;
  if (!ParseBatchOptions(argc, argv, options)) return kBatchUsage;
  if (options.help) {
    std::fputs(kBatchUsageText, stdout);
    std::fputs("\n", stdout);
    std::fputs(kBatchHelpText, stdout);
    // A write that failed before the flush (a help longer than the buffer) leaves the error set.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "avalanche-batch: cannot write the help: %s\n", std::strerror(errno));
      return kBatchFailure;
    }
    return 0;
  }
  const double started = WallClock();
  BatchResult result;
  int status = RunBatch(options, result);
  // Written also after a failure or Ctrl-C, with the outcome.
  if (!options.manifest.empty()) {
    std::string why;
    if (WriteManifest(options, result, started, WallClock(), why) != 0) {
      std::fprintf(stderr, "avalanche-batch: %s\n", why.c_str());
      if (status == 0) status = kBatchFailure;
    }
  }
  FreeMemory();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The system's code says failures by status; what else could throw (running out of memory) is
  // said, not left to end the program on a signal.
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "avalanche-batch: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "avalanche-batch: an unexpected failure\n");
  }
  return kBatchFailure;
}
