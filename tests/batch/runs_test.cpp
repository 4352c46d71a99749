// Tests of the batch runner's chunks of runs (--runs): each run as the runner alone gives it, the
// failures, a chunk finished by running it again, a stop, and bad chunk files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch_fixture.h"
#include "unusual_files.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Checks --runs, by which one process works through a numbered list of runs and adds a
// tab-separated line for each to a results file. Chunk writes the list and reads the results back
// as rows, which are compared with the same runs done one at a time. Rows already in the results
// file decide what a second call still has to do, so the tests for resuming and stopping depend on
// what earlier calls left there. The macro affects just the number of runs in the stop test; its
// test is nested because a compiler without __has_feature could not parse it in one condition.
#define AVALANCHE_SANITIZED 1
#endif
#endif

namespace {

using namespace batch_tests;

#ifdef AVALANCHE_SANITIZED
constexpr int kStopRuns = 60;
#else
// Enough that a stop finds runs left to do, yet the second call must still work through the rest,
// so a larger number lengthens the test.
constexpr int kStopRuns = 400;
#endif
using nlohmann::json;

// Keeps empty fields, the last one included: "a\t\t" gives three. Result lines often end in an
// empty message, which a getline loop would drop, making the row one field short.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    fields.push_back(text.substr(start, at - start));
  fields.push_back(text.substr(start));
  return fields;
}

std::string Sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < length; ++i) {
    // Two digits with a leading zero, so a byte of 5 gives "05" and the text has the fixed length
    // of 64; the third char of the buffer is for the terminator.
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// The value after "name: " in a summary, or "" where the summary has no such line.
std::string SummaryValue(const std::string& summary, const std::string& name) {
  const size_t at = summary.find(name + ": ");
  if (at == std::string::npos) return "";
  // Skips the name and ": ". For "seed: 7\n" found at 0, from is 4 + 2 = 6 and the value is "7".
  const size_t from = at + name.size() + 2;
  return summary.substr(from, summary.find('\n', from) - from);
}

// What a chunk started as pid left in the folders a scratch file could go to (it should leave nothing).
std::vector<std::string> LeftBehind(pid_t pid) {
  std::vector<std::string> left;
  const std::string lead = "avalanche-runs-" + std::to_string(pid) + "-";
  std::vector<std::string> bases = {"/dev/shm", "/tmp"};
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) bases.push_back(tmp);
  for (const std::string& base : bases) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
      if (entry.path().filename().string().rfind(lead, 0) == 0) left.push_back(entry.path().string());
    }
  }
  return left;
}

// A child of the process pid (a run's process, for a chunk), or 0 while it has none.
pid_t ChildOf(pid_t pid) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string stat = ReadAll(entry.path().string() + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 1));
    std::string state;
    long parent = 0;
    if (fields >> state >> parent && parent == pid) return static_cast<pid_t>(std::stol(entry.path().filename()));
  }
  return 0;
}

class Chunk : public Batch {
 protected:
  void SetUp() override {
    Batch::SetUp();
    Write("letters.dat", ReadAll(AVALANCHE_EXAMPLES_DIR "/letters.dat"));
    Write("huge.dat", "1 1 1 1 2\n1\n3e38 -3e38\n");
  }

  // The chunk file of these runs, numbered from 1, their arguments tab-separated.
  void WriteChunk(const std::vector<std::vector<std::string>>& runs, long first = 1) const {
    std::string text;
    for (size_t i = 0; i < runs.size(); ++i) {
      // Numbers run on from first, so four runs with first = 11 become 11 to 14. Tabs separate the
      // arguments and a newline ends the run, so no argument may contain either.
      text += std::to_string(first + static_cast<long>(i));
      for (const std::string& a : runs[i]) text += "\t" + a;
      text += "\n";
    }
    Write("chunk.runs", text);
  }

  Outcome RunChunk() const { return Run({"--runs", P("chunk.runs"), "--results", P("results.tsv")}); }
  // The chunk in a process group of its own, as a shell, GNU parallel or Slurm starts it.
  pid_t StartChunkInItsGroup() const {
    return Start({"--runs", P("chunk.runs"), "--results", P("results.tsv")}, {}, "", true);
  }

