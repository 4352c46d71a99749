// Tests of the batch runner's records of an experiment: the seed, the trace, the recall score,
// the overflow and the manifest.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "batch_fixture.h"

namespace {

using namespace batch_tests;
using nlohmann::json;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

class Experiment : public Batch {
 protected:
  void SetUp() override {
    Batch::SetUp();
    Write("letters.dat", ReadAll(AVALANCHE_EXAMPLES_DIR "/letters.dat"));
  }
  std::vector<std::string> Letters(const std::vector<std::string>& more) const {
    std::vector<std::string> args = {"--data", P("letters.dat"), "--new", "--seed", "11", "--sequences", "6"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

TEST_F(Experiment, TheSummaryNamesTheSeedGivenOrTakenFromTheClock) {
  EXPECT_NE(Run(Letters({})).out.find("\nseed: 11\n"), std::string::npos);
  const Outcome clock = Run({"--data", P("letters.dat"), "--new"});
  const size_t at = clock.out.find("\nseed: ");
  ASSERT_NE(at, std::string::npos) << clock.out;
  const std::string seed = clock.out.substr(at + 7, clock.out.find('\n', at + 1) - at - 7);
  // The seed repeats the run.
  EXPECT_EQ(Run({"--data", P("letters.dat"), "--new", "--seed", seed, "--save", P("a.net")}).status, 0);
  EXPECT_EQ(Run({"--data", P("letters.dat"), "--new", "--seed", seed, "--save", P("b.net")}).status, 0);
  EXPECT_EQ(ReadAll(P("a.net")), ReadAll(P("b.net")));
}

TEST_F(Experiment, TheTraceHasAHeaderAndALosslessRowPerStep) {
  Write("t.csv", "an older file, replaced\n");
  const Outcome o = Run(Letters({"--trace", P("t.csv"), "--report", P("r.rpt")}));
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = Lines(ReadAll(P("t.csv")));
  ASSERT_EQ(lines.size(), 1u + 6 * 9);
  const std::vector<std::string> header = Fields(lines[0]);
  ASSERT_EQ(header.size(), 4u + 5 + 10 + 64 + 64);
  EXPECT_EQ(header[4], "in1");
  EXPECT_EQ(header[9], "av1");
  EXPECT_EQ(header[19], "out1");
  EXPECT_EQ(header[83], "ext1");
  EXPECT_EQ(header.back(), "ext64");
  for (size_t r = 1; r < lines.size(); ++r) {
    const std::vector<std::string> f = Fields(lines[r]);
    ASSERT_EQ(f.size(), header.size()) << r;
    EXPECT_EQ(f[0], std::to_string((r - 1) / 9 + 1));  // sequence
    EXPECT_EQ(f[1], std::to_string((r - 1) % 9 + 1));  // pattern
    EXPECT_EQ(f[2], std::to_string(r - 1));            // clock
    for (size_t k = 4; k < f.size(); ++k) {
      float v = 0.0f;
      const auto read = std::from_chars(f[k].data(), f[k].data() + f[k].size(), v);
      ASSERT_TRUE(read.ec == std::errc() && read.ptr == f[k].data() + f[k].size()) << f[k];
      char again[32];
      ASSERT_EQ(std::string(again, std::to_chars(again, again + 32, v).ptr), f[k]);  // the shortest text
    }
  }
  // The clock of each row is the report block's of that step.
  EXPECT_NE(ReadAll(P("r.rpt")).find("CURRENT TIME IS 53 *****"), std::string::npos);
  EXPECT_EQ(Run(Letters({"--trace", P("again.csv")})).status, 0);
  EXPECT_EQ(ReadAll(P("t.csv")), ReadAll(P("again.csv")));
}

TEST_F(Experiment, ATraceThatCannotBeWrittenFailsTheRunAndLeavesNothingHalfWritten) {
  Write("kept.csv", "kept\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {Letters({"--trace", P("no/such/folder/t.csv"), "--save", P("s.net")}),
       "Cannot open trace file " + P("no/such/folder/t.csv") + ": No such file or directory"},
      {Letters({"--trace", P(""), "--save", P("s.net")}),
       "Cannot open trace file " + P("") + ": not a regular file (a folder)"},
      {{"--data", P("seq.dat"), "--net", P("missing.net"), "--trace", P("kept.csv")},
       "Cannot open network file " + P("missing.net")},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.message + "\n");
    EXPECT_EQ(o.out, "");
  }
  EXPECT_EQ(ReadAll(P("kept.csv")), "kept\n");
  EXPECT_FALSE(std::filesystem::exists(P("s.net")));
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".kept.csv"), std::string::npos) << entry.path();
}

