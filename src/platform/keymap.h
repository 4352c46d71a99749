// PC scan codes of physical keys named by their USB HID usage (the numbering that window
// systems and browsers name keys by: 4 = A, 40 = Enter, 82 = Up ...).
#pragma once
#include <cstdint>

// The PC scan code (set 1 make code) of the key, 0 when the PC has none, and whether the PC
// sends it with the E0 prefix (grey cursor keys, right Ctrl and Alt, keypad Enter and divide).
uint8_t PcScanFromUsage(int usage, bool& extended);
