// The run driver around the network's sequence loop, which the batch runner runs too.
#include "app/rundriver.h"

#include "app/explainpanel.h"
#include "app/menutree.h"
#include "app/sessiontrace.h"
#include "display/display.h"
#include "files/fileio.h"
#include "network/experiment.h"
#include "network/recall.h"
#include "network/run.h"
#include "network/state.h"
#include "platform/backend.h"
#include "platform/graphics.h"
#include "platform/panel.h"
#include "toolkit/isbutton.h"
#include "toolkit/isgetint.h"
#include "toolkit/isglobal.h"
#include "toolkit/isheap.h"
#include "toolkit/isinit.h"
#include "toolkit/ismnumsg.h"
#include "toolkit/ismouse.h"

namespace {

uint64_t lastShown = 0;

// Refreshing at every pattern shows each refresh, at most 60 a second, so that the sequence can be
// watched; the other update modes run at full speed and the screen is shown when due.
void Refresh(void*) {
  showAll();
  showStatus();
  if (updateMode != 1) {
    PresentIfDue();
    return;
  }
  PresentNow();
  const uint64_t now = MonotonicMillis();
  const uint64_t since = now - lastShown;
  if (since * 60 < 1000) SleepMillis(static_cast<int>((1000 - since * 60 + 59) / 60));
  lastShown = MonotonicMillis();
}

// What a run tells the page's panel, when one listens: every step (its winner and the error of
// what the grid recalls, for the plots; the session's trace counts the steps by the clock), and
// after every sequence a recall on a copy of the network and the grid weights.
struct RunNews {
  bool panel = false;
  int32_t sequence = 1;  // the sequence in progress, from 1
  GridShadow shadow;     // what the grid recalls while it learns
  RecallScore recall;
};

void Step(int16_t p, void* context) {
  ReportStep(p, nullptr);
  RunNews& news = *static_cast<RunNews*>(context);
  if (!news.panel) return;
  PanelStep(news.sequence, clockTime, winner, StepGridShadow(news.shadow));
}

void SequenceDone(int32_t done, int32_t, void* context) {
  RunNews& news = *static_cast<RunNews*>(context);
  news.sequence = done + 1;
  if (!news.panel) return;
  // The errors and the chain alone: the nearest patterns would cost the recall's work again nine times.
  ScoreRecall(news.recall, RecallDetail::kErrorsAndChain);
  PanelRecall(done, news.recall.errorCued, news.recall.chainBrokenAt);
  PanelWeights(weights2, outSize, midSize);
}

int16_t AskSequences() {
  int16_t n = 0;
  do {
    n = 1;
    btncolor = 15;
    // On a two-colour screen 8 would be the ink of the field's face too: the number stays black.
    btntxtcolor = MaxColors <= 2 ? 0 : 8;
    btnbkfill = 7;
    isgetint("Run for how many sequences? (range 1..99)", 2, 1, 99, n);
    if (n > 99 || n < 1) {
      MenuMsg("Must choose number from 1 to 99");
      WaitForNot(1);
      n = 0;
    }
  } while (n < 1 || n > 99);
  return n;
}

}  // namespace

void AnswerThePanel() {
  SetTraceWriter(WriteSessionTrace);
  AnswerThePanelsQuestions();
}

void DoAvalanche() {
  if (!inputDefined) {
    MenuMsg("Must do SET INPUT (FILE menu) before START.");
    WaitForNot(1);
    return;
  }
  PollUser();
  if (KeyStatus.hit) KeyStatus.hit = 0;
  setcolor(1);
  const int16_t n = runMode == 3 ? 1 : AskSequences();
  RunNews news;
  news.panel = PanelListening();
  // A page explains the run's last step: its steps keep what they read.
  keepingSteps = news.panel ? 1 : 0;
  if (news.panel) {
    BeginSessionRun(n);
    StartGridShadow(news.shadow);
    PanelRunStarted(midSize, x_out, y_out);
    PanelWeights(weights2, outSize, midSize);
  }
  RunHooks hooks;
  hooks.context = &news;
  hooks.step = Step;
  hooks.refresh = Refresh;
  hooks.checkEvent = [](void*) { CheckEvent(); };
  hooks.sequenceDone = SequenceDone;
  lastShown = MonotonicMillis();
  RunSequences(n, hooks);
  // The last refresh of a step comes before its clock and cycle count advance: the panel the user
  // reads when the run is over shows where the run ended.
  showStatus();
  if (news.panel) {
    EndSessionRun();
    PanelRunEnded();
  }
  PresentNow();
}

void CheckEvent() {
  PollUser();
  if (!KeyStatus.hit && Button == 0) return;
  if (updateMode == 3) doUpdateFlag = 1;
  moveto(50, 50);
  QuickButtons("Stop network execution?", "* Yes *  * No *", 1, 2, 0, 1, BtnMenu);
  if (BtnMenu.selected[1] == 1) {
    MenuMsg(" Please wait a moment while execution is stopped.");
    stopFlag = 1;
  } else {
    MenuMsg(" Continuing execution ");
  }
  PopAll();
}
