// The step explained: a cell's update at the network's last step, as its rule with the step's own
// numbers, computed again from what the step read, in the rule's order, so that the result is the
// cell's new value to the bit.
#pragma once
#include <cstdint>

#include "kernels/capacity.h"
#include "network/capture.h"
#include "network/state.h"

// What a step reads, kept when it begins: the sizes, parameters and modes, the activities of this
// step and the one before, the win list, the generator, and (where the step learns) the weights.
// Only the values in use are kept. The lateral weights, the weights of a step that learns nothing
// and the sequence's patterns are the network's own, which the step does not change.
struct StepInputs {
  int32_t clock;    // the step's clock time (its report block's, its trace line's)
  int16_t pattern;  // from 0
  int16_t x_in, y_in, x_mid, y_mid, x_out, y_out, inSize, midSize, outSize;
  float Activity, Threshold, Forgetting, Gain, Activity2, Threshold2, Forgetting2, Gain2, noiseLevel;
  uint8_t noiseOn, trainOn;
  int16_t runMode;
  int16_t winner;
  int16_t winList[kWinListSlots];
  uint32_t randomState;
  float activity1[kMaxInUnits], activity2[kMaxMidUnits], prevActivity1[kMaxInUnits], prevActivity2[kMaxMidUnits];
  float activity3[kMaxOutCells];
  float extPattern[kMaxOutCells];  // past the x_out * y_out cells the step writes (none, as a rule)
  float weights1[kWeights1Capacity], weights2[kWeights2Capacity];  // while training
};

// While the network's keepingSteps is set (a field of its record, network/state.h), every step
// (RunStep) first keeps what it reads. Off, a step costs nothing more; on, a
// copy of the values in use (3.3 KB a training step and 0.4 KB a recall step of 10 input and
// avalanche units and an 8 by 8 grid). The last step of each of the newest kKeptSteps runs is
// kept (a run begins with KeepingNewRun; steps outside a run continue the last one), so that a
// sequence run on a copy of the network and forgotten (RecallError), or another network's run,
// leaves the network's own last step among them.
inline constexpr int kKeptSteps = 8;
void KeepingNewRun();
void KeepStepInputs(int16_t p);
// Forgets every kept step.
void ForgetKeptSteps();

// A kept step, with the network it made.
struct ExplainedStep {
  const StepInputs* inputs;
  const float* outpats;                        // the sequence's patterns
  const float *weights1, *avalWts, *weights2;  // as the step read them
};
// The kept step whose outcome is the network as it is now: the newest one that, computed again,
// gives the network's present activities, weights, win list, winner, clock and generator to the
// bit with its sizes, parameters and modes unchanged. False when none does (no step was kept
// since, or the network changed after its last step). The step's arrays may be the network's: it
// holds only while the network does not change.
bool StepThatMade(const NetworkState& now, ExplainedStep& step);
// The same for the network's globals.
bool StepThatMadeTheGlobals(ExplainedStep& step);

// The layers and weights a cell can be of.
enum class ExplainedLayer : int8_t {
  kInput,
  kAvalanche,
  kGrid,
  kExternal,  // the external pattern as presented
  kInputWeights,
  kLateralWeights,
  kGridWeights,
};
inline constexpr int kExplainedLayers = 7;
// Their names in the module and the page: input, avalanche, grid, external, input_weights,
// lateral_weights, grid_weights.
const char* ExplainedLayerName(ExplainedLayer layer);
bool ExplainedLayerNamed(const char* name, ExplainedLayer& layer);
// The cells of the layer in the step's sizes (a weight matrix's elements in the program's order:
// input weights unit * inputs + input, lateral unit * units + sender, grid cell * units + unit).
int ExplainedCells(const StepInputs& step, ExplainedLayer layer);

// One term of a weighted sum: the sender's signal through its weight, added to the running sum.
struct WeightedTerm {
  int16_t unit;    // the sender: an input unit (the avalanche layer's input sum) or an avalanche unit
  float activity;  // its activity at the step before
  float signal;    // what it sends: its activity (input sum), activity - threshold (lateral, recall)
  float weight;
  float term;  // signal * weight
  float sum;   // term + the sum before it
};