  // The results file's lines, each as its fields.
  std::vector<std::vector<std::string>> Rows() const {
    std::vector<std::vector<std::string>> rows;
    std::string text = ReadAll(P("results.tsv"));
    // A missing or empty file means no rows. Leaving here also keeps back() and pop_back() below
    // from an empty string, where they are undefined.
    if (text.empty()) return rows;
    EXPECT_EQ(text.back(), '\n');
    // Without this, Split would return an empty last line as an extra row.
    text.pop_back();
    for (const std::string& line : Split(text, '\n')) rows.push_back(Split(line, '\t'));
    return rows;
  }
};

TEST_F(Chunk, EachRunGivesWhatTheBatchRunnerAloneGives) {
  const std::string letters = P("letters.dat");
  const std::vector<std::vector<std::string>> runs = {
      {"--data", letters, "--new", "--seed", "1", "--sequences", "20", "--recall"},
      {"--data", letters, "--new", "--mid", "4", "--seed", "2", "--sequences", "7", "--noise", "0.3", "--mode", "decay",
       "--aval-learning", "0.8", "--out-threshold", "0.125"},
      {"--data", letters, "--new", "--seed", "3", "--mode", "pass", "--no-train", "--recall"},
      {"--data", P("huge.dat"), "--new", "--mid", "2", "--seed", "3", "--sequences", "40", "--out-learning", "0.9",
       "--out-forgetting", "0", "--recall"},
      {"--data",   letters,    "--new",      "--seed",    "5",        "--sequences",   "3",
       "--recall", "--save",   P("k.net"),   "--trace",   P("k.csv"), "--report",      P("k.rpt"),
       "--png",    P("k.png"), "--manifest", P("k.json"), "--curve",  P("k.curve.csv")},
      // A broken chain, and a runaway that ends the run.
      {"--data", letters, "--new", "--seed", "6", "--sequences", "50", "--out-learning", "0.7", "--out-forgetting",
       "0.05", "--recall"},
      {"--data", P("huge.dat"), "--new", "--mid", "2", "--seed", "3", "--sequences", "40", "--stop-on-runaway",
       "--recall"},
  };
  WriteChunk(runs);
  const pid_t pid = Start({"--runs", P("chunk.runs"), "--results", P("results.tsv")});
  const Outcome chunk = Finish(pid);
  ASSERT_EQ(chunk.status, 0) << chunk.err;
  // The networks saved only for their SHA-256 are gone, and their folder with them.
  EXPECT_EQ(LeftBehind(pid), std::vector<std::string>{});
  // The notices of runaway and overflow, led by their runs.
  const std::string away =
      "avalanche-batch: the network ran away at sequence 1: the largest magnitude in its grid activities is 3e+38 "
      "(above 1e6, or not finite)\n";
  EXPECT_EQ(chunk.err, "run 4: " + away +
                           "run 4: avalanche-batch: the weights overflowed (a weight became infinite or NaN) at "
                           "sequence 2\nrun 7: " +
                           away);
  const std::vector<std::vector<std::string>> rows = Rows();
  ASSERT_EQ(rows.size(), runs.size());
  const std::vector<std::string> kept = {"k.net", "k.csv", "k.rpt", "k.png", "k.json", "k.curve.csv"};
  std::map<std::string, std::string> chunkFiles;
  for (const std::string& name : kept) chunkFiles[name] = ReadAll(P(name));
  for (const std::string& name : kept) std::filesystem::remove(P(name));

  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const std::vector<std::string>& row = rows[i];
    ASSERT_EQ(row.size(), 15u);
    std::vector<std::string> alone = runs[i];
    const bool saves = i == 4;
    if (!saves) alone.insert(alone.end(), {"--save", P("alone.net")});
    const Outcome o = Run(alone);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(row[0], std::to_string(i + 1));
    EXPECT_EQ(row[1], "0");
    EXPECT_EQ(row[2], "completed");
    EXPECT_EQ(row[3], SummaryValue(o.out, "clock time"));
    EXPECT_EQ(row[4], SummaryValue(o.out, "training cycles"));
    EXPECT_EQ(row[5], SummaryValue(o.out, "winner"));
    EXPECT_EQ(row[6], SummaryValue(o.out, "seed"));
    EXPECT_EQ(row[7], SummaryValue(o.out, "recall error"));
    EXPECT_EQ(row[8], SummaryValue(o.out, "recall error cued"));
    const std::string identified = SummaryValue(o.out, "recall identified");  // I of M
    EXPECT_EQ(row[9], identified.substr(0, identified.find(' ')));
    const std::string chain = SummaryValue(o.out, "recall chain");
    EXPECT_EQ(row[10], chain.rfind("broken at step ", 0) == 0 ? chain.substr(15) : "") << chain;
    EXPECT_EQ(row[11], SummaryValue(o.out, "weights overflowed at sequence"));
    EXPECT_EQ(row[12], SummaryValue(o.out, "runaway at sequence"));
    EXPECT_EQ(row[13], Sha256(ReadAll(P(saves ? "k.net" : "alone.net"))));
    EXPECT_EQ(row[14], "");
  }
  EXPECT_EQ(rows[1][7] + rows[1][8] + rows[1][9] + rows[1][10], "") << "no recall asked for";
  EXPECT_EQ(rows[3][11] + "," + rows[3][12], "2,1");
  EXPECT_EQ(rows[5][10], "4");
  EXPECT_EQ(rows[6][3] + "," + rows[6][12], "2,1") << "stopped after the sequence it ran away in";
  for (const char* name : {"k.net", "k.csv", "k.rpt", "k.png", "k.curve.csv"})
    EXPECT_EQ(chunkFiles[name], ReadAll(P(name))) << name;
  // The manifest is the run's own, but for its times.
  json fromChunk = json::parse(chunkFiles["k.json"]), alone = json::parse(ReadAll(P("k.json")));
  for (json* m : {&fromChunk, &alone}) m->erase("started"), m->erase("ended");
  EXPECT_EQ(fromChunk, alone);
}

