// The network's whole state as one value: every global of the network, its arrays and the random
// generator, taken out and put back, so that a copy can be run and forgotten, or several networks
// can take turns in the one set of globals.
#pragma once
#include <cstdint>

#include "network/state.h"

struct NetworkState {
  int16_t x_in, y_in, x_mid, y_mid, x_out, y_out;
  int16_t inSize, midSize, outSize;
  float Activity, Threshold, Forgetting, Gain;
  float Activity2, Threshold2, Forgetting2, Gain2;
  float noiseLevel;
  uint8_t noiseOn, trainOn, stopFlag, reportFileOpen, netDefined, inputDefined;
  int16_t runMode, updateMode, doUpdateFlag;
  int32_t clockTime, numCycles;
  int16_t numPatterns;
  char netFile[kFileNameSize], dataFile[kFileNameSize], reportFile[kFileNameSize], pathFile[kPathSize];
  // The eight arrays at their whole capacity.
  float weights1[kWeights1Capacity], avalWts[kAvalWtsCapacity], weights2[kWeights2Capacity];
  float activity1[kActivity1Capacity], activity2[kActivity2Capacity], activity3[kActivity3Capacity];
  float inpats[kInpatsCapacity], outpats[kOutpatsCapacity];
  float extPattern[kMaxOutCells], prevActivity1[kMaxInUnits], prevActivity2[kMaxMidUnits];
  int16_t winner;
  int16_t winList[kWinListSlots];
  uint32_t randomState;
};

// The arrays must have been obtained (GetMemory). The open files are not part of the state.
void CaptureNetworkState(NetworkState& state);
void RestoreNetworkState(const NetworkState& state);
