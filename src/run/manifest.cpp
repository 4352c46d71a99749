// The manifest: a JSON object of the program, the options (and those that give the same bytes
// again), the seed, the parameters as run, the inputs' and outputs' sizes and SHA-256, the summary
// and the outcome.
#include "run/manifest.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "files/safe_write.h"
#include "files/shortest.h"
#include "network/experiment.h"
#include "network/kernels.h"
#include "network/state.h"
#include "version/version.h"

namespace {

using json = nlohmann::ordered_json;

// The file's size and SHA-256, or null where it is not a regular file that can be read.
json FileFacts(const std::string& path) {
  json facts = {{"path", path}, {"size", nullptr}, {"sha256", nullptr}};
  std::string hex;
  size_t size = 0;
  if (!Sha256OfFile(path, hex, &size)) return facts;
  facts["size"] = size;
  facts["sha256"] = hex;
  return facts;
}

// A float as the number its shortest decimal names, so that it reads back to the same float.
json Number(float value) {
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  text[FormatShortest(value, text)] = '\0';
  return std::strtod(text, nullptr);
}

// A double as a number; the non-finite ones (which JSON has no numbers for) as their summary text.
json Number(double value) {
  if (std::isfinite(value)) return value;
  char text[32];
  text[FormatShortest(value, text)] = '\0';
  return text;
}

std::string Iso8601(double seconds) {
  const time_t whole = static_cast<time_t>(seconds);
  tm utc;
  gmtime_r(&whole, &utc);
  char text[64];
  const int ms = static_cast<int>((seconds - static_cast<double>(whole)) * 1000.0);
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                ms < 0     ? 0
                : ms > 999 ? 999
                           : ms);
  return text;
}

// The length of the valid UTF-8 sequence at text[at] (shortest forms only, no surrogates, up to
// U+10FFFF, as JSON's writers check it), or 0 where none starts there.
size_t Utf8Length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const auto follows = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return follows(at + 1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    return follows(at + 1, low, high) && follows(at + 2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    return follows(at + 1, low, high) && follows(at + 2) && follows(at + 3) ? 4 : 0;
  }
  return 0;
}

bool ValidUtf8(const std::string& text) {
  for (size_t at = 0, n; at < text.size(); at += n) {
    if ((n = Utf8Length(text, at)) == 0) return false;
  }
  return true;
}

// A text as a JSON string, losslessly: its valid UTF-8 as JSON writes it, and each byte that is not
// part of valid UTF-8 (a name as the system gives it) as the escape \udcNN, U+DC80..U+DCFF, which
// no valid text gives. It is the surrogateescape form: Python's json.load gives back the name that
// os.fsencode turns into the bytes and open() takes as it is.
std::string QuotedLosslessly(const std::string& text) {
  std::string quoted = "\"", valid;
  const auto flush = [&] {
    if (valid.empty()) return;
    const std::string piece = json(valid).dump();
    quoted.append(piece, 1, piece.size() - 2);
    valid.clear();
  };
  for (size_t at = 0; at < text.size();) {
    const size_t n = Utf8Length(text, at);
    if (n) {
      valid.append(text, at, n);
      at += n;
      continue;
    }
    flush();
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\udc%02x", static_cast<unsigned char>(text[at++]));
    quoted += escape;
  }
  flush();
  return quoted + "\"";
}

// The stand-in of the k-th string that is not valid UTF-8.
std::string StandIn(unsigned salt, size_t k) {
  const std::string mark(1, '\x01');
  return mark + "avalanche-not-utf-8-" + std::to_string(salt) + "-" + std::to_string(k) + mark;
}

// The strings of value that are not valid UTF-8 go to odd, each replaced by its stand-in.
void PutStandIns(json& value, unsigned salt, std::vector<std::string>& odd) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (ValidUtf8(text)) return;
    odd.push_back(text);
    value = StandIn(salt, odd.size() - 1);
  } else if (value.is_structured()) {
    for (json& item : value) PutStandIns(item, salt, odd);
  }
}

