// What a page shows of the runs beside the screen (its plots), the session's trace it offers for
// download, the explanation of a cell it asks for, the program's state its lessons check, and the
// one step it asks the program to take. Only the page's backend listens: elsewhere nothing here
// does anything, and the program, asking PanelListening first, records nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// What the page has not yet taken of a run, four doubles a record. A step's: its sequence in the
// run (from 1), the clock time its report block shows, the winner (a unit from 0) and the grid's
// error (the mean over its cells of |grid activity - the external pattern as presented|). After
// each sequence, the recall's on a copy of the network: the sequence, NaN (where a step has its
// clock time), the step at which the recall's chain of winners left the run's (-1: intact) and
// the recall error cued (the mean of its steps 1..L-1, as the batch runner's --recall says it).
// The page reads them from here when it draws and sets count back to 0; so a step costs a run no
// call into the page.
inline constexpr int kPanelSteps = 1024;
struct PanelStepBuffer {
  double news[4 * kPanelSteps];
  int32_t count;
};
extern PanelStepBuffer panelSteps;

// What the page's backend does with the program's news.
struct PanelOps {
  // Whether the page shows the runs now.
  bool (*listening)();
  // A run begins: the avalanche layer's units and the grid's columns and rows.
  void (*runStarted)(int units, int columns, int rows);
  // Every step as it is written into panelSteps (null: the backend reads the buffer alone).
  void (*step)(int32_t sequence, int32_t clock, int16_t winner, double error);
  // The buffer is full: the backend takes its steps now (it is emptied after).
  void (*steps)(const double* news, int count);
  // The grid weights: element k * units + j is the weight from unit j to grid cell k.
  void (*weights)(const float* weights, int cells, int units);
  // The run is over (stopped or not).
  void (*runEnded)();
  // The session's trace holds no more steps: it keeps the first ones.
  void (*traceFull)(int64_t steps);
  // Every recall as it is written into panelSteps (null: the backend reads the buffer alone).
  void (*recall)(int32_t sequence, double errorCued, int16_t chainBrokenAt);
  // The program's state (sizes, settings, counters, arrays) as JSON text, when it changed; null:
  // not listened to.
  void (*state)(const char* json, size_t length);
};

// Installs the page's panel; null takes it away.
void InstallPanel(const PanelOps* ops);
bool PanelListening();
void PanelRunStarted(int units, int columns, int rows);
void PanelStep(int32_t sequence, int32_t clock, int16_t winner, double error);
void PanelRecall(int32_t sequence, double errorCued, int16_t chainBrokenAt);
void PanelWeights(const float* weights, int cells, int units);
void PanelRunEnded();
void PanelTraceFull(int64_t steps);

void PanelState(const std::string& json);

// The page's one-step control. The program takes a step only where it rests at its menu bar
// (nothing pulled down, no dialog open), and says so around the bar's wait; the page's request
// comes as a key that means nothing there (character 0, scan code 0), on which the wait ends.
void PanelResting(bool resting);
// The page asks for one step: true when the program rests at its menu bar and will take it, false
// when it is busy (or a step asked for is not yet taken).
bool PanelAskStep();
// Whether the bar's wait ended for the page's step (the request is taken).
bool PanelTakeStep();

// The explanation of a cell the page asks for, as JSON text: of the cell of a layer view under
// the screen point (x, y) when layer < 0, else of the cell index of the layer (as network/explain.h
// numbers them). Written by the program; empty when nobody set a writer.
using PanelExplainer = void (*)(int16_t x, int16_t y, int layer, int index, std::string& out);
void SetPanelExplainer(PanelExplainer explainer);
void PanelExplain(int16_t x, int16_t y, int layer, int index, std::string& out);

// The session's trace as text, written by the program when the page asks for it (its download).
using TraceWriter = void (*)(std::string& out);
void SetTraceWriter(TraceWriter writer);
// The text of the trace into out (emptied first); empty when nobody set a writer.
void WriteTrace(std::string& out);