// An input unit: during the step it holds the stimulus (the step began a sequence) or its value of
// the step before decayed; the avalanche layer reads it at the next step; at the step's end it
// decays again.
struct InputExplained {
  bool stimulus;    // the step began a sequence: the stimulus (0 in run mode 2)
  float previous;   // otherwise its value at the step before,
  float rate;       // Activity,
  float decay;      // previous * rate
  float decayed;    // previous - decay: the value, unless the network was changed between the steps
  float value;      // during the step, as the trace writes it
  float nextDecay;  // value * rate
  float next;       // value - nextDecay: its value after the step (the network's now)
};

// An avalanche unit: its decay, its input and lateral sums (not in run mode 2), the competition,
// and how the step ends for it (the winner at 1, the others decayed again and kept from below 0,
// all at 0 in run mode 2).
struct AvalancheExplained {
  float before, previous, rate, decay, decayed;  // decayed = before - decay, decay = previous * rate
  bool sums;
  int16_t inputs;
  WeightedTerm input[kMaxInUnits];
  float threshold;
  int16_t laterals;  // the other units above the threshold at the step before
  WeightedTerm lateral[kMaxMidUnits];
  float sum;           // of the input and lateral terms, in that order
  float activity;      // decayed + sum: what it competes with
  int16_t candidates;  // the units not on the win list when the step began, in index order
  int16_t candidate[kMaxMidUnits];
  float candidateActivity[kMaxMidUnits];
  int16_t winner;    // the step's winner
  bool won;          // this unit (also when every unit was on the list and it won last)
  bool onWinList;    // it had won earlier in the sequence
  bool everyoneWon;  // every unit was on the list: the winner is the last one again
  enum End : int8_t { kSetToOne, kDecayedAgain, kCleared } end;
  float secondDecay;  // previous * rate (kDecayedAgain)
  float lowered;      // activity - secondDecay
  bool clipped;       // lowered < 0, so 0
  float value;
};

// A grid cell: its decay, then the external pattern's drive (training), or the winners' signals
// through their outstar weights (recall), or nothing more (run mode 2).
struct GridExplained {
  float before, rate, decay, decayed;  // decayed = before - decay, decay = before * rate
  enum How : int8_t { kDriven, kRecalled, kDecayOnly } how;
  float pattern, drive;  // kDriven: the external pattern's cell, pattern - decayed
  float threshold;
  int16_t senders;  // kRecalled: the avalanche units above the output threshold at the step before
  WeightedTerm recall[kMaxMidUnits];
  float sum;  // of the recall terms
  float value;
};

// A cell of the external pattern: the data's value, and with noise on the generator's draw for the
// cell, the noise computed from it in double precision and rounded once, the sum and its clipping.
struct ExternalExplained {
  float pattern;
  bool noise;
  float level;
  int16_t draw;  // 0..32767
  float noiseValue;
  float sum;
  int8_t clipped;  // -1 to 0, 1 to 1, 0 not
  float value;
};

// A weight: its forgetting term and, where the sender was above the threshold at the step before,
// its learning term (training only; the lateral weights never learn).
struct WeightExplained {
  int16_t to, from;  // the receiving unit or cell, and the sending unit
  bool training;
  bool learns;  // lateral weights: never
  float before;
  float forgettingRate, forgetting;  // forgetting = 0 - before * forgettingRate
  float post;                        // the receiver's activity after this step's update
  float learningRate;
  float pre;  // the sender's activity at the step before
  float threshold;
  bool above;      // pre > threshold: the learning term is counted
  float gained;    // post * learningRate
  float excess;    // pre - threshold
  float learning;  // gained * excess
  float delta;     // learning + forgetting, or forgetting alone
  float value;     // before + delta
};

struct Explanation {
  ExplainedLayer layer;
  int16_t index;        // in the layer's array (x * rows + y; a weight as ExplainedCells says)
  int16_t column, row;  // of a layer's cell; of a weight, -1
  int32_t clock;
  int16_t pattern;  // from 0
  int16_t runMode;
  bool training, noise;
  float value;  // the new value (for an input unit, its value during the step, as the trace has it)
  InputExplained input;
  AvalancheExplained avalanche;
  GridExplained grid;
  ExternalExplained external;
  WeightExplained weight;
};

// The cell's update at the step. False when index is not a cell of the layer.
bool ExplainCell(const ExplainedStep& step, ExplainedLayer layer, int index, Explanation& out);
