// The check-list dialog: entries ticked by click or keyboard until a new tick (single mode),
// Ctrl-Enter, Esc or a click outside the list.
#include <algorithm>

#include "toolkit/ischeck.h"
#include "toolkit/isheap.h"
#include "toolkit/isinit.h"
#include "toolkit/ismouse.h"

namespace {
int16_t S(int v) { return static_cast<int16_t>(v); }

int16_t NewTicks(const TextList& list) {
  int n = 0;
  for (int i = 1; i <= list.count; ++i) n += list.mark[i] && list.value[i] != 1;
  return S(n);
}
}  // namespace

void CheckListM(int16_t maxRows, const char* title, const char* subtitle, int16_t x, int16_t y, uint8_t multi,
                TextList& list, int16_t& chosen, int16_t& newTicks) {
  const int16_t level = SaveIndex;
  const int count = std::clamp<int>(list.count, 0, kTextListEntries);
  if (maxRows <= 0) maxRows = S(count);
  maxRows = std::clamp<int16_t>(maxRows, 1, kMenuItems);
  const bool titled = title && *title, subtitled = subtitle && *subtitle;

  if (x == 0 && y == 0) {
    x = S(MouseX - 15);
    y = S(MouseY - (titled ? FontHeight : 0) - (subtitled ? FontHeight : 0));
  }
  int last = 0;
  for (int i = 1; i <= count; ++i)
    if (list.mark[i]) last = i;
  int rowsDown = last;  // where the pointer goes, in text lines below the box's top
  if (last > 0 && count > maxRows) {
    if (last > maxRows) list.top = S(std::min(last - maxRows / 2, count - maxRows + 1));
    rowsDown = maxRows / 2 + maxRows % 2;
  }
  for (int i = 1; i <= count; ++i)
    if (list.mark[i]) list.value[i] = 1;

  const uint8_t scroll = count > maxRows;
  if (!scroll) list.visible = S(count);
  MenuRec rows{};
  ScrollWin sw{};
  Rect rect;
  DrawCheckM(x, y, rows, list, title, subtitle, 1, maxRows, rect, sw);
  // The box may have moved to stay on the screen; the pointer goes where it now is.
  if (last > 0) MoveCursor(S(rect.left + 20), S(rect.top + rowsDown * FontHeight));

  WaitForNot(1);
  bool done = false;
  chosen = -1;
  newTicks = 0;
  for (;;) {
    KeyStatus.hit = 0;
    WaitFor(1);
    const bool key = KeyStatus.hit;
    if (!key && !MouseInR(rect)) break;
    DoCheckMenu(rows, list, sw, scroll, 0, chosen);
    if (chosen == kCheckOtherKey) {
      if (KeyStatus.code == KeyEsc) {
        newTicks = 0;
        break;
      }
      if (KeyStatus.ascii == 10) done = true;
    }
    newTicks = NewTicks(list);
    if (done || (newTicks >= 1 && !multi)) break;
    // A press that did nothing is over only when let go; one on the bar repeats while held.
    if (!key && chosen != kCheckScrolled) WaitForNot(1);
  }
  PopTo(level);
  DisposeMenu(rows);
}