// The chunk's runs share one process, each from the state a process just started has: each run's
// line, files and messages are those it has in a chunk of its own, whatever ran before it.
TEST_F(Chunk, EachRunGivesTheLineAndFilesItGivesInAChunkOfItsOwn) {
  const std::string letters = P("letters.dat");
  std::vector<std::vector<std::string>> runs = {
      {"--data", letters, "--new", "--seed", "1", "--sequences", "300", "--recall", "--out-forgetting", "0.1"},
      // Its messages (a runaway, an overflow) longer than its line.
      {"--data", P("huge.dat"), "--new", "--mid", "2", "--seed", "3", "--sequences", "40"},
      {"--data", letters, "--new", "--mid", "4", "--seed", "2", "--sequences", "7", "--noise", "0.3", "--png",
       P("2.png"), "--manifest", P("2.json"), "--trace", P("2.csv")},
      {"--data", P("missing.dat"), "--new", "--seed", "1"},
      {"--data", letters, "--new", "--seed", "5", "--sequences", "30", "--mode", "decay", "--png", P("4.png"),
       "--manifest", P("4.json"), "--save", P("4.net"), "--curve", P("4.curve.csv"), "--report", P("4.rpt")},
      {"--data", letters, "--net", P("4.net"), "--seed", "9", "--no-train", "--sequences", "3", "--recall"},
  };
  WriteChunk(runs);
  const Outcome together = RunChunk();
  EXPECT_EQ(together.status, 1) << together.err;  // the run of a missing file failed
  const std::string lines = ReadAll(P("results.tsv"));
  const std::vector<std::string> outputs = {"2.png", "2.csv", "4.png", "4.net", "4.curve.csv", "4.rpt"};
  std::map<std::string, std::string> files;
  for (const std::string& name : outputs) files[name] = ReadAll(P(name));
  const json manifests[] = {json::parse(ReadAll(P("2.json"))), json::parse(ReadAll(P("4.json")))};
  std::filesystem::remove(P("4.rpt"));  // appended to

  std::string alone, messages;
  for (size_t i = 0; i < runs.size(); ++i) {
    WriteChunk({runs[i]}, static_cast<long>(i + 1));
    std::filesystem::remove(P("results.tsv"));
    messages += RunChunk().err;
    alone += ReadAll(P("results.tsv"));
  }
  EXPECT_EQ(lines, alone);
  EXPECT_EQ(together.err, messages);
  EXPECT_EQ(Count(lines, "\tcompleted\t"), 5u);
  for (const std::string& name : outputs) EXPECT_EQ(files[name], ReadAll(P(name))) << name;
  int at = 0;
  for (const char* name : {"2.json", "4.json"}) {
    json m = manifests[at++], n = json::parse(ReadAll(P(name)));
    for (json* j : {&m, &n}) j->erase("started"), j->erase("ended");
    EXPECT_EQ(m, n) << name;
  }
}

