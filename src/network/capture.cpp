// Taking the network's whole state out of its globals and putting it back, field by field of the
// record (state.h).
#include "network/capture.h"

#include <cstring>

#include "network/random.h"

void CaptureNetworkState(NetworkState& s) {
#define AVALANCHE_TAKE_VALUE(type, name, start, trace, as) std::memcpy(&s.name, &name, sizeof s.name);
#define AVALANCHE_TAKE_ARRAY(name, capacity, ...) std::memcpy(s.name, name, sizeof s.name);
#define AVALANCHE_TAKE_HELD(type, name, capacity, trace, as, count) AVALANCHE_TAKE_ARRAY(name, capacity)
#define AVALANCHE_TAKE_KEPT(type, name, take, put) s.name = take();
  AVALANCHE_NETWORK_RECORD(AVALANCHE_TAKE_VALUE, AVALANCHE_TAKE_ARRAY, AVALANCHE_TAKE_HELD, AVALANCHE_TAKE_ARRAY,
                           AVALANCHE_TAKE_KEPT)
#undef AVALANCHE_TAKE_VALUE
#undef AVALANCHE_TAKE_ARRAY
#undef AVALANCHE_TAKE_HELD
#undef AVALANCHE_TAKE_KEPT
}

void RestoreNetworkState(const NetworkState& s) {
  WeightsWritten();
#define AVALANCHE_PUT_VALUE(type, name, start, trace, as) std::memcpy(&name, &s.name, sizeof s.name);
#define AVALANCHE_PUT_ARRAY(name, capacity, ...) std::memcpy(name, s.name, sizeof s.name);
#define AVALANCHE_PUT_HELD(type, name, capacity, trace, as, count) AVALANCHE_PUT_ARRAY(name, capacity)
#define AVALANCHE_PUT_KEPT(type, name, take, put) put(s.name);
  AVALANCHE_NETWORK_RECORD(AVALANCHE_PUT_VALUE, AVALANCHE_PUT_ARRAY, AVALANCHE_PUT_HELD, AVALANCHE_PUT_ARRAY,
                           AVALANCHE_PUT_KEPT)
#undef AVALANCHE_PUT_VALUE
#undef AVALANCHE_PUT_ARRAY
#undef AVALANCHE_PUT_HELD
#undef AVALANCHE_PUT_KEPT
}

namespace {
bool IsCounter(const void* field) { return field == &clockTime || field == &numCycles; }
}  // namespace

bool HoldsNetworkState(const NetworkState& s) {
  // (In the record's order: the sizes and parameters, then the arrays, where a run differs first.)
#define AVALANCHE_SAME_VALUE(type, name, start, trace, as) \
  if (!IsCounter(&name) && std::memcmp(&s.name, &name, sizeof s.name) != 0) return false;
#define AVALANCHE_SAME_ARRAY(name, capacity, ...) \
  if (std::memcmp(s.name, name, sizeof s.name) != 0) return false;
#define AVALANCHE_SAME_HELD(type, name, capacity, trace, as, count) AVALANCHE_SAME_ARRAY(name, capacity)
#define AVALANCHE_SAME_KEPT(type, name, take, put) \
  if (s.name != take()) return false;
  AVALANCHE_NETWORK_RECORD(AVALANCHE_SAME_VALUE, AVALANCHE_SAME_ARRAY, AVALANCHE_SAME_HELD, AVALANCHE_SAME_ARRAY,
                           AVALANCHE_SAME_KEPT)
#undef AVALANCHE_SAME_VALUE
#undef AVALANCHE_SAME_ARRAY
#undef AVALANCHE_SAME_HELD
#undef AVALANCHE_SAME_KEPT
  return true;
}