TEST_F(Experiment, RecallScoresWithoutChangingTheRunOrItsFiles) {
  const Outcome plain = Run(Letters({"--save", P("plain.net"), "--report", P("plain.rpt"), "--trace", P("p.csv")}));
  const Outcome scored =
      Run(Letters({"--save", P("scored.net"), "--report", P("scored.rpt"), "--trace", P("s.csv"), "--recall"}));
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(scored.status, 0);
  EXPECT_EQ(ReadAll(P("plain.net")), ReadAll(P("scored.net")));
  EXPECT_EQ(ReadAll(P("plain.rpt")), ReadAll(P("scored.rpt")));
  EXPECT_EQ(ReadAll(P("p.csv")), ReadAll(P("s.csv")));
  ASSERT_EQ(scored.out.rfind(plain.out + "recall error: ", 0), 0u) << scored.out;
  const double error = std::stod(scored.out.substr(plain.out.size() + 14));
  EXPECT_GT(error, 0.0);
  EXPECT_LT(error, 1.0);
  EXPECT_EQ(Run(Letters({"--recall", "--quiet"})).out, "");
}

TEST_F(Experiment, TheFirstOverflowIsSaidOnceAndTheRunGoesOn) {
  Write("huge.dat", "1 1 1 1 2\n1\n3e38 -3e38\n");
  const Outcome o = Run({"--data", P("huge.dat"), "--new", "--mid", "2", "--seed", "3", "--sequences", "40",
                         "--out-learning", "0.9", "--out-forgetting", "0", "--save", P("h.net")});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("clock time: 80\n"), std::string::npos);
  // The grid driven to 3e38 ran away at once, each said when it was first found.
  const std::vector<std::string> lines = Lines(o.out);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"weights overflowed at sequence: 2", "runaway at sequence: 1"}))
      << o.out;
  EXPECT_EQ(o.err,
            "avalanche-batch: the network ran away at sequence 1: the largest magnitude in its grid activities is "
            "3e+38 (above 1e6, or not finite)\n"
            "avalanche-batch: the weights overflowed (a weight became infinite or NaN) at sequence 2\n");
  EXPECT_EQ(Run(Letters({})).out.find("overflowed"), std::string::npos);

  // Recalled, the overflowed network's grid is NaN, and the trace says so; a NaN is the largest
  // magnitude there is.
  const Outcome recall = Run({"--data", P("huge.dat"), "--net", P("h.net"), "--no-train", "--seed", "1", "--sequences",
                              "2", "--trace", P("t.csv")});
  EXPECT_EQ(Lines(recall.out).back(), "runaway at sequence: 1");
  EXPECT_NE(recall.err.find("the largest magnitude in its grid weights is nan"), std::string::npos) << recall.err;
  EXPECT_EQ(ReadAll(P("t.csv")),
            "sequence,pattern,clock,winner,in1,av1,av2,out1,ext1\n1,1,0,0,1,1,0,0,3e+38\n1,2,1,1,0.5,0,1,nan,-3e+38\n"
            "2,1,2,0,1,1,0,nan,3e+38\n2,2,3,1,0.5,0,1,nan,-3e+38\n");
}

// The time of day of a manifest's "2024-06-01T12:34:56.789Z", in milliseconds since the epoch.
long long Milliseconds(const std::string& text) {
  std::tm t = {};
  int ms = -1;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec, &ms) != 7 ||
      text.size() != 24)
    return -1;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<long long>(timegm(&t)) * 1000 + ms;
}

