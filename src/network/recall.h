// The recall scored step by step: one sequence of recall on a copy of the network, each step held
// to the stored pattern of its place, the pattern nearest to what the grid shows, and the recall's
// chain of winners held to the one the run's last sequence took.
#pragma once
#include <cstdint>

#include "kernels/capacity.h"

// What one sequence of recall gives. Step p (from 0) is scored at the moment of its report block
// against the stored pattern p (outpats, not the pattern as presented, which noise changes):
//   errors[p]   the mean over the grid's cells of |grid activity - stored pattern p|, summed in
//               double precision in cell order, divided by the cells;
//   nearest[p]  the stored pattern q of the least such mean (the lowest q on a tie; a NaN mean is
//               farther than any number), and identified[p]: errors[p] is a number and no stored
//               pattern is nearer than p (a repeated pattern ties with itself, and counts).
// The grid is driven by the winner of the step before, so step 0, which has none, is never cued.
struct RecallScore {
  int16_t steps = 0;           // L: the sequence's patterns
  double error = 0.0;          // the mean of errors[0..L-1], summed in step order
  double errorCued = 0.0;      // the mean of errors[1..L-1], summed in step order; NaN when L is 1
  int16_t identified = 0;      // the identified steps among the L - 1 cued ones (1..L-1); kWhole only
  int16_t chainBrokenAt = -1;  // the first step whose winners differ, or -1: the chain is intact
  double errors[kMaxPatterns] = {};
  int16_t winners[kMaxPatterns] = {};     // the recall's winners
  int16_t runWinners[kMaxPatterns] = {};  // the win list of the run's last sequence (-1: none)
  int16_t nearest[kMaxPatterns] = {};     // kWhole only, as stepIdentified
  bool stepIdentified[kMaxPatterns] = {};
};

// How much of the score to work out: the nearest pattern of every step takes L times the work of
// the rest, and a recall after every sequence (the page's plot) needs only the errors and the chain.
enum class RecallDetail { kErrorsAndChain, kWhole };

// One sequence of recall on a copy of the whole state (the random generator included), with
// training off and every other setting as it is, the state then put back untouched (a run's hook
// may call it). grids: null, or room for L x outSize values, the grid at each step. The arrays must
// have been obtained and a sequence loaded.
void ScoreRecall(RecallScore& score, RecallDetail detail = RecallDetail::kWhole, float* grids = nullptr);