// A run that ends its process (here made to crash by the tests' builds, after its outputs) has the
// line of a run that ended on that signal, with what it said up to there; the runs after it go on,
// as they would have had it crashed in a process of its own.
TEST_F(Chunk, ARunThatCrashesHasItsLineAndTheRestGoOn) {
  std::vector<std::vector<std::string>> runs;
  for (int seed = 1; seed <= 5; ++seed)
    runs.push_back({"--data", P("huge.dat"), "--new", "--mid", "2", "--seed", std::to_string(seed), "--sequences", "3",
                    "--save", P(std::to_string(seed) + ".net")});
  WriteChunk(runs);
  ASSERT_EQ(RunChunk().status, 0);
  const std::vector<std::vector<std::string>> whole = Rows();
  std::filesystem::remove(P("results.tsv"));

  // Runs 2 and 3: the second crashes as the first of a worker started again.
  ASSERT_EQ(::setenv("AVALANCHE_TEST_CRASH_RUNS", "2,3", 1), 0);
  const Outcome crashed = RunChunk();
  ::unsetenv("AVALANCHE_TEST_CRASH_RUNS");
  EXPECT_EQ(crashed.status, 1);
  const std::vector<std::vector<std::string>> rows = Rows();
  ASSERT_EQ(rows.size(), 5u) << ReadAll(P("results.tsv"));
  for (int i : {0, 3, 4}) EXPECT_EQ(rows[i], whole[i]) << i + 1;
  for (int i : {1, 2}) {
    SCOPED_TRACE(i + 1);
    ASSERT_EQ(rows[i].size(), 15u);
    EXPECT_EQ(rows[i][0], std::to_string(i + 1));
    EXPECT_EQ(rows[i][1], std::to_string(128 + SIGABRT));
    EXPECT_EQ(rows[i][2], "failed");
    EXPECT_EQ(rows[i][14], "avalanche-batch: the run ended on signal " + std::to_string(SIGABRT));
    EXPECT_EQ(Count(crashed.err, "run " + std::to_string(i + 1) + ": avalanche-batch: the network ran away"), 1u)
        << crashed.err;
  }
  EXPECT_EQ(Count(crashed.err, ": avalanche-batch: the network ran away at sequence 1"), 5u) << crashed.err;
}

// A chunk held up (here stopped and started again) while its worker goes on finds every run's
// messages and line, however many of them came at once.
TEST_F(Chunk, AChunkHeldUpLosesNoMessageAndNoLine) {
  std::vector<std::vector<std::string>> runs;
  for (int i = 1; i <= 150; ++i) {
    if (i % 2) {
      runs.push_back({"--data", P("seq.dat"), "--new", "--seed", "70000"});  // the usage, then the line
    } else {
      runs.push_back({"--data", P("huge.dat"), "--new", "--mid", "2", "--seed", std::to_string(i), "--sequences", "3"});
    }
  }
  WriteChunk(runs);
  const pid_t pid = Start({"--runs", P("chunk.runs"), "--results", P("results.tsv")});
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    ::kill(pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    ::kill(pid, SIGCONT);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (std::chrono::steady_clock::now() >= deadline) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the chunk did not end: " << ReadAll(P("results.tsv")).size() << " bytes of lines";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  const std::vector<std::vector<std::string>> rows = Rows();
  ASSERT_EQ(rows.size(), runs.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], std::to_string(i + 1));
    EXPECT_EQ(rows[i][2], i % 2 ? "completed" : "failed");
  }
  const std::string err = ReadAll(P("stderr"));
  EXPECT_EQ(Count(err, ": usage: avalanche-batch --data FILE"), 75u);
  EXPECT_EQ(Count(err, ": avalanche-batch: the network ran away at sequence 1"), 75u);
  EXPECT_EQ(Count(err, "run 150: avalanche-batch: the network ran away at sequence 1"), 1u);
}

