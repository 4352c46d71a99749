// The browser tests' native twin of the page: linked with a program in place of the window
// backend, it runs the program headless and gives it, step by step as it waits for the user, the
// input the browser test gave the page; when it waits with nothing left to do, it writes what the
// screen shows, so the test can hold the canvas against it.
//
//   AVALANCHE_WEB_EVENTS         a file of input events, one a line:
//                                  down|up SCAN EXTENDED MODS KEY   (scan in hex, the rest decimal)
//                                  text CH                          (code page 850, decimal)
//                                  move X Y | press BUTTON | release BUTTON | blur
//                                in steps ended by a line "wait": each step comes when the program
//                                waits with nothing left of the step before, as the browser test
//                                acts only once the page waits; an event ending in "@MS" comes
//                                MS milliseconds after its step (a button let go a moment after
//                                its press, as the browser test does it); a line "shot PATH"
//                                writes what the screen shows then, as the end does
//   AVALANCHE_WEB_FRAME          where the picture shown at the end goes, as a binary PPM (P6);
//                                unset: nowhere
//   AVALANCHE_WEB_START_SECONDS  the local time of day at which the clock starts, in seconds
//                                (the page's is the browser's clock; headless it is 0)
//   AVALANCHE_WEB_TRACE          where the session's trace goes at the end, made the plain way (the
//                                values of every step copied as it is told to the page's panel,
//                                which the program then has), for the page's to be held against
//   AVALANCHE_WEB_RECALL         where the recall after each sequence that the page's panel is
//                                told goes at the end, one a line: the sequence, the recall error
//                                cued (the shortest text of the double) and the step at which the
//                                chain broke (-1: intact), comma-separated
//   AVALANCHE_WEB_TIMES          for measurements: where the wall time each step took goes, from
//                                its coming, or the end of the last pause it made the program
//                                take, to the program's next wait, in ms, one step a line; the
//                                program's clock and pauses are then the machine's, as on the
//                                page, so that a run shows the screen as often as there
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../support/copied_trace.h"
#include "files/shortest.h"
#include "network/experiment.h"
#include "platform/backend.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/panel.h"
#include "platform/window_backend.h"

namespace {

void Fail(const char* why, const char* what = "") {
  std::fprintf(stderr, "harness: %s%s\n", why, what);
  std::exit(2);
}

FILE* events = nullptr;
const char* eventsPath = "";
int lineNo = 0;
int64_t stepAt = 0;  // the virtual time at which the step being read is queued

// What the screen shows, as a binary PPM.
void WriteFrame(const char* path) {
  const std::vector<uint8_t>& frame = HeadlessShownFrame();
  const int w = screenwidth(), h = screenheight();
  if (static_cast<int>(frame.size()) != w * h) Fail("nothing to write");
  uint32_t rgb[16];
  screenpalette(rgb);
  FILE* f = std::fopen(path, "wb");
  if (!f) Fail("cannot write ", path);
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (uint8_t p : frame) {
    const uint32_t c = rgb[p & 15];
    const unsigned char px[3] = {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                                 static_cast<unsigned char>(c)};
    std::fwrite(px, 1, 3, f);
  }
  if (std::fclose(f) != 0) Fail("cannot write ", path);
}

// Queues the events of the next step; false when none are left.
bool QueueStep() {
  if (!events) return false;
  char line[256];
  bool any = false;
  while (std::fgets(line, sizeof line, events)) {
    ++lineNo;
    char verb[16] = {};
    unsigned scan = 0;
    int a = 0, b = 0, c = 0;
    if (std::sscanf(line, "%15s", verb) != 1 || verb[0] == '#') continue;
    if (!std::strcmp(verb, "wait")) {
      if (any) return true;
      continue;
    }
    if (!std::strcmp(verb, "shot")) {
      char path[200] = {};
      if (std::sscanf(line, "%*s %199s", path) != 1) Fail("a shot without a file in ", eventsPath);
      WriteFrame(path);
      continue;
    }
    if (!any) stepAt = static_cast<int64_t>(HeadlessNow());
    any = true;
    int64_t at = -1;
    if (const char* later = std::strchr(line, '@')) at = stepAt + std::atoi(later + 1);
    bool ok = true;
    if (!std::strcmp(verb, "down") || !std::strcmp(verb, "up")) {
      ok = std::sscanf(line, "%*s %x %d %d %d", &scan, &a, &b, &c) == 4;
      const auto s = static_cast<uint8_t>(scan);
      const auto mods = static_cast<uint16_t>(b);
      const auto key = static_cast<uint8_t>(c);
      if (ok && verb[0] == 'd') HeadlessKeyDown(s, mods, key, a != 0, at);
      if (ok && verb[0] == 'u') HeadlessKeyUp(s, mods, key, a != 0, at);
    } else if (!std::strcmp(verb, "text")) {
      ok = std::sscanf(line, "%*s %d", &a) == 1;
      InputEvent e;
      e.kind = InputKind::Text;
      e.ch = static_cast<uint8_t>(a);
      if (ok) HeadlessPush(e, at);
    } else if (!std::strcmp(verb, "move")) {
      ok = std::sscanf(line, "%*s %d %d", &a, &b) == 2;
      if (ok) HeadlessMouseMove(a, b, at);
    } else if (!std::strcmp(verb, "press") || !std::strcmp(verb, "release")) {
      ok = std::sscanf(line, "%*s %d", &a) == 1;
      if (ok && verb[0] == 'p') HeadlessButtonDown(static_cast<uint8_t>(a), at);
      if (ok && verb[0] == 'r') HeadlessButtonUp(static_cast<uint8_t>(a), at);
    } else if (!std::strcmp(verb, "blur")) {
      HeadlessFocusLost(at);
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "harness: %s:%d: cannot read \"%s\"\n", eventsPath, lineNo, verb);
      std::exit(2);
    }
  }
  std::fclose(events);
  events = nullptr;
  return any;
}

