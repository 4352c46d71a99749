// What a page shows of the runs beside the screen (its plots), and the session's trace it offers
// for download. Only the page's backend listens: elsewhere nothing here does anything, and the
// program, asking PanelListening first, records nothing.
#pragma once
#include <cstdint>
#include <string>

// What the page's backend does with the program's news.
struct PanelOps {
  // Whether the page shows the runs now.
  bool (*listening)();
  // A run begins: the avalanche layer's units and the grid's columns and rows.
  void (*runStarted)(int units, int columns, int rows);
  // A step at the moment of its report block: its sequence in the run (from 1), the clock time
  // the block shows, the winner (a unit from 0) and the grid's error (the mean over its cells of
  // |grid activity - the external pattern as presented|).
  void (*step)(int32_t sequence, int32_t clock, int16_t winner, double error);
  // The grid weights: element k * units + j is the weight from unit j to grid cell k.
  void (*weights)(const float* weights, int cells, int units);
  // The run is over (stopped or not).
  void (*runEnded)();
  // The session's trace holds no more steps: it keeps the first ones.
  void (*traceFull)(int64_t steps);
};

// Installs the page's panel; null takes it away.
void InstallPanel(const PanelOps* ops);
bool PanelListening();
void PanelRunStarted(int units, int columns, int rows);
void PanelStep(int32_t sequence, int32_t clock, int16_t winner, double error);
void PanelWeights(const float* weights, int cells, int units);
void PanelRunEnded();
void PanelTraceFull(int64_t steps);

// The session's trace as text, written by the program when the page asks for it (its download).
using TraceWriter = void (*)(std::string& out);
void SetTraceWriter(TraceWriter writer);
// The text of the trace into out (emptied first); empty when nobody set a writer.
void WriteTrace(std::string& out);

// What the program does for the panel while it waits for the user (the page's backend calls it
// before it waits): making room for the next run's steps, so that a run does not wait for memory.
using PanelIdleWork = void (*)();
void SetPanelIdleWork(PanelIdleWork work);
void DoPanelIdleWork();
