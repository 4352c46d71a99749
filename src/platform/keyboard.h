// The keyboard as the BIOS keeps it: a buffer of (character, scan code) pairs filled from the
// backend's key and text events, read one byte at a time as the console functions do.
//
// Printable keys give their characters (from the system's text input, so any layout types what
// its keys show) with the key's scan code; Enter 13, Ctrl+Enter 10, Backspace 8, Tab 9, Esc 27,
// Ctrl+letter 1..26; extended keys give character 0 and the PC scan code (arrows 48h 50h 4Bh 4Dh,
// Home 47h, End 4Fh, PgUp 49h, PgDn 51h, Ins 52h, Del 53h, F1..F10 3Bh..44h, Shift+Tab 0Fh),
// Alt+letter the letter's scan code (Alt+O 18h). Right Alt types characters, as AltGr does.
#pragma once
#include <cstdint>

// Non-zero when a key (or the second byte of an extended one) is waiting. Never blocks.
int kbhit();
// The next byte: the key's character, or 0 for an extended key, whose scan code the next call
// returns. Waits for a key, idling between polls.
int getch();

// Keys waiting in the buffer (pairs), and the buffer's size: further keys are dropped, as the
// BIOS drops them.
int KeyboardWaiting();
inline constexpr int kKeyboardBufferSize = 256;
// Puts one pair in the buffer, as if typed (false when it is full).
bool KeyboardStuff(uint8_t character, uint8_t scan);

// What the window's Quit event does (the user closed it): by default the process exits with 0.
// The toolkit installs its clean shut-down.
void SetQuitHandler(void (*handler)());

// Forgets every waiting key, held modifier and deferred mouse event (start-up and tests).
void ResetInput();
