// The learning curve's file: its lines gathered in a buffer and written in large blocks to a
// temporary file, which takes the name only when the whole curve is written.
#include "batch/curve.h"

#include <string>

#include "files/safe_write.h"
#include "files/shortest.h"
#include "network/experiment.h"
#include "network/message.h"

const char* const kCurveHeader = "sequence,recall_error,recall_error_cued,identified,chain_broken_at\n";

namespace {

constexpr size_t kBlock = 1 << 20;

struct Curve {
  Replacement file;
  std::string buffer;
};
Curve curve;

int16_t Fail(const char* what, const std::string& why) {
  AbandonCurve();
  ShowMessage2(what, why.c_str());
  return -1;
}

bool Flush(std::string& why) {
  const bool ok = WriteAllTo(curve.file, curve.buffer.data(), curve.buffer.size(), why) == 0;
  curve.buffer.clear();
  return ok;
}

void AppendDouble(std::string& line, double value) {
  char text[32];
  line.append(text, FormatShortest(value, text));
}

}  // namespace

std::string CurveLine(int32_t sequence, const RecallScore& score) {
  std::string line = std::to_string(sequence) + ",";
  AppendDouble(line, score.error);
  line += ',';
  AppendDouble(line, score.errorCued);
  line += ',' + std::to_string(score.identified) + ',';
  if (score.chainBrokenAt >= 0) line += std::to_string(score.chainBrokenAt);
  line += '\n';
  return line;
}

int16_t OpenCurve(const char* name) {
  AbandonCurve();
  // Only a regular file (or none) the user may write is replaced.
  std::string why;
  if (BeginReplacement(name, curve.file, why) != 0) return Fail("Cannot open curve file ", why);
  curve.buffer = kCurveHeader;
  return 0;
}

int16_t AddCurveLine(int32_t sequence, const RecallScore& score) {
  if (curve.file.fd < 0) return -1;
  curve.buffer += CurveLine(sequence, score);
  std::string why;
  if (curve.buffer.size() >= kBlock && !Flush(why)) return Fail("Cannot write curve file ", why);
  return 0;
}

int16_t CloseCurve() {
  if (curve.file.fd < 0) return -1;
  std::string why;
  if (!Flush(why)) return Fail("Cannot write curve file ", why);
  if (CommitReplacement(curve.file, why) != 0) return Fail("Cannot write curve file ", why);
  curve.buffer = std::string();
  return 0;
}

void AbandonCurve() {
  AbandonReplacement(curve.file);
  curve.buffer.clear();
}

bool CurveOpen() { return curve.file.fd >= 0; }
