// The network's whole state: sizes, parameters, flags, counters, file names and arrays.
#pragma once
#include <cstddef>
#include <cstdint>

// Capacities: the largest network the limits admit.
inline constexpr int16_t kMaxInUnits = 10;
inline constexpr int16_t kMaxMidUnits = 10;
inline constexpr int16_t kMaxGridSide = 10;
inline constexpr int16_t kMaxOutCells = kMaxGridSide * kMaxGridSide;
inline constexpr int16_t kMaxPatterns = 10;
inline constexpr int kWinListSlots = 10;
inline constexpr int kFileNameSize = 80;
inline constexpr int kPathSize = 40;

// Layer sizes and their products.
extern int16_t x_in, y_in, x_mid, y_mid, x_out, y_out;
extern int16_t inSize, midSize, outSize;

// Layer parameters.
extern float Activity, Threshold, Forgetting, Gain;
extern float Activity2, Threshold2, Forgetting2, Gain2;
extern float noiseLevel;

// Flags and modes.
extern uint8_t noiseOn, trainOn, stopFlag, reportFileOpen, netDefined, inputDefined;
extern int16_t runMode, updateMode, doUpdateFlag;

// Counters.
extern int32_t clockTime, numCycles;
extern int16_t numPatterns;

// File names.
extern char netFile[kFileNameSize];
extern char dataFile[kFileNameSize];
extern char reportFile[kFileNameSize];
extern char pathFile[kPathSize];

// The eight arrays, obtained once by GetMemory at the largest network's capacity.
extern float* weights1;
extern float* avalWts;
extern float* weights2;
extern float* activity1;
extern float* activity2;
extern float* activity3;
extern float* inpats;
extern float* outpats;

inline constexpr size_t kWeights1Capacity = kMaxMidUnits * kMaxInUnits;
inline constexpr size_t kAvalWtsCapacity = kMaxMidUnits * kMaxMidUnits;
inline constexpr size_t kWeights2Capacity = kMaxOutCells * kMaxMidUnits;
inline constexpr size_t kActivity1Capacity = kMaxInUnits;
inline constexpr size_t kActivity2Capacity = kMaxMidUnits;
inline constexpr size_t kActivity3Capacity = kMaxOutCells;
inline constexpr size_t kInpatsCapacity = kMaxInUnits;
inline constexpr size_t kOutpatsCapacity = kMaxPatterns * kMaxOutCells;

// Working data of the network module.
extern float extPattern[kMaxOutCells];
extern float prevActivity1[kMaxInUnits];
extern float prevActivity2[kMaxMidUnits];
extern int16_t winner;
extern int16_t winList[kWinListSlots];

// Allocates the eight arrays, cleared, in their fixed order; 1 when all were obtained. On a failure
// the message box is shown and the arrays obtained so far stay for FreeMemory.
uint8_t GetMemory();
// Releases the arrays and nulls their globals; harmless on arrays never obtained.
void FreeMemory();

// Said by whoever writes weights1, avalWts or weights2, before or after, where it may be during a
// run (other than by the steps' learning): the kernels' layouts of the weights are then compared
// with them again before they are used (see wide_kernels.h).
void WeightsWritten();

// The allocator GetMemory uses (calloc unless a test replaces it).
extern void* (*NetworkAllocator)(size_t count, size_t size);

// Puts every global back to its start-up value (the arrays stay as they are).
void ResetNetworkGlobals();
