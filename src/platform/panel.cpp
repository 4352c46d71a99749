// The page's panel: the program's news of its runs, passed on to the backend that listens.
#include "platform/panel.h"

#include <limits>

#include "platform/keyboard.h"

namespace {
const PanelOps* panel = nullptr;
TraceWriter traceWriter = nullptr;
PanelExplainer explainer = nullptr;
bool resting = false, stepAsked = false;
}  // namespace

PanelStepBuffer panelSteps;

void InstallPanel(const PanelOps* ops) { panel = ops; }
bool PanelListening() { return panel && panel->listening(); }

void PanelRunStarted(int units, int columns, int rows) {
  if (panel) panel->runStarted(units, columns, rows);
}

namespace {
void Record(double a, double b, double c, double d) {
  if (panelSteps.count >= kPanelSteps) {
    if (panel->steps) panel->steps(panelSteps.news, kPanelSteps);
    panelSteps.count = 0;
  }
  double* at = panelSteps.news + 4 * panelSteps.count++;
  at[0] = a;
  at[1] = b;
  at[2] = c;
  at[3] = d;
}
}  // namespace

void PanelStep(int32_t sequence, int32_t clock, int16_t winner, double error) {
  if (!panel) return;
  if (panel->step) panel->step(sequence, clock, winner, error);
  Record(sequence, clock, winner, error);
}

void PanelRecall(int32_t sequence, double errorCued, int16_t chainBrokenAt) {
  if (!panel) return;
  if (panel->recall) panel->recall(sequence, errorCued, chainBrokenAt);
  Record(sequence, std::numeric_limits<double>::quiet_NaN(), chainBrokenAt, errorCued);
}

void PanelWeights(const float* weights, int cells, int units) {
  if (panel) panel->weights(weights, cells, units);
}

void PanelRunEnded() {
  if (panel) panel->runEnded();
}

void PanelTraceFull(int64_t steps) {
  if (panel) panel->traceFull(steps);
}

void PanelState(const std::string& json) {
  if (panel && panel->state) panel->state(json.data(), json.size());
}

void PanelResting(bool now) { resting = now; }

bool PanelAskStep() {
  if (!resting || stepAsked || !KeyboardStuff(0, 0)) return false;
  stepAsked = true;
  return true;
}

bool PanelTakeStep() {
  const bool asked = stepAsked;
  stepAsked = false;
  return asked;
}

void SetPanelExplainer(PanelExplainer writer) { explainer = writer; }

void PanelExplain(int16_t x, int16_t y, int layer, int index, std::string& out) {
  out.clear();
  if (explainer) explainer(x, y, layer, index, out);
}

void SetTraceWriter(TraceWriter writer) { traceWriter = writer; }

void WriteTrace(std::string& out) {
  out.clear();
  if (traceWriter) traceWriter(out);
}