long long MillisecondsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(Experiment, TheManifestTellsTheRunAndItsRerunGivesTheSameBytes) {
  const long long before = MillisecondsNow();
  const Outcome o = Run({"--data", P("letters.dat"), "--new", "--sequences", "5", "--recall", "--save", P("s.net"),
                         "--trace", P("t.csv"), "--report", P("r.rpt"), "--manifest", P("m.json")});
  const long long after = MillisecondsNow();
  ASSERT_EQ(o.status, 0) << o.err;
  const json m = json::parse(ReadAll(P("m.json")));
  EXPECT_EQ(m["program"], "avalanche-batch");
  // The run's times to the millisecond, within the times around it.
  const long long started = Milliseconds(m["started"]), ended = Milliseconds(m["ended"]);
  EXPECT_LE(before, started) << m["started"];
  EXPECT_LE(started, ended);
  EXPECT_LE(ended, after) << m["ended"];
  EXPECT_EQ(m["outcome"], "completed");
  EXPECT_EQ(m["exit_status"], 0);
  EXPECT_FALSE(m["seed_given"].get<bool>());
  EXPECT_NE(o.out.find("seed: " + std::to_string(m["seed"].get<int>()) + "\n"), std::string::npos);
  EXPECT_EQ(m["summary"]["clock_time"], 45);
  EXPECT_EQ(m["summary"]["network_size"], json({1, 5, 1, 10, 8, 8}));
  EXPECT_TRUE(m["summary"]["overflow_sequence"].is_null());
  EXPECT_TRUE(m["summary"]["recall_error"].is_number());
  EXPECT_EQ(m["parameters"]["out_learning"], 0.05);
  EXPECT_EQ(m["inputs"]["data"]["size"], ReadAll(P("letters.dat")).size());
  EXPECT_EQ(m["inputs"]["data"]["sha256"].get<std::string>().size(), 64u);
  ASSERT_EQ(m["outputs"].size(), 3u);
  for (const json& out : m["outputs"]) {
    EXPECT_EQ(out["size"], ReadAll(out["path"].get<std::string>()).size()) << out;
  }

  // Again with the manifest's own options, the report removed first (it is appended to).
  std::filesystem::remove(P("r.rpt"));
  std::vector<std::string> rerun;
  for (const json& a : m["rerun"]) rerun.push_back(a.get<std::string>());
  const Outcome again = Run(rerun);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, o.out);
  const json n = json::parse(ReadAll(P("m.json")));
  EXPECT_TRUE(n["seed_given"].get<bool>());
  EXPECT_EQ(n["outputs"], m["outputs"]);
  EXPECT_EQ(n["summary"], m["summary"]);
}

TEST_F(Experiment, TheManifestIsWrittenAfterAFailureAndAfterCtrlC) {
  const Outcome failed = Run({"--data", P("missing.dat"), "--new", "--manifest", P("m.json")});
  EXPECT_EQ(failed.status, 1);
  json m = json::parse(ReadAll(P("m.json")));
  EXPECT_EQ(m["outcome"], "failed");
  EXPECT_EQ(m["exit_status"], 1);
  EXPECT_EQ(m["message"], " Cannot open data file " + P("missing.dat"));

  const pid_t pid = Start({"--data", P("seq.dat"), "--new", "--sequences", "2000000000", "--trace", P("t.csv"),
                           "--report", P("r.rpt"), "--manifest", P("m.json")});
  // Wait until the run is under way.
  for (int i = 0; i < 2000 && ReadAll(P("r.rpt")).size() < 100000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, SIGINT);
  const Outcome stopped = Finish(pid);
  EXPECT_EQ(stopped.status, 130) << stopped.err;
  m = json::parse(ReadAll(P("m.json")));
  EXPECT_EQ(m["outcome"], "interrupted");
  EXPECT_EQ(m["exit_status"], 130);
  EXPECT_EQ(m["outputs"][1]["option"], "--trace");
  EXPECT_EQ(m["outputs"][1]["size"], ReadAll(P("t.csv")).size());
  EXPECT_EQ(Count(ReadAll(P("t.csv")), "\n"), 1u + m["summary"]["clock_time"].get<size_t>());
}

