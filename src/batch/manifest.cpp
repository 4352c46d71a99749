// The manifest of a batch run: its options as given, and again with the seed the run took.
#include "batch/manifest.h"

#include <exception>
#include <string>
#include <vector>

namespace {

int WriteManifestOrThrow(const BatchOptions& o, const BatchResult& r, double started, double ended, std::string& why) {
  RunManifest m;
  m.program = "avalanche-batch";
  m.commandLine = o.arguments;
  // The arguments as given, with the seed the run took added where none was given: the same
  // command again gives the same bytes.
  std::vector<std::string> rerun(o.arguments.begin() + (o.arguments.empty() ? 0 : 1), o.arguments.end());
  if (!o.seed && r.seeded) {
    rerun.push_back("--seed");
    rerun.push_back(std::to_string(r.seed));
  }
  m.rerun = rerun;
  m.seeded = r.seeded;
  m.seed = r.seed;
  m.seedGiven = o.seed.has_value();
  m.sequences = o.sequences;
  m.data.path = o.data;
  if (!o.net.empty()) {
    m.net.emplace();
    m.net->path = o.net;
  }
  if (o.newNet) m.newMid = o.mid;
  m.recalled = r.recalled;
  m.recall = r.recall;
  m.overflowSequence = r.overflowSequence;
  m.runawaySequence = r.runawaySequence;
  const std::pair<const char*, const std::string*> named[] = {
      {"--report", &o.report}, {"--save", &o.save}, {"--png", &o.png}, {"--trace", &o.trace}, {"--curve", &o.curve}};
  for (const auto& [option, path] : named) {
    if (!path->empty()) m.outputs.emplace_back(option, *path);
  }
  m.started = started;
  m.ended = ended;
  m.outcome = OutcomeName(r.interrupted && r.status == 128 + r.stopSignal, r.status != 0, r.stoppedOnRunaway);
  m.failure = r.failure;
  m.exitStatus = r.status;
  m.repeatsSkippedFrom = r.repeatsSkippedFrom;
  m.repeatPeriod = r.repeatPeriod;
  return WriteRunManifest(m, o.manifest, why);
}

}  // namespace

int WriteManifest(const BatchOptions& o, const BatchResult& r, double started, double ended, std::string& why) {
  // Nothing that goes wrong here may end the program: the run's outputs are written already.
  try {
    return WriteManifestOrThrow(o, r, started, ended, why);
  } catch (const std::exception& e) {
    why = ManifestFailure(o.manifest, e.what());
  } catch (...) {
    why = ManifestFailure(o.manifest, "unknown error");
  }
  return -1;
}