TEST_F(Chunk, AFailedRunHasItsLineAndTheChunkGoesOn) {
  WriteChunk({{"--data", P("seq.dat"), "--new", "--seed", "70000"},
              {"--data", P("seq.dat"), "--new", "--seed", "1", "--save", P("no/such/folder/n.net")},
              {"--data", P("missing.dat"), "--new", "--seed", "1"},
              {"--data", P("seq.dat"), "--new", "--seed", "1"}});
  const Outcome o = RunChunk();
  EXPECT_EQ(o.status, 1);
  const std::vector<std::vector<std::string>> rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  const std::string failed[][2] = {{"2", "bad options"}, {"1", "n.net"}, {"1", "missing.dat"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(rows[i][1], failed[i][0]);
    EXPECT_EQ(rows[i][2], "failed");
    ASSERT_EQ(rows[i].size(), 15u);
    EXPECT_EQ(rows[i][3] + rows[i][7] + rows[i][12] + rows[i][13], "");
    EXPECT_NE(rows[i][14].find(failed[i][1]), std::string::npos) << rows[i][14];
  }
  EXPECT_EQ(rows[3][2], "completed");
  EXPECT_NE(o.err.find("run 1: avalanche-batch: --seed takes a whole number from 0 to 65535, not 70000\n"),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("run 3:  Cannot open data file " + P("missing.dat") + "\n"), std::string::npos) << o.err;
}

TEST_F(Chunk, TheChunkRunAgainSkipsItsCompletedRunsAndDropsACutLine) {
  std::vector<std::vector<std::string>> runs;
  for (int seed = 1; seed <= 4; ++seed)
    runs.push_back({"--data", P("seq.dat"), "--new", "--seed", std::to_string(seed), "--sequences", "3"});
  WriteChunk(runs, 11);
  ASSERT_EQ(RunChunk().status, 0);
  const std::vector<std::vector<std::string>> whole = Rows();
  // Run 12 failed before, run 13 was cut short in its line, run 14 never ran.
  const std::string before = "11\t0\tcompleted\t" + whole[0][3] + "\tX" + std::string(10, '\t') + "\n12\t1\tfailed" +
                             std::string(12, '\t') + "gone\n13\t0\tcomp";
  Write("results.tsv", before);
  const Outcome again = RunChunk();
  ASSERT_EQ(again.status, 0) << again.err;
  const std::vector<std::vector<std::string>> rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0][4], "X");  // kept as it was, not run again
  EXPECT_EQ(rows[1][2], "failed");
  for (int i = 2; i < 5; ++i) EXPECT_EQ(rows[i], whole[i - 1]);
}