// The manifest's text: as JSON writes it, but for the strings that are not valid UTF-8, written
// losslessly where their stand-ins are. A salt whose stand-in a string of the manifest already
// shows is passed over.
std::string ManifestText(const json& manifest) {
  for (unsigned salt = 0;; ++salt) {
    json copy = manifest;
    std::vector<std::string> odd;
    PutStandIns(copy, salt, odd);
    std::string text = copy.dump(2) + "\n";
    std::vector<std::pair<size_t, size_t>> places;  // where each stand-in is written, and its string
    for (size_t k = 0; k < odd.size(); ++k) {
      const std::string written = json(StandIn(salt, k)).dump();
      const size_t at = text.find(written);
      if (at == std::string::npos || text.find(written, at + 1) != std::string::npos) break;
      places.emplace_back(at, k);
    }
    if (places.size() != odd.size()) continue;
    // From the end, so that the places still to do stay where they were found.
    std::sort(places.rbegin(), places.rend());
    for (const auto& [at, k] : places) text.replace(at, json(StandIn(salt, k)).dump().size(), QuotedLosslessly(odd[k]));
    return text;
  }
}

const char* ModeName(int16_t mode) {
  switch (mode) {
    case 2: return "decay";
    case 3: return "pass";
    default: return "continuous";
  }
}

}  // namespace

namespace {

// The digest of what feed gives, in lowercase hexadecimal.
template <typename Feed>
bool Digest(std::string& hex, Feed feed) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return false;
  if (!feed(md.get())) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(md.get(), digest, &length) != 1) return false;
  char text[2 * EVP_MAX_MD_SIZE + 1];
  for (unsigned i = 0; i < length; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  hex = text;
  return true;
}

}  // namespace

bool Sha256OfFile(const std::string& path, std::string& hex, size_t* size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!in) return false;
  size_t total = 0;
  const bool ok = Digest(hex, [&](EVP_MD_CTX* md) {
    unsigned char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;) {
      EVP_DigestUpdate(md, buffer, n);
      total += n;
    }
    return !std::ferror(in.get());
  });
  if (ok && size) *size = total;
  return ok;
}

bool Sha256Of(const std::string& bytes, std::string& hex) {
  return Digest(hex, [&](EVP_MD_CTX* md) { return EVP_DigestUpdate(md, bytes.data(), bytes.size()) == 1; });
}

const char* OutcomeName(bool interrupted, bool failed, bool stoppedOnRunaway) {
  return interrupted ? "interrupted" : failed ? "failed" : stoppedOnRunaway ? "stopped on runaway" : "completed";
}

std::string ManifestFailure(const std::string& path, const char* reason) {
  try {
    return "cannot make the manifest " + path + ": " + reason;
  } catch (...) {
    return std::string();
  }
}

