// The headless backend's test controls: injected input, the virtual clock, recorded tones, the
// shown picture, and what happens when a test waits for input that never comes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend.h"

// Empties the input queue, sets the virtual clock to 0, forgets tones and shown frames, and
// puts the default stuck handler back.
void HeadlessReset();

// Queues an event. at is the virtual time in ms from which it may be taken; a negative at means
// at once. Events are taken in the order queued: a later one waits behind an earlier one not yet due.
void HeadlessPush(const InputEvent& event, int64_t at = -1);
// A key press: KeyPress then KeyRelease of scan with mods (key: its character on the layout, or 0).
void HeadlessKey(uint8_t scan, uint16_t mods = 0, uint8_t key = 0, int64_t at = -1);
void HeadlessKeyDown(uint8_t scan, uint16_t mods = 0, uint8_t key = 0, bool extended = false, int64_t at = -1);
void HeadlessKeyUp(uint8_t scan, uint16_t mods = 0, uint8_t key = 0, bool extended = false, int64_t at = -1);
// One Text event per character (code page 850 bytes).
void HeadlessText(const char* text, int64_t at = -1);
void HeadlessMouseMove(int x, int y, int64_t at = -1);
void HeadlessButtonDown(uint8_t button, int64_t at = -1);
void HeadlessButtonUp(uint8_t button, int64_t at = -1);
// Move, press and release at one place.
void HeadlessClick(int x, int y, uint8_t button = kMouseLeft, int64_t at = -1);
void HeadlessQuit(int64_t at = -1);
void HeadlessFocusLost(int64_t at = -1);
// Events still queued.
size_t HeadlessPending();

// The virtual clock.
uint64_t HeadlessNow();
void HeadlessSetNow(uint64_t ms);

// Every SpeakerOn/SpeakerOff: hz 0 for silence.
struct ToneRecord {
  uint64_t at;
  int hz;
};
const std::vector<ToneRecord>& HeadlessTones();

// The last picture shown (framebuffer with pointer), screenwidth() x screenheight() indices, and
// how many times the screen was shown since the reset.
const std::vector<uint8_t>& HeadlessShownFrame();
int HeadlessPresentCount();
// The caption last set (SetWindowCaption) while the headless backend was in use.
const std::string& HeadlessCaption();

// Called when IdleWait would block with no input queued. The default writes a message on standard
// error and the screen as a PNG (to $AVALANCHE_STUCK_PNG, else headless-stuck.png in the working
// directory), then ends the process with kHeadlessStuckExit. A handler that returns makes the wait
// return at once.
inline constexpr int kHeadlessStuckExit = 86;
using HeadlessStuckHandler = void (*)(const char* why);
void HeadlessOnStuck(HeadlessStuckHandler handler);
