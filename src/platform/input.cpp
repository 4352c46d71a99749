// The event pump: the backend's events go to the keyboard buffer and the mouse driver in order.
#include <cstdlib>
#include <deque>

#include "platform/input_internal.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace {

// Mouse events the keyboard took from the backend, kept for the driver's next query.
std::deque<InputEvent> deferred;
constexpr size_t kMaxDeferred = 64;

void (*quitHandler)() = nullptr;

void Quit() {
  if (quitHandler) quitHandler();
  else std::exit(0);
}

bool IsButton(const InputEvent& e) { return e.kind == InputKind::ButtonDown || e.kind == InputKind::ButtonUp; }
bool IsMouse(const InputEvent& e) { return IsButton(e) || e.kind == InputKind::MouseMove; }

}  // namespace

void PumpInput(bool forMouse) {
  if (forMouse) {
    while (!deferred.empty()) {
      const InputEvent e = deferred.front();
      deferred.pop_front();
      if (MouseTake(e)) return;
    }
  }
  InputEvent e;
  while (PollInputEvent(e)) {
    if (e.kind == InputKind::Quit) {
      Quit();
      continue;
    }
    if (!IsMouse(e)) {
      KeyboardTake(e);
      continue;
    }
    if (!MouseDriverPresent()) continue;
    if (forMouse) {
      if (MouseTake(e)) return;
    } else if (deferred.empty() && !IsButton(e)) {
      MouseTake(e);  // a move alone loses nothing by being applied now
    } else {
      // Nobody has read the mouse for long: the oldest event is applied, its press may go unseen.
      if (deferred.size() >= kMaxDeferred) {
        MouseTake(deferred.front());
        deferred.pop_front();
      }
      deferred.push_back(e);
    }
  }
}

void SetQuitHandler(void (*handler)()) { quitHandler = handler; }

void ResetInput() {
  deferred.clear();
  KeyboardForget();
}
