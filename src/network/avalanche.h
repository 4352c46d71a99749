// The network module: initialisation, stimulus and noise, activity dynamics, competition and learning.
#pragma once
#include <cstdint>

// Random weights, cleared activities, counters and win list. The caller then redraws the layer
// views and the status panel, where there is a screen.
void InitializeNet();
// activity1 <- the stimulus, or zeros in run mode 2.
void applyStim();
// extPattern <- pattern p, with clipped uniform noise while noise is on.
void doNoise(int16_t p);

void doAvalancheActivity();
void doGridActivity();
// What the grid would do at this step without the external pattern (doGridActivity with training
// off), on a copy of the grid: its decay and the recall from the avalanche units above the output
// threshold; in run mode 2 the decay alone.
void RecallGridStep(float* grid);
void movePreviousActivity();

uint8_t notOnWinList(int16_t u);
void findWinner(int16_t p);
void doInputWeights();
void doAvalancheWeights();
void doGridWeights();
