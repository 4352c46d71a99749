// The words of a network that ran away, as the batch runner, the module and the page say them.
#pragma once

#include <cstdint>
#include <string>

// The message of a network that ran away after sequence, naming the array of the largest magnitude
// (LargestMagnitude, network/experiment.h) and that magnitude:
//   "the network ran away at sequence N: the largest magnitude in its grid weights is 3.3e+18
//    (above 1e6, or not finite)"
std::string RunawayMessage(int32_t sequence);

// The part of it after the sequence: "the largest magnitude in its grid weights is 3.3e+18 (above
// 1e6, or not finite)".
std::string LargestMagnitudeText();