using Clock = std::chrono::steady_clock;
const Clock::time_point started = Clock::now();
const char* timesPath = nullptr;
std::vector<double> stepTimes;
Clock::time_point stepQueued;
bool stepGoing = false;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void WriteTimes() {
  FILE* f = std::fopen(timesPath, "w");
  if (!f) Fail("cannot write ", timesPath);
  for (double ms : stepTimes) std::fprintf(f, "%.3f\n", ms);
  if (std::fclose(f) != 0) Fail("cannot write ", timesPath);
}

// The page's panel as the plain copy of the trace sees it, and the recalls it is told.
const char* tracePath = nullptr;
const char* recallPath = nullptr;
CopiedTrace copied;
std::string recalls;
const PanelOps kCopyingPanel = {
    [] { return true; },
    [](int, int, int) { copied.RunStarted(); },
    [](int32_t sequence, int32_t, int16_t, double) { copied.Step(sequence); },
    nullptr,
    [](const float*, int, int) {},
    [] {},
    [](int64_t) {},
    [](int32_t sequence, double errorCued, int16_t chainBrokenAt) {
      char cued[32];
      recalls += std::to_string(sequence) + "," + std::string(cued, FormatShortest(errorCued, cued)) + "," +
                 std::to_string(chainBrokenAt) + "\n";
    },
    nullptr,
};

void WriteText(const char* path, const std::string& text) {
  FILE* f = std::fopen(path, "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0)
    Fail("cannot write ", path);
}

// The program waits for the user with nothing queued: the next step comes; when none is left,
// what it shows is written and the run ends.
void Waiting(const char*) {
  if (stepGoing) stepTimes.push_back(MsSince(stepQueued));
  stepGoing = QueueStep();
  if (stepGoing) {
    stepQueued = Clock::now();
    return;
  }
  if (const char* path = std::getenv("AVALANCHE_WEB_FRAME")) WriteFrame(path);
  if (timesPath) WriteTimes();
  if (tracePath) WriteText(tracePath, copied.text);
  if (recallPath) WriteText(recallPath, recalls);
  std::fflush(stdout);
  std::_Exit(0);
}

uint32_t startSeconds = 0;
uint32_t StartSeconds() { return startSeconds; }
uint64_t RealMillis() { return static_cast<uint64_t>(MsSince(started)); }
void RealSleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms > 0 ? ms : 0));
  stepQueued = Clock::now();  // a pause is no work: what a step took is timed from its last one
}
BackendOps withClock;

}  // namespace

void WindowNote(const char*, const char*) {}

void UseWindowBackend() {
  withClock = HeadlessBackend();
  if (const char* s = std::getenv("AVALANCHE_WEB_START_SECONDS")) {
    startSeconds = static_cast<uint32_t>(std::strtoul(s, nullptr, 10) % 86400u);
    withClock.startSecondsOfDay = StartSeconds;
  }
  timesPath = std::getenv("AVALANCHE_WEB_TIMES");
  if (timesPath) {
    withClock.millis = RealMillis;
    withClock.sleep = RealSleep;
  }
  InstallBackend(&withClock);
  tracePath = std::getenv("AVALANCHE_WEB_TRACE");
  recallPath = std::getenv("AVALANCHE_WEB_RECALL");
  if (tracePath || recallPath) InstallPanel(&kCopyingPanel);
  HeadlessReset();
  HeadlessOnStuck(Waiting);
  if (const char* path = std::getenv("AVALANCHE_WEB_EVENTS")) {
    eventsPath = path;
    events = std::fopen(path, "r");
    if (!events) Fail("cannot open the events file ", path);
  }
}
