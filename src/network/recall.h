// The grid's recall input: every cell sums the signals of the sending avalanche units through its
// outstar weights, with a vector version for speed.
#pragma once
#include <cstdint>

// For each cell k < cells: d <- 0; for each sender c in order: d <- signal[c] * weights[k * mid + senders[c]] + d;
// then activity[k] <- activity[k] + d. Single precision, bit for bit, on every machine.
void GridRecall(float* activity, int cells, int mid, const float* weights, const int16_t* senders, const float* signal,
                int count);
