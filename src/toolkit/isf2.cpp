// The file chooser's command panel and its options box.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/graphics.h"
#include "toolkit/bgirect.h"
#include "toolkit/bgitext.h"
#include "toolkit/isbutton.h"
#include "toolkit/isfile.h"
#include "toolkit/isglobal.h"
#include "toolkit/isheap.h"
#include "toolkit/isinit.h"
#include "toolkit/ismouse.h"
#include "toolkit/isprompt.h"
#include "toolkit/isvmenu.h"

namespace {

int16_t S(int v) { return static_cast<int16_t>(v); }

void Label(MenuRec& m, int i, const char* text) { std::snprintf(m.item[i], kItemTextSize, "%s", text); }

// A menu record of the given items, all enabled; false (nothing allocated) when it cannot be had.
bool Items(MenuRec& m, std::initializer_list<const char*> texts) {
  int16_t e = 0;
  NewItems(S(static_cast<int>(texts.size())), m, e);
  if (e != 0) return false;
  int i = 1;
  for (const char* t : texts) Label(m, i++, t);
  return true;
}

// Lets the user edit value (a buffer of size characters) in a prompt box.
void Edit(const char* message, char* value, size_t size) {
  char text[kItemTextSize];
  PromptString(message, text, value);
  std::snprintf(value, size, "%s", text);
}

// A box drawn beside the parent's highlighted item and worked until it is left: the item chosen,
// or 0 or less for none.
int16_t Beside(MenuRec& parent, MenuRec& box) {
  AlignVertMenu2(parent, box);
  DrawChoiceBox(box, 1);
  int16_t choice = 0;
  DoVmenu(box, choice, NoDrag);
  KeyStatus.hit = 0;  // the key that chose is spent, not handed to the next box
  return choice;
}

}  // namespace

void DrawButtonM(const Rect& listRect, MenuRec& buttons, uint8_t multi, uint8_t withOptions, uint8_t save) {
  const bool made = withOptions ? Items(buttons, {multi ? "^ent " : "enter", "esc", "move ", "Opt"})
                                : Items(buttons, {multi ? "^ent " : "enter", "esc", "move "});
  if (!made) return;
  buttons.btnStyle = MenuTxtBut;
  buttons.origin = Point{listRect.left, listRect.bottom};
  buttons.shadow = 0;
  buttons.title[0] = 0;
  for (int i = 1; i <= buttons.btnCount; ++i) buttons.selected[i] = 0;
  const int16_t x2 = S(GapX + 3 * GapX + StringWidth(buttons.item[1])), y3 = S(GapY + FontHeight + 2 * GapY + 1);
  buttons.btnPos[1] = Point{GapX, GapY};
  buttons.btnPos[2] = Point{x2, GapY};
  buttons.btnPos[3] = Point{GapX, y3};
  if (withOptions) buttons.btnPos[4] = Point{x2, y3};
  DrawButtonMenu(buttons, save);

  // A panel narrower than the list box is widened to it, and the line between the two goes, so
  // that they read as one box.
  const Rect& b = buttons.box;
  if (b.right < listRect.right) {
    const Rect strip{S(b.right + 1), b.top, listRect.right, b.bottom};
    if (save) PushRect(strip, err);
    HideCursor();
    setwritemode(COPY_PUT);
    setcolor(RectColor);
    PaintRect(strip);
    setcolor(MenuBrdColor);
    FrameRect(Rect{b.left, b.top, listRect.right, b.bottom});
    setcolor(RectColor);
    line(b.left + 1, b.top, listRect.right - 1, b.top);
    ShowCursor();
  }
}

void GetOptions(int16_t x, int16_t y, uint8_t enSpec, uint8_t enPath, uint8_t enList, uint8_t enSort,
                uint8_t& ascending, char* spec, char* path, char* filter, int16_t& sortMode, int16_t& listChoice,
                uint8_t& relist) {
  const int16_t level = SaveIndex;
  relist = 0;
  MenuRec options{}, sortBy{}, direction{}, lists{};
  if (!Items(options, {"Filespec", "Path", "Sort", "List"})) return;
  std::snprintf(options.title, sizeof options.title, "%s", " OPTIONS ");
  options.enabled[1] = enSpec;
  options.enabled[2] = enPath;
  options.enabled[3] = enSort;
  options.enabled[4] = enList;
  options.origin = Point{x, y};
  DrawChoiceBox(options, 1);
  DrawTopStrip(options, 1);
  int16_t choice = 0;
  DoVmenu(options, choice, NoDrag);
  KeyStatus.hit = 0;
  switch (choice) {
    case 1:
      Edit("Enter New filespec", spec, kItemTextSize);
      relist = 1;
      break;
    case 2:
      Edit("          Enter New path          ", path, kItemTextSize);
      relist = 1;
      break;
    case 3:
      if (Items(sortBy, {"Name", "Extension", "Date-Time"})) {
        sortBy.enabled[2] = 0;
        const int16_t by = Beside(options, sortBy);
        if (by >= 1 && by <= 3) sortMode = by;
        if (Items(direction, {"Ascending", "Descending"})) {
          const int16_t dir = Beside(sortBy, direction);
          if (dir == 1) ascending = 1;
          if (dir == 2) ascending = 0;
        }
      }
      break;
    case 4:
      if (Items(lists, {"View", "Filter", "Clear", "All"})) {
        const int16_t which = Beside(options, lists);
        if (which == 2) Edit("Enter new filter", filter, kItemTextSize);
        if (which >= 1 && which <= 4) listChoice = which;
      }
      break;
    default: break;
  }
  PopTo(level);
  DisposeMenu(options);
  DisposeMenu(sortBy);
  DisposeMenu(direction);
  DisposeMenu(lists);
}
