// The network's whole state as one value: every field of the record (state.h), its arrays and the
// random generator, taken out of the globals and put back, so that a copy can be run and
// forgotten, or several networks can take turns in the one set of globals.
#pragma once
#include <cstdint>

#include "network/state.h"

// A member for each field of the record, of its name; the arrays at their whole capacity.
struct NetworkState {
#define AVALANCHE_MEMBER_VALUE(type, name, start, trace, as) type name;
#define AVALANCHE_MEMBER_TEXT(name, capacity) char name[capacity];
#define AVALANCHE_MEMBER_HELD(type, name, capacity, trace, as, count) type name[capacity];
#define AVALANCHE_MEMBER_OBTAINED(name, capacity, trace, as, count) float name[capacity];
#define AVALANCHE_MEMBER_KEPT(type, name, take, put) type name;
  AVALANCHE_NETWORK_RECORD(AVALANCHE_MEMBER_VALUE, AVALANCHE_MEMBER_TEXT, AVALANCHE_MEMBER_HELD,
                           AVALANCHE_MEMBER_OBTAINED, AVALANCHE_MEMBER_KEPT)
#undef AVALANCHE_MEMBER_VALUE
#undef AVALANCHE_MEMBER_TEXT
#undef AVALANCHE_MEMBER_HELD
#undef AVALANCHE_MEMBER_OBTAINED
#undef AVALANCHE_MEMBER_KEPT
};

// The arrays must have been obtained (GetMemory). The open files are not part of the state.
void CaptureNetworkState(NetworkState& state);
void RestoreNetworkState(const NetworkState& state);
// Whether the globals hold state bit for bit, every field of the record but the counters clockTime
// and numCycles (which a run's every sequence advances). Looks no further than the first field that
// differs.
bool HoldsNetworkState(const NetworkState& state);
