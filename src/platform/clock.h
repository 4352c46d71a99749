// The BIOS clock and data area: the timer tick count, millisecond delays, the bytes the program writes.
#pragma once
#include <cstdint>

// BIOS timer ticks since midnight (1193182 / 65536 Hz, about 18.2 a second), wrapping to 0 at
// midnight as the BIOS count does, from the backend's monotonic clock.
uint32_t BiosTickCount();
// Ticks in one day: the count runs 0 .. kBiosTicksPerDay - 1.
inline constexpr uint32_t kBiosTicksPerDay = 0x1800B0;

// Seconds since midnight, local time, when first asked: where a real backend's clock starts.
uint32_t LocalStartSecondsOfDay();

// Sleeps ms milliseconds (at least 1), showing the screen first if it changed.
void DelayMillis(int ms);

// The BIOS data area at segment 0040h: offsets 0..255. The tick count at 6Ch..6Fh reads as
// BiosTickCount; other bytes hold what was written (the video-mode byte at 49h starts at 3).
uint8_t PeekBiosByte(uint16_t offset);
void PokeBiosByte(uint16_t offset, uint8_t value);