// What the manifest says was run: the mode by its name, and the sequences the mode runs (a pass
// is one, whatever --sequences says).
TEST_F(Experiment, TheManifestNamesTheModeAndTheSequencesRun) {
  const struct {
    std::vector<std::string> options;
    const char* mode;
    int sequences;
  } cases[] = {
      {{"--mode", "pass", "--sequences", "5"}, "pass", 1},
      {{"--mode", "decay", "--sequences", "3"}, "decay", 3},
      {{"--sequences", "4"}, "continuous", 4},
      {{}, "continuous", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::vector<std::string> args = {"--data", P("seq.dat"), "--new", "--seed", "1", "--manifest", P("m.json")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Run(args).status, 0);
    const json m = json::parse(ReadAll(P("m.json")));
    EXPECT_EQ(m["parameters"]["mode"], c.mode);
    EXPECT_EQ(m["parameters"]["sequences"], c.sequences);
    EXPECT_EQ(m["summary"]["clock_time"], 2 * c.sequences);
  }
}

// A manifest that cannot be written fails the run, which keeps its outputs.
TEST_F(Experiment, AManifestThatCannotBeWrittenFailsTheRunAndKeepsItsOutputs) {
  const Outcome o = Run(Letters({"--save", P("s.net"), "--trace", P("t.csv"), "--manifest", P("no/m.json")}));
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "avalanche-batch: cannot write the manifest " + P("no/m.json") + ": No such file or directory\n");
  EXPECT_EQ(Run({"--data", P("letters.dat"), "--net", P("s.net"), "--quiet"}).status, 0);
  EXPECT_EQ(Count(ReadAll(P("t.csv")), "\n"), 1u + 6 * 9);
}

// Names as the system gives them, in any bytes: the manifest keeps valid UTF-8 as it is and writes
// each other byte as \udcNN, the escape Python's json.load and os.fsencode turn back into it.
TEST_F(Experiment, TheManifestWritesNamesThatAreNotUtf8Losslessly) {
  const std::string folder = "caf\xe9";  // a Latin-1 name
  std::filesystem::create_directory(P(folder));
  const std::string data = "d\xff\xfe.dat", save = "s\xc3\xa9\xc3.net", trace = "q\"\\\x80\x01.csv";
  // A name that is the manifest's own stand-in for a name that is not UTF-8.
  const std::string report =
      "\x01"
      "avalanche-not-utf-8-0-0\x01";
  Write(folder + "/" + data, ReadAll(P("letters.dat")));
  const struct {
    std::string name;
    std::string written;
  } names[] = {
      {data, "\"d\\udcff\\udcfe.dat\""},          {save, "\"s\xc3\xa9\\udcc3.net\""},
      {trace, "\"q\\\"\\\\\\udc80\\u0001.csv\""}, {report, "\"\\u0001avalanche-not-utf-8-0-0\\u0001\""},
      {P(folder), "\"" + P("caf") + "\\udce9\""},
  };
  const std::vector<std::string> args = {"--data",  data,  "--new",    "--seed", "2",          "--save", save,
                                         "--trace", trace, "--report", report,   "--manifest", "m.json"};
  const std::string here = std::filesystem::current_path();
  std::filesystem::current_path(P(folder));
  const Outcome o = Run(args);
  // And as a run of a sweep's chunk in that folder.
  Write(folder + "/chunk.runs", "1\t--data\t" + data + "\t--new\t--seed\t2\t--manifest\tc.json\n");
  const Outcome chunk = Run({"--runs", "chunk.runs", "--results", "r.tsv"});
  std::filesystem::current_path(here);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(chunk.status, 0) << chunk.err;
  EXPECT_EQ(ReadAll(P(folder + "/r.tsv")).substr(0, 14), "1\t0\tcompleted\t");

  const std::string text = ReadAll(P(folder + "/m.json"));
  for (const auto& n : names) EXPECT_NE(text.find(n.written), std::string::npos) << n.written << " in\n" << text;
  // The rest is JSON as ever: read with each escape taken as a Latin-1 character, the manifest
  // describes the files the run wrote.
  std::string latin = text;
  for (size_t at; (at = latin.find("\\udc")) != std::string::npos;) latin.replace(at, 4, "\\u00");
  const json m = json::parse(latin);
  EXPECT_EQ(m["outcome"], "completed");
  EXPECT_EQ(m["command_line"][2], "d\xc3\xbf\xc3\xbe.dat");
  ASSERT_EQ(m["outputs"].size(), 3u);
  for (const json& out : m["outputs"]) {
    const std::string option = out["option"];
    const std::string name = option == "--save" ? save : option == "--trace" ? trace : report;
    EXPECT_EQ(out["size"], ReadAll(P(folder + "/" + name)).size()) << option;
  }
  EXPECT_NE(ReadAll(P(folder + "/c.json")).find(names[0].written), std::string::npos);
}

