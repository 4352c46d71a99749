// The command loop: the menu bar, its pull-downs and every command, with the greyed states of the
// items kept in step with the network.
#pragma once
#include <cstdint>

extern int16_t Hitem;        // the bar item picked
extern int16_t TrackStatus;  // how the user left the bar for the pull-down
extern int16_t VertItem;     // the pull-down item chosen; -1 none
extern uint8_t allDone;      // "Quit" was chosen

// Runs until the user chooses "Quit".
void DoThisMenu();

// Called each time the menu bar waits for the user (tests check the screen's state there).
extern void (*MenuBarWaitHook)();

// Reads a value as the parameter prompts do: leading blanks, an optional sign, decimal digits with
// an optional point and exponent, as far as they go; no number gives 0.
float ReadValue(const char* text);
// The text a value prompt starts with: "0.00" for 0, else three significant digits.
void ValueText(float v, char* text, int size);
// Cuts a typed file name at its first "." after the first character and appends the extension.
void WithExtension(const char* typed, const char* extension, char* name, int size);