TEST_F(Chunk, AStopEndsTheChunkAfterTheCurrentRunAndRunningItAgainFinishesIt) {
  std::vector<std::vector<std::string>> runs;
  // Long enough that the stop comes with runs still to do; shorter under the sanitizers, which
  // make every run many times slower.
  for (int seed = 1; seed <= kStopRuns; ++seed)
    runs.push_back({"--data", P("letters.dat"), "--new", "--seed", std::to_string(seed), "--sequences", "100"});
  WriteChunk(runs);
  const pid_t pid = Start({"--runs", P("chunk.runs"), "--results", P("results.tsv")});
  // Stopped once its first run has its line.
  for (int i = 0; i < 20000 && ReadAll(P("results.tsv")).find('\n') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(pid, SIGTERM);
  const Outcome stopped = Finish(pid);
  // 128 + 15 = 143. A chunk that is stopped does not end with 0, unlike a single run stopped by
  // Ctrl-C, so a caller can tell that runs are left.
  EXPECT_EQ(stopped.status, 128 + SIGTERM) << stopped.err;
  const std::vector<std::vector<std::string>> partial = Rows();
  ASSERT_GT(partial.size(), 0u);
  // If all runs had finished before the signal came, the rest of the test would prove nothing
  // about resuming.
  ASSERT_LT(partial.size(), runs.size());
  for (size_t i = 0; i < partial.size(); ++i) {
    EXPECT_EQ(partial[i][0], std::to_string(i + 1));
    EXPECT_EQ(partial[i][2], "completed");
  }
  ASSERT_EQ(RunChunk().status, 0);
  const std::vector<std::vector<std::string>> rows = Rows();
  ASSERT_EQ(rows.size(), runs.size());
  // Each number stands once and in order, so the second call did the missing runs and repeated
  // none of the completed ones.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], std::to_string(i + 1));
}

TEST_F(Chunk, BadChunkFilesAndOptionsAreRefusedBeforeAnyRun) {
  const std::string good = "1\t--data\t" + P("seq.dat") + "\t--new\t--seed\t1\n";
  const std::pair<std::string, std::string> files[] = {
      {good + "x\t--data\tseq.dat\n", "chunk.runs:2: a line starts with its run number"},
      {good + "\n", "chunk.runs:2: a line starts with its run number"},
      {good + "2\t--new\n1\t--new\n", "chunk.runs:3: run 1 is already on line 1"},
      // One run has one name: 01 would be run 1 again.
      {good + "01\t--new\n", "chunk.runs:2: a line starts with its run number (1, 2, ...), not \"01\""},
      {good + "0\t--new\n", "chunk.runs:2: a line starts with its run number (1, 2, ...), not \"0\""},
      {good + "+2\t--new\n", "chunk.runs:2: a line starts with its run number (1, 2, ...), not \"+2\""},
  };
  for (const auto& [text, message] : files) {
    Write("chunk.runs", text);
    const Outcome o = RunChunk();
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(P("results.tsv")));
  }
  const std::vector<std::vector<std::string>> invocations = {
      {"--runs", P("chunk.runs")},
      {"--runs", P("chunk.runs"), "--results"},
      {"--runs", P("chunk.runs"), "--results", P("r.tsv"), "--seed", "1"}};
  for (const auto& args : invocations) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("usage: avalanche-batch --runs FILE --results FILE"), std::string::npos) << o.err;
  }
  const Outcome missing = Run({"--runs", P("none.runs"), "--results", P("r.tsv")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot read the runs file"), std::string::npos) << missing.err;
}

// The runs file and the results file are regular files: a device, a pipe or a folder is refused
// at once (neither read without end nor waited on), and nothing runs.
TEST_F(Chunk, TheRunsAndResultsFilesAreRegularFilesOnly) {
  WriteChunk({{"--data", P("seq.dat"), "--new", "--seed", "1", "--save", P("n.net")}});
  ASSERT_TRUE(MakeFifo(P("pipe")));
  std::filesystem::create_directory(P("folder"));
  const struct {
    std::string runs, results;
    int status;
    std::string message;
  } cases[] = {
      {"/dev/zero", P("r.tsv"), 2, "cannot read the runs file /dev/zero: not a regular file (a character device)"},
      {P("pipe"), P("r.tsv"), 2, "cannot read the runs file " + P("pipe") + ": not a regular file (a named pipe)"},
      {P("folder"), P("r.tsv"), 2, "cannot read the runs file " + P("folder") + ": not a regular file (a folder)"},
      {P("chunk.runs"), "/dev/full", 1,
       "cannot use the results file /dev/full: not a regular file (a character device)"},
      {P("chunk.runs"), "/dev/zero", 1,
       "cannot use the results file /dev/zero: not a regular file (a character device)"},
      {P("chunk.runs"), P("pipe"), 1,
       "cannot use the results file " + P("pipe") + ": not a regular file (a named pipe)"},
      {P("chunk.runs"), P("folder"), 1, "cannot use the results file " + P("folder") + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = Run({"--runs", c.runs, "--results", c.results});
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err.substr(0, o.err.find('\n')), "avalanche-batch: " + c.message);
    EXPECT_FALSE(std::filesystem::exists(P("n.net")));
    EXPECT_FALSE(std::filesystem::exists(P("r.tsv")));
  }
  EXPECT_EQ(Describe(P("pipe")), "fifo");
}

// Ctrl-C in a terminal, or Slurm's scancel, signals the chunk's whole process group: the run that
// was under way stops too, as it would alone (its manifest says so), and gets no line; the chunk
// ends with the signal's status, and running it again does that run and the rest. So does a signal
// to the run's process alone.
TEST_F(Chunk, AStopOfTheWholeGroupLeavesTheRunUnderWayForTheNextTime) {
  const struct {
    int signal;
    bool group;
    int status;
  } cases[] = {{SIGINT, true, 130}, {SIGTERM, true, 143}, {SIGINT, false, 130}};
  for (const auto& [signal, group, status] : cases) {
    SCOPED_TRACE(std::to_string(signal) + (group ? " to the group" : " to the run"));
    std::filesystem::remove(P("results.tsv"));
    std::filesystem::remove(P("long.rpt"));
    const auto runs = [&](const char* sequences) {
      return std::vector<std::vector<std::string>>{{"--data", P("seq.dat"), "--new", "--seed", "1"},
                                                   {"--data", P("seq.dat"), "--new", "--seed", "2", "--sequences",
                                                    sequences, "--report", P("long.rpt"), "--manifest", P("long.json")},
                                                   {"--data", P("seq.dat"), "--new", "--seed", "3"}};
    };
    WriteChunk(runs("2000000000"));
    const pid_t pid = StartChunkInItsGroup();
    for (int i = 0; i < 4000 && ReadAll(P("long.rpt")).size() < 100000; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const pid_t target = group ? -pid : ChildOf(pid);
    if (target == 0) ::kill(-pid, SIGKILL);  // never this process's own group
    ASSERT_NE(target, 0);
    ::kill(target, signal);
    const Outcome stopped = Finish(pid);
    EXPECT_EQ(stopped.status, status) << stopped.err;
    const std::vector<std::vector<std::string>> rows = Rows();
    ASSERT_EQ(rows.size(), 1u) << ReadAll(P("results.tsv"));
    EXPECT_EQ(rows[0][2], "completed");
    const json manifest = json::parse(ReadAll(P("long.json")));
    EXPECT_EQ(manifest["outcome"], "interrupted");
    EXPECT_EQ(manifest["exit_status"], status);

    WriteChunk(runs("2"));
    const Outcome again = RunChunk();
    EXPECT_EQ(again.status, 0) << again.err;
    ASSERT_EQ(Rows().size(), 3u);
    for (const auto& row : Rows()) EXPECT_EQ(row[2], "completed");
  }
}

// A stop that comes while a run's process is still starting (here waiting on its data file, a
// pipe nobody writes) ends that process at once, and that run, cut short, gets no line either.
TEST_F(Chunk, AStopOfTheWholeGroupAsARunStartsLeavesThatRunForTheNextTime) {
  ASSERT_TRUE(MakeFifo(P("pipe.dat")));
  // Held open for writing, so that the run's reading of it waits.
  const int writer = ::open(P("pipe.dat").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  WriteChunk({{"--data", P("seq.dat"), "--new", "--seed", "1"}, {"--data", P("pipe.dat"), "--new", "--seed", "2"}});
  const pid_t pid = StartChunkInItsGroup();
  for (int i = 0; i < 4000 && (ReadAll(P("results.tsv")).find('\n') == std::string::npos || !ChildOf(pid)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(-pid, SIGTERM);
  const Outcome stopped = Finish(pid);
  ::close(writer);
  EXPECT_EQ(stopped.status, 143) << stopped.err;
  const std::vector<std::vector<std::string>> rows = Rows();
  ASSERT_EQ(rows.size(), 1u) << ReadAll(P("results.tsv"));
  EXPECT_EQ(rows[0][0], "1");
  EXPECT_EQ(rows[0][2], "completed");

  std::filesystem::remove(P("pipe.dat"));
  Write("pipe.dat", ReadAll(P("seq.dat")));
  EXPECT_EQ(RunChunk().status, 0);
  ASSERT_EQ(Rows().size(), 2u);
  EXPECT_EQ(Rows()[1][2], "completed");
}

}  // namespace
