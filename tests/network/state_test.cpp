// The record of the network's fields (network/state.h): every field, changed alone, comes back
// through capture and restore whatever the others were in between.
#include "network/state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "network/capture.h"
#include "network/random.h"
#include "support.h"

namespace {

// Each field of the record as bytes in memory (a global, or the array it points at), or, for state
// kept elsewhere, its functions.
struct Field {
  std::string name;
  void* at = nullptr;
  size_t bytes = 0;
  uint64_t (*take)() = nullptr;
  void (*put)(uint64_t) = nullptr;

  std::vector<uint8_t> Now() const {
    if (take) {
      const uint64_t v = take();
      std::vector<uint8_t> b(sizeof v);
      std::memcpy(b.data(), &v, sizeof v);
      return b;
    }
    const auto* p = static_cast<const uint8_t*>(at);
    return {p, p + bytes};
  }
  // Every byte of the field made `fill` (a value kept elsewhere made its bytes so).
  void Fill(uint8_t fill) const {
    if (put) {
      uint64_t v;
      std::memset(&v, fill, sizeof v);
      put(v);
      return;
    }
    std::memset(at, fill, bytes);
  }
};

std::vector<Field> RecordFields() {
  std::vector<Field> f;
#define FIELD_VALUE(type, name, start, trace, as) f.push_back({#name, &name, sizeof name});
#define FIELD_ARRAY(name, capacity, ...) f.push_back({#name, name, sizeof(name[0]) * (capacity)});
#define FIELD_HELD(type, name, capacity, trace, as, count) FIELD_ARRAY(name, capacity)
#define FIELD_KEPT(type, name, take, put) \
  f.push_back({#name, nullptr, 0, []() -> uint64_t { return take(); }, [](uint64_t v) { put(static_cast<type>(v)); }});
  AVALANCHE_NETWORK_RECORD(FIELD_VALUE, FIELD_ARRAY, FIELD_HELD, FIELD_ARRAY, FIELD_KEPT)
#undef FIELD_VALUE
#undef FIELD_ARRAY
#undef FIELD_HELD
#undef FIELD_KEPT
  return f;
}

using Record = NetworkTest;

TEST_F(Record, EveryFieldChangedAloneComesBackThroughCaptureAndRestore) {
  const std::vector<Field> fields = RecordFields();
  ASSERT_FALSE(fields.empty());
  static NetworkState state;  // large: kept out of the stack
  for (const Field& changed : fields) {
    for (const Field& f : fields) f.Fill(0x11);
    changed.Fill(0x5A);
    std::vector<std::vector<uint8_t>> before;
    for (const Field& f : fields) before.push_back(f.Now());
    CaptureNetworkState(state);
    for (const Field& f : fields) f.Fill(0xC3);  // the globals scrambled
    RestoreNetworkState(state);
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].Now(), before[i]) << fields[i].name << ", with " << changed.name << " changed alone";
    }
  }
  ResetNetworkGlobals();  // (a scrambled reportFileOpen would have the fixture close no report)
}

TEST_F(Record, TheStateHeldIsNoLongerHeldWhenAnyFieldButTheCountersChanges) {
  const std::vector<Field> fields = RecordFields();
  static NetworkState state;  // large: kept out of the stack
  for (const Field& f : fields) f.Fill(0x11);
  CaptureNetworkState(state);
  EXPECT_TRUE(HoldsNetworkState(state));
  for (const Field& changed : fields) {
    const bool counter = changed.name == "clockTime" || changed.name == "numCycles";
    // The whole field, and its last byte alone (the end of an array's capacity).
    changed.Fill(0x5A);
    EXPECT_EQ(HoldsNetworkState(state), counter) << changed.name;
    changed.Fill(0x11);
    if (!changed.take) {
      static_cast<uint8_t*>(changed.at)[changed.bytes - 1] ^= 1;
      EXPECT_EQ(HoldsNetworkState(state), counter) << changed.name << ", its last byte";
      changed.Fill(0x11);
    }
    EXPECT_TRUE(HoldsNetworkState(state));
  }
  ResetNetworkGlobals();
}

}  // namespace
