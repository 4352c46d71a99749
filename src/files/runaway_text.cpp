// The words of a network that ran away, as the batch runner, the module and the page say them.
#include "files/runaway_text.h"

#include "files/shortest.h"
#include "network/experiment.h"

std::string LargestMagnitudeText() {
  float magnitude;
  const char* name = LargestMagnitude(magnitude);
  char text[32];
  text[FormatShortest(magnitude, text)] = '\0';
  return std::string("the largest magnitude in its ") + name + " is " + text + " (above 1e6, or not finite)";
}

std::string RunawayMessage(int32_t sequence) {
  return "the network ran away at sequence " + std::to_string(sequence) + ": " + LargestMagnitudeText();
}
