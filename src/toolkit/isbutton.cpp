// Button boxes: sizing, drawing, toggling and working them, and moving one with the pointer.
#include "toolkit/isbutton.h"

#include <cstring>

#include "platform/backend.h"
#include "platform/graphics.h"
#include "toolkit/bgirect.h"
#include "toolkit/bgitext.h"
#include "toolkit/isdrag.h"
#include "toolkit/isglobal.h"
#include "toolkit/isheap.h"
#include "toolkit/isinit.h"
#include "toolkit/ismnumsg.h"
#include "toolkit/ismouse.h"

namespace {

// The buttons a record can hold: positions and states have 24 slots, whatever btnCount says.
int Buttons(const MenuRec& m) {
  if (m.btnCount < 0) return 0;
  return m.btnCount < kMenuButtons ? m.btnCount : kMenuButtons;
}

Point Where(const MenuRec& m, int i) {
  return Point{static_cast<int16_t>(m.origin.x + m.btnPos[i].x), static_cast<int16_t>(m.origin.y + m.btnPos[i].y)};
}

bool TextButtons(const MenuRec& m) { return m.btnStyle == MenuTxtBut; }

// What a click must hit: the drawn rectangle of a text button, the marker and label of the others.
Rect HitRect(const MenuRec& m, int i) {
  const Point p = Where(m, i);
  const char* label = ItemText(m, static_cast<int16_t>(i));
  Rect r;
  if (TextButtons(m)) {
    qSetRect(r, p.x, p.y, static_cast<int16_t>(p.x + 2 * GapX + static_cast<int>(std::strlen(label)) * StringWidthX),
             static_cast<int16_t>(p.y + ButExtraY + FontHeight));
  } else {
    qSetRect(r, p.x, static_cast<int16_t>(p.y - FontHeight),
             static_cast<int16_t>(p.x + StringWidth(label) + OuterButRad + GapX), p.y);
  }
  return r;
}

void SwitchOff(MenuRec& m, int16_t i) {
  if (i > 0 && i <= kMenuButtons) m.selected[i] = 0;
}

// The pointer onto button i, where a click would toggle it.
void PointAt(const MenuRec& m, int i) {
  const Point p = Where(m, i);
  if (TextButtons(m)) MoveCursor(static_cast<int16_t>(p.x + 10), static_cast<int16_t>(p.y + FontHeight));
  else MoveCursor(static_cast<int16_t>(p.x + 10), static_cast<int16_t>(p.y - 10));
}

bool ExitOn(const MenuRec& m) {
  const auto on = [&](int16_t i) { return i > 0 && i <= kMenuButtons && m.selected[i] == 1; };
  return on(m.exitBtn1) || on(m.exitBtn2);
}

}  // namespace

void MinMax(int16_t x, int16_t y, int16_t& minX, int16_t& minY, int16_t& maxX, int16_t& maxY) {
  if (x < minX) minX = x;
  if (x > maxX) maxX = x;
  if (y < minY) minY = y;
  if (y > maxY) maxY = y;
}

void SizeButtonMenu(MenuRec& m) {
  int16_t minX = m.origin.x, maxX = m.origin.x, minY = m.origin.y, maxY = m.origin.y;
  const int r = TextButtons(m) ? 0 : OuterButRad;
  for (int i = 1; i <= Buttons(m); ++i) {
    const Point p = Where(m, i);
    MinMax(p.x, p.y, minX, minY, maxX, maxY);
    MinMax(static_cast<int16_t>(p.x + StringWidth(ItemText(m, static_cast<int16_t>(i))) + r + 2 * GapX),
           static_cast<int16_t>(p.y + FontHeight + GapY), minX, minY, maxX, maxY);
  }
  qSetRect(m.box, minX, minY, static_cast<int16_t>(maxX + GapX), static_cast<int16_t>(maxY + GapY + FontHeight));
  const int titled = m.box.left + GapX + StringWidth(m.title);
  if (titled > m.box.right) m.box.right = static_cast<int16_t>(titled);
}

void ColorButton(MenuRec& m, int16_t i) {
  if (i < 1 || i > Buttons(m)) return;
  const Point p = Where(m, i);
  const Point c{static_cast<int16_t>(p.x + OuterButRad / 2), static_cast<int16_t>(p.y - FontHeight / 2)};
  const bool round = m.btnStyle == MenuButRd;
  setwritemode(COPY_PUT);
  HideCursor();
  setcolor(ButtonColor);
  Rect outer, inner;
  CenterRect(c, OuterButRad, OuterButRad, outer);
  CenterRect(c, InnerButRad, InnerButRad, inner);
  if (round) {
    FrameOval(outer);
    FrameOval(inner);
  } else {
    FrameRect(outer);
    FrameRect(inner);
  }
  setcolor(m.selected[i] ? ButtonFillColor : ButtonEmptyColor);
  if (round) PaintOval(inner);
  else PaintRect(inner);
  ShowCursor();
  moveto(p.x + OuterButRad + GapX, p.y);
}

