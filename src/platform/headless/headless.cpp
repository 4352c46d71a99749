// The headless backend: no window, an injected input queue, a virtual clock, recorded tones.
#include "platform/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/graphics.h"

namespace {

struct Queued {
  InputEvent event;
  uint64_t at;
};

std::deque<Queued> queue;
uint64_t now = 0;
std::vector<ToneRecord> tones;
std::vector<uint8_t> shown;
int presents = 0;
int16_t lastX = 0, lastY = 0;

void DefaultStuck(const char* why) {
  const char* path = std::getenv("AVALANCHE_STUCK_PNG");
  if (!path || !*path) path = "headless-stuck.png";
  const bool saved = graphicsactive() && writescreenpng(path);
  std::fprintf(stderr, "headless: %s%s%s\n", why, saved ? "; the screen is in " : "", saved ? path : "");
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(kHeadlessStuckExit);
}
HeadlessStuckHandler stuck = DefaultStuck;

int Open(int width, int height, int) {
  shown.assign(static_cast<size_t>(width) * height, 0);
  return grOk;
}

void Close() {}

void Present() {
  shown.resize(static_cast<size_t>(screenwidth()) * screenheight());
  ComposeFrame(shown.data());
  ++presents;
}

bool Poll(InputEvent& event) {
  if (queue.empty() || queue.front().at > now) return false;
  event = queue.front().event;
  queue.pop_front();
  return true;
}

void Wait(int ms) {
  if (queue.empty()) {
    stuck("the program waits for input, but the test has queued no more");
    return;
  }
  const uint64_t due = queue.front().at;
  if (due > now) now = std::min(due, now + static_cast<uint64_t>(ms));
}

uint64_t Millis() { return now; }
uint32_t StartSeconds() { return 0; }
void Sleep(int ms) { now += static_cast<uint64_t>(ms > 0 ? ms : 0); }
void Tone(int hz) { tones.push_back({now, hz}); }
const char* LastError() { return nullptr; }

std::string caption;
void Caption(const char* text) { caption = text; }

const BackendOps kOps = {"headless",   Open,  Close, Present,   Poll,    Wait,   Millis,
                         StartSeconds, Sleep, Tone,  LastError, Caption, nullptr};

uint64_t When(int64_t at) { return at < 0 ? now : static_cast<uint64_t>(at); }

}  // namespace

const BackendOps& HeadlessBackend() { return kOps; }

void HeadlessReset() {
  queue.clear();
  now = 0;
  tones.clear();
  presents = 0;
  std::fill(shown.begin(), shown.end(), 0);
  stuck = DefaultStuck;
  lastX = lastY = 0;
}

void HeadlessPush(const InputEvent& event, int64_t at) {
  Queued q{event, When(at)};
  // Queued in order: an event never comes before the one queued ahead of it.
  if (!queue.empty() && q.at < queue.back().at) q.at = queue.back().at;
  q.event.time = q.at;
  queue.push_back(q);
}

namespace {
void Key(InputKind kind, uint8_t scan, uint16_t mods, uint8_t key, bool extended, int64_t at) {
  InputEvent e;
  e.kind = kind;
  e.scan = scan;
  e.mods = mods;
  e.key = key;
  e.extended = extended;
  HeadlessPush(e, at);
}
}  // namespace

void HeadlessKey(uint8_t scan, uint16_t mods, uint8_t key, int64_t at) {
  Key(InputKind::KeyPress, scan, mods, key, false, at);
  Key(InputKind::KeyRelease, scan, mods, key, false, at);
}

void HeadlessKeyDown(uint8_t scan, uint16_t mods, uint8_t key, bool extended, int64_t at) {
  Key(InputKind::KeyPress, scan, mods, key, extended, at);
}

void HeadlessKeyUp(uint8_t scan, uint16_t mods, uint8_t key, bool extended, int64_t at) {
  Key(InputKind::KeyRelease, scan, mods, key, extended, at);
}

void HeadlessText(const char* text, int64_t at) {
  if (!text) return;
  for (const char* p = text; *p; ++p) {
    InputEvent e;
    e.kind = InputKind::Text;
    e.ch = static_cast<uint8_t>(*p);
    HeadlessPush(e, at);
  }
}

void HeadlessMouseMove(int x, int y, int64_t at) {
  InputEvent e;
  e.kind = InputKind::MouseMove;
  const int w = screenwidth() > 0 ? screenwidth() : 640, h = screenheight() > 0 ? screenheight() : 480;
  lastX = static_cast<int16_t>(std::clamp(x, 0, w - 1));
  lastY = static_cast<int16_t>(std::clamp(y, 0, h - 1));
  e.x = lastX;
  e.y = lastY;
  HeadlessPush(e, at);
}

namespace {
void Button(InputKind kind, uint8_t button, int64_t at) {
  InputEvent e;
  e.kind = kind;
  e.button = button;
  e.x = lastX;
  e.y = lastY;
  HeadlessPush(e, at);
}
}  // namespace

void HeadlessButtonDown(uint8_t button, int64_t at) { Button(InputKind::ButtonDown, button, at); }
void HeadlessButtonUp(uint8_t button, int64_t at) { Button(InputKind::ButtonUp, button, at); }

void HeadlessClick(int x, int y, uint8_t button, int64_t at) {
  HeadlessMouseMove(x, y, at);
  HeadlessButtonDown(button, at);
  HeadlessButtonUp(button, at);
}

void HeadlessQuit(int64_t at) {
  InputEvent e;
  e.kind = InputKind::Quit;
  HeadlessPush(e, at);
}

void HeadlessFocusLost(int64_t at) {
  InputEvent e;
  e.kind = InputKind::FocusLost;
  HeadlessPush(e, at);
}

size_t HeadlessPending() { return queue.size(); }
uint64_t HeadlessNow() { return now; }
void HeadlessSetNow(uint64_t ms) { now = ms; }
const std::vector<ToneRecord>& HeadlessTones() { return tones; }
const std::vector<uint8_t>& HeadlessShownFrame() { return shown; }
const std::string& HeadlessCaption() { return caption; }
int HeadlessPresentCount() { return presents; }
void HeadlessOnStuck(HeadlessStuckHandler handler) { stuck = handler ? handler : DefaultStuck; }
