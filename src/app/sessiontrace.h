// The session's trace, for the page: every step of every run since the program started, kept as
// each run's start (the network's whole state) and made again by running it anew when asked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// How many values (activities and patterns) the trace holds at most, some 50,000 steps of the
// largest network; and how many start states it keeps (each run whose start is not where the run
// before it ended needs one). Steps past either are not kept (the panel is told so once).
inline constexpr size_t kSessionTraceValues = size_t{8} << 20;
inline constexpr size_t kSessionTraceStates = 1024;

// A run of n sequences starts (0: a step of the page's one-step control, RunOneStep,
// network/run.h), from the network's globals as they are. Not kept when the trace is full; the
// panel is told once, when the trace becomes full.
void BeginSessionRun(int32_t sequences);
// The run begun is over (stopped, or not: stopFlag tells); its steps are counted by the clock.
// Where it made the trace full (its later steps, and every later run, are not kept), the panel is
// told.
void EndSessionRun();
// The trace as CSV: the header of the sizes the first step had and the steps' lines, and again a
// header wherever the sizes changed: run after run of one network reads as one table, and the
// lines of a run are those `avalanche-batch --trace` writes for it. Each kept run is run again
// from its start, without a screen or a report, and the network's globals are then put back as
// they were; a run still going on gives the steps it has finished. Nothing once the network's arrays
// are released (the program has ended).
void WriteSessionTrace(std::string& out);
size_t SessionTraceSteps();
// Forgets every run (a new session).
void ClearSessionTrace();
