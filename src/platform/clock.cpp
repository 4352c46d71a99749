// The BIOS clock and data area over the backend's monotonic clock.
#include "platform/clock.h"

#include <ctime>

#include "platform/backend.h"

namespace {
uint8_t dataArea[256] = {};
bool dataAreaReady = false;

void Ready() {
  if (dataAreaReady) return;
  dataAreaReady = true;
  dataArea[0x49] = 3;  // text mode 80x25 until graphics writes its own
}
}  // namespace

uint32_t BiosTickCount() {
  // Milliseconds since the last midnight; the count starts again from 0 at each.
  const uint64_t ms = (static_cast<uint64_t>(StartSecondsOfDay()) * 1000u + MonotonicMillis()) % 86400000u;
  const uint64_t ticks = ms * 1193182u / (65536u * 1000u);
  return static_cast<uint32_t>(ticks < kBiosTicksPerDay ? ticks : kBiosTicksPerDay - 1);
}

uint32_t LocalStartSecondsOfDay() {
  static const uint32_t seconds = [] {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  }();
  return seconds;
}

void DelayMillis(int ms) { SleepMillis(ms < 1 ? 1 : ms); }

uint8_t PeekBiosByte(uint16_t offset) {
  Ready();
  if (offset >= 0x6C && offset <= 0x6F) {
    const uint32_t t = BiosTickCount();
    return static_cast<uint8_t>(t >> (8 * (offset - 0x6C)));
  }
  return offset < sizeof dataArea ? dataArea[offset] : 0;
}

void PokeBiosByte(uint16_t offset, uint8_t value) {
  Ready();
  if (offset < sizeof dataArea) dataArea[offset] = value;
}
