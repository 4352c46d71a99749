// Helpers of the list tests: text lists, timed input, and a look at the screen while a dialog waits.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "toolkit/toolkit.h"

namespace lists {

inline void Fill(TextList& list, std::initializer_list<const char*> texts) {
  int16_t e = 0;
  NewTextItems(static_cast<int16_t>(texts.size()), list, e);
  int i = 1;
  for (const char* t : texts) std::snprintf(list.text[i++], kEntryTextSize, "%s", t);
}

inline void Numbered(TextList& list, int n) {
  int16_t e = 0;
  NewTextItems(static_cast<int16_t>(n), list, e);
  for (int i = 1; i <= n; ++i) std::snprintf(list.text[i], kEntryTextSize, "entry %d", i);
}

// Input is given times from now on, so that each wait of a dialog takes only what is meant for it.
class Script {
 public:
  Script() : t_(static_cast<int64_t>(HeadlessNow()) + 50) {}
  Script& Click(int x, int y) {
    HeadlessMouseMove(x, y, t_);
    HeadlessButtonDown(kMouseLeft, t_);
    HeadlessButtonUp(kMouseLeft, t_ + 30);
    t_ += 100;
    return *this;
  }
  Script& Press(int x, int y) {
    HeadlessMouseMove(x, y, t_);
    HeadlessButtonDown(kMouseLeft, t_);
    t_ += 100;
    return *this;
  }
  Script& Move(int x, int y) {
    HeadlessMouseMove(x, y, t_);
    t_ += 100;
    return *this;
  }
  Script& Release() {
    HeadlessButtonUp(kMouseLeft, t_);
    t_ += 100;
    return *this;
  }
  Script& Key(uint8_t scan, uint16_t mods = 0, uint8_t key = 0) {
    HeadlessKey(scan, mods, key, t_);
    t_ += 100;
    return *this;
  }
  // Typed characters, each a key press with its text, as a keyboard gives them.
  Script& Text(const char* text) {
    for (const char* c = text; *c; ++c) {
      const char one[2] = {*c, 0};
      const uint8_t key = static_cast<uint8_t>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
      HeadlessKeyDown(0, 0, key, false, t_);
      HeadlessText(one, t_);
      HeadlessKeyUp(0, 0, key, false, t_);
      t_ += 20;
    }
    t_ += 100;
    return *this;
  }
  Script& Wait(int ms) {
    t_ += ms;
    return *this;
  }
  Script& Esc() { return Key(kScanEsc); }
  Script& Enter() { return Key(kScanEnter); }

 private:
  int64_t t_;
};

// The screen as it is the first time a dialog waits for the user (each poll calls the hook).
class FirstWait {
 public:
  FirstWait() {
    shot_.clear();
    taken_ = false;
    userproc2 = Hook;
  }
  ~FirstWait() { userproc2 = nullptr; }
  static const std::vector<uint8_t>& Shot() { return shot_; }
  static unsigned At(int x, int y) { return shot_[static_cast<size_t>(y) * screenwidth() + x]; }

 private:
  static int16_t Hook() {
    if (!taken_) {
      const uint8_t* p = screenpixels();
      shot_.assign(p, p + static_cast<size_t>(screenwidth()) * screenheight());
      taken_ = true;
      // LISTS_PNG=file keeps the picture for a look.
      if (const char* png = std::getenv("LISTS_PNG")) writescreenpng(png);
    }
    return 0;
  }
  static inline std::vector<uint8_t> shot_;
  static inline bool taken_ = false;
};

}  // namespace lists