// Exact repeats skipped: runs whose network falls into a cycle of one sequence or two, and one whose
// weights go on growing, give the whole run's bytes: the summary with the recall, the saved
// network, the manifest but for its times, its command line and what it says of the skip.
TEST_F(Experiment, ARunThatRepeatsItselfEndsAsTheWholeRunWouldEnd) {
  struct Case {
    const char* seed;
    const char* outForgetting;
    const char* sequences;
    json skipped;
  };
  const Case cases[] = {
      {"1", "0.1", "1000", {{"sequence", 113}, {"period", 1}}},
      {"5", "0.1", "1000", {{"sequence", 122}, {"period", 2}}},
      {"5", "0.1", "1001", {{"sequence", 122}, {"period", 2}}},  // the cycle's other phase
      {"1", "0", "1000", nullptr},
  };
  const auto without = [](json m) {
    for (const char* key : {"command_line", "rerun", "started", "ended", "repeats_skipped_from"}) m.erase(key);
    return m;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("seed ") + c.seed + ", " + c.sequences + " sequences");
    const std::vector<std::string> args = {"--data", P("letters.dat"),   "--new",         "--seed",
                                           c.seed,   "--sequences",      c.sequences,     "--out-learning",
                                           "0.1",    "--out-forgetting", c.outForgetting, "--recall",
                                           "--save", P("s.net"),         "--manifest",    P("m.json")};
    std::vector<std::string> stepped = args;
    stepped.push_back("--no-skip-repeats");
    const Outcome whole = Run(stepped);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string wholeNet = ReadAll(P("s.net"));
    const json wholeManifest = json::parse(ReadAll(P("m.json")));
    EXPECT_TRUE(wholeManifest["repeats_skipped_from"].is_null());
    const Outcome skipped = Run(args);
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    const json manifest = json::parse(ReadAll(P("m.json")));
    EXPECT_EQ(manifest["repeats_skipped_from"], c.skipped);
    EXPECT_EQ(skipped.out, whole.out);
    EXPECT_NE(skipped.out.find("recall chain: "), std::string::npos);
    EXPECT_EQ(ReadAll(P("s.net")), wholeNet);
    EXPECT_EQ(without(manifest), without(wholeManifest));
  }
}

TEST_F(Experiment, RepeatsAreNotSkippedWithNoiseAReportATraceOrACurve) {
  const std::vector<std::vector<std::string>> refusals = {
      {"--noise", "0"}, {"--report", P("r.rpt")}, {"--trace", P("t.csv")}, {"--curve", P("c.csv")}};
  for (const std::vector<std::string>& more : refusals) {
    SCOPED_TRACE(more[0]);
    std::vector<std::string> args = {"--data",   P("letters.dat"), "--new", "--seed",           "1",   "--sequences",
                                     "300",      "--out-learning", "0.1",   "--out-forgetting", "0.1", "--manifest",
                                     P("m.json")};
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_EQ(Run(args).status, 0);
    EXPECT_TRUE(json::parse(ReadAll(P("m.json")))["repeats_skipped_from"].is_null());
  }
}

}  // namespace