void DrawButtonMenu(MenuRec& m, uint8_t save) {
  const int keptColor = getcolor();
  SwitchOff(m, m.exitBtn1);
  SwitchOff(m, m.exitBtn2);
  SizeButtonMenu(m);
  HideCursor();
  if (save) {
    if (m.shadow == 1) PushShadow(m.box);
    else PushRect(m.box, err);
  }
  if (m.shadow == 1) PaintShadow(m.box);
  setwritemode(COPY_PUT);
  setcolor(RectColor);
  PaintRect(m.box);
  TextAlign(alignLeft, alignBottom);
  if (m.title[0]) {
    moveto(m.origin.x + GapX, m.origin.y + FontHeight + GapY);
    int16_t status = 0;
    CenterTextRect(m.title, m.box, 3, status);
    setcolor(MenuBrdColor);
    FrameRect(m.box);
  }
  for (int i = 1; i <= Buttons(m); ++i) {
    const char* label = ItemText(m, static_cast<int16_t>(i));
    if (TextButtons(m)) {
      TextAlign(alignLeft, alignCenter);
      const Point p = Where(m, i);
      moveto(p.x, p.y);
      Rect face;
      int16_t status = 0;
      DrawTextRect(1, static_cast<int16_t>(std::strlen(label)), GapX, ButExtraY, InsideColr, MenuBrdColor, 0, face,
                   status);
      DispItemString(label, CapLetterColor, ButtonFillColor);
      if (m.selected[i] == 1) InvertSmallRect(face);
      setwritemode(COPY_PUT);
    } else {
      ColorButton(m, static_cast<int16_t>(i));
      TextAlign(alignLeft, alignBottom);
      DispItemString(label, CapLetterColor, ButtonFillColor);
    }
  }
  TextAlign(alignLeft, alignCenter);
  ShowCursor();
  setcolor(keptColor);
}

void GetInvertButton(MenuRec& m) {
  QueryCursor(MouseX, MouseY, Level, Button);
  for (int i = 1; i <= Buttons(m); ++i) {
    const Rect r = HitRect(m, i);
    m.lastRect = r;
    if (!MouseInR(r)) continue;
    m.selected[i] = m.selected[i] ? 0 : 1;
    const int color = getcolor();
    HideCursor();
    if (TextButtons(m)) InvertSmallRect(r);
    else ColorButton(m, static_cast<int16_t>(i));
    setwritemode(COPY_PUT);
    setcolor(color);
    ShowCursor();
  }
}

void DoButtonMenu(MenuRec& m) {
  KeyStatus.hit = 0;
  if (!MouseInR(m.box)) {
    // A click outside is let go of before the pointer is moved in: in a window the release
    // reports where the pointer really is, and would carry it out again.
    while (DriverInstalled() && Button != 0) WaitForNot(Button);
  }
  if (!MouseInR(m.box)) MoveCursor(static_cast<int16_t>(m.origin.x + 5), static_cast<int16_t>(m.origin.y + 5));
  QueryCursor(MouseX, MouseY, Level, Button);
  bool ending = false;
  while (MouseInR(m.box) && !ending && !ExitOn(m)) {
    if (Button == 3) DragChoiceBox1(m);
    WaitFor(1);
    if (KeyStatus.hit) {
      if ((KeyStatus.ascii == 0 && KeyStatus.code == KeyEsc) || KeyStatus.ascii == 13) {
        ending = true;
      } else {
        const int16_t n = Kbd2Index(KeyStatus, m);
        if (n >= 1 && n <= Buttons(m)) PointAt(m, n);
      }
      // Every key is taken here: Esc and Enter end the box, the others pick a button or nothing.
      KeyStatus.hit = 0;
    }
    if (ending) break;
    GetInvertButton(m);
    if (!ExitOn(m)) WaitForNot(1);
  }
}

void ClearButMenu(MenuRec& m) {
  for (int i = 1; i <= Buttons(m); ++i) m.selected[i] = 0;
}

void DragChoiceBox1(MenuRec& m) {
  int16_t status = 0;
  PopRect(status);
  Rect r = m.box;
  if (m.shadow == 1) {
    r.right = static_cast<int16_t>(r.right + ShadowX);
    r.bottom = static_cast<int16_t>(r.bottom + ShadowY);
  }
  const Rect before = r;
  DragRect(r, MouseX, MouseY);
  // The box moves as a whole: its top-left, where origin is, goes where it was dropped.
  m.origin.x = static_cast<int16_t>(m.origin.x + r.left - before.left);
  m.origin.y = static_cast<int16_t>(m.origin.y + r.top - before.top);
  DrawButtonMenu(m, 1);
}
