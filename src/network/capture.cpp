// Taking the network's whole state out of its globals and putting it back.
#include "network/capture.h"

#include <cstring>

#include "network/random.h"

namespace {

// The same list of fields both ways, so that nothing is taken that is not put back.
template <typename Move>
void EachField(NetworkState& s, Move move) {
  move(&s.x_in, &x_in), move(&s.y_in, &y_in), move(&s.x_mid, &x_mid), move(&s.y_mid, &y_mid);
  move(&s.x_out, &x_out), move(&s.y_out, &y_out);
  move(&s.inSize, &inSize), move(&s.midSize, &midSize), move(&s.outSize, &outSize);
  move(&s.Activity, &Activity), move(&s.Threshold, &Threshold), move(&s.Forgetting, &Forgetting);
  move(&s.Gain, &Gain), move(&s.Activity2, &Activity2), move(&s.Threshold2, &Threshold2);
  move(&s.Forgetting2, &Forgetting2), move(&s.Gain2, &Gain2), move(&s.noiseLevel, &noiseLevel);
  move(&s.noiseOn, &noiseOn), move(&s.trainOn, &trainOn), move(&s.stopFlag, &stopFlag);
  move(&s.reportFileOpen, &reportFileOpen), move(&s.netDefined, &netDefined), move(&s.inputDefined, &inputDefined);
  move(&s.runMode, &runMode), move(&s.updateMode, &updateMode), move(&s.doUpdateFlag, &doUpdateFlag);
  move(&s.clockTime, &clockTime), move(&s.numCycles, &numCycles), move(&s.numPatterns, &numPatterns);
  move(&s.netFile, &netFile), move(&s.dataFile, &dataFile), move(&s.reportFile, &reportFile);
  move(&s.pathFile, &pathFile);
  move(&s.extPattern, &extPattern), move(&s.prevActivity1, &prevActivity1), move(&s.prevActivity2, &prevActivity2);
  move(&s.winner, &winner), move(&s.winList, &winList);
}

template <typename T>
void Take(T* to, const T* from) {
  std::memcpy(to, from, sizeof(T));
}

template <size_t N>
void TakeArray(float (&to)[N], const float* from) {
  std::memcpy(to, from, sizeof to);
}

template <size_t N>
void PutArray(float* to, const float (&from)[N]) {
  std::memcpy(to, from, sizeof from);
}

}  // namespace

void CaptureNetworkState(NetworkState& s) {
  EachField(s, [](auto* mine, const auto* global) { Take(mine, global); });
  TakeArray(s.weights1, weights1), TakeArray(s.avalWts, avalWts), TakeArray(s.weights2, weights2);
  TakeArray(s.activity1, activity1), TakeArray(s.activity2, activity2), TakeArray(s.activity3, activity3);
  TakeArray(s.inpats, inpats), TakeArray(s.outpats, outpats);
  s.randomState = RandomState();
}

void RestoreNetworkState(const NetworkState& s) {
  WeightsWritten();
  EachField(const_cast<NetworkState&>(s), [](const auto* mine, auto* global) { Take(global, mine); });
  PutArray(weights1, s.weights1), PutArray(avalWts, s.avalWts), PutArray(weights2, s.weights2);
  PutArray(activity1, s.activity1), PutArray(activity2, s.activity2), PutArray(activity3, s.activity3);
  PutArray(inpats, s.inpats), PutArray(outpats, s.outpats);
  SeedRandom(s.randomState);
}
