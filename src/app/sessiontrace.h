// The session's trace, for the page: every step of every run since the program started, kept
// as the values themselves and written out as the batch runner's trace only when asked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// How many values (activities and patterns) the trace keeps at most: 32 MB of them. Steps past
// that are not kept (the panel is told so once).
inline constexpr size_t kSessionTraceValues = size_t{8} << 20;

// Keeps the step of pattern p (from 0) of the run's sequence (from 1), from the network's globals,
// at the moment of the report block. False once the trace is full.
bool KeepSessionStep(int32_t sequence, int16_t p);
// The trace as CSV: the header of the sizes the first step had and the steps' lines, and again a
// header wherever the sizes changed: run after run of one network reads as one table, and the
// lines of a run are those `avalanche-batch --trace` writes for it.
void WriteSessionTrace(std::string& out);
size_t SessionTraceSteps();
// Makes room, while the program waits, for the steps of the next run (a megabyte of them, its
// memory touched once), unless the trace is full.
void PrepareSessionTrace();
// Forgets every step (a new session).
void ClearSessionTrace();