namespace {

json InputFacts(const ManifestInput& input) {
  if (!input.known)
    return input.path ? FileFacts(*input.path) : json({{"path", nullptr}, {"size", nullptr}, {"sha256", nullptr}});
  return {{"path", input.path ? json(*input.path) : json(nullptr)}, {"size", input.size}, {"sha256", input.sha256}};
}

int WriteManifestOrThrow(const RunManifest& r, const std::string& path, std::string& why) {
  json m;
  m["program"] = r.program;
  m["version"] = kAvalancheVersion;
  m["commit"] = *kAvalancheCommit ? json(kAvalancheCommit) : json(nullptr);
  m["tree_modified"] = kAvalancheTreeModified;
  m["kernel_path"] = KernelPathName(ActiveKernelPath());
  m["command_line"] = r.commandLine;
  char cwd[4096];
  m["working_directory"] = ::getcwd(cwd, sizeof cwd) ? json(cwd) : json(nullptr);
  m["rerun"] = r.rerun ? json(*r.rerun) : json(nullptr);
  if (r.rerunNote) m["rerun_note"] = *r.rerunNote;
  m["seed"] = r.seeded ? json(r.seed) : json(nullptr);
  m["seed_given"] = r.seedGiven;
  m["parameters"] = {
      {"aval_activity", Number(Activity)},
      {"aval_threshold", Number(Threshold)},
      {"aval_forgetting", Number(Forgetting)},
      {"aval_learning", Number(Gain)},
      {"out_activity", Number(Activity2)},
      {"out_threshold", Number(Threshold2)},
      {"out_forgetting", Number(Forgetting2)},
      {"out_learning", Number(Gain2)},
      {"noise", noiseOn != 0},
      {"noise_level", Number(noiseLevel)},
      {"training", trainOn != 0},
      {"mode", ModeName(runMode)},
      {"sequences", runMode == 3 ? 1 : r.sequences},
  };
  m["inputs"] = {{"data", InputFacts(r.data)}, {"net", r.net ? InputFacts(*r.net) : json(nullptr)}};
  if (r.newMid) m["inputs"]["new"] = {{"mid", *r.newMid}};
  json summary = {
      {"network_size", {x_in, y_in, x_mid, y_mid, x_out, y_out}},
      {"clock_time", clockTime},
      {"training_cycles", numCycles},
      {"winner", winner},
      {"recall_error", r.recalled ? Number(r.recall.error) : json(nullptr)},
      {"recall_error_cued", r.recalled ? Number(r.recall.errorCued) : json(nullptr)},
      {"recall_errors", nullptr},
      {"recall_winners", nullptr},
      {"run_winners", nullptr},
      {"recall_chain_broken_at", nullptr},
      {"recall_identified", r.recalled ? json(r.recall.identified) : json(nullptr)},
      {"overflow_sequence", r.overflowSequence ? json(r.overflowSequence) : json(nullptr)},
      {"runaway_sequence", r.runawaySequence ? json(r.runawaySequence) : json(nullptr)},
  };
  if (r.recalled) {
    json errors = json::array(), winners = json::array(), runWinners = json::array();
    for (int p = 0; p < r.recall.steps; ++p) {
      errors.push_back(Number(r.recall.errors[p]));
      winners.push_back(r.recall.winners[p]);
      runWinners.push_back(r.recall.runWinners[p]);
    }
    summary["recall_errors"] = errors;
    summary["recall_winners"] = winners;
    summary["run_winners"] = runWinners;
    if (r.recall.chainBrokenAt >= 0) summary["recall_chain_broken_at"] = r.recall.chainBrokenAt;
  }
  m["summary"] = summary;
  json outputs = json::array();
  for (const auto& [option, file] : r.outputs) {
    json facts = FileFacts(file);
    facts["option"] = option;
    outputs.push_back(facts);
  }
  m["outputs"] = outputs;
  m["started"] = Iso8601(r.started);
  m["ended"] = Iso8601(r.ended);
  m["outcome"] = r.outcome;
  m["message"] = r.failure.empty() ? json(nullptr) : json(r.failure);
  m["exit_status"] = r.exitStatus;
  m["repeats_skipped_from"] =
      r.repeatsSkippedFrom ? json{{"sequence", r.repeatsSkippedFrom}, {"period", r.repeatPeriod}} : json(nullptr);

  const std::string text = ManifestText(m);
  // Replaced whole, and only a regular file the user may write.
  Replacement file;
  std::string reason;
  if (BeginReplacement(path.c_str(), file, reason) != 0 || WriteAllTo(file, text.data(), text.size(), reason) != 0 ||
      CommitReplacement(file, reason) != 0) {
    AbandonReplacement(file);
    why = "cannot write the manifest " + reason;
    return -1;
  }
  return 0;
}

}  // namespace

int WriteRunManifest(const RunManifest& r, const std::string& path, std::string& why) {
  // Nothing that goes wrong here may end the program: the run's outputs are written already.
  try {
    return WriteManifestOrThrow(r, path, why);
  } catch (const std::exception& e) {
    why = ManifestFailure(path, e.what());
  } catch (...) {
    why = ManifestFailure(path, "unknown error");
  }
  return -1;
}
