// Grids of bevelled push buttons: one button, the whole grid, pressing and working it.
#include "toolkit/isdobtn.h"

#include <cstdio>

#include "platform/graphics.h"
#include "toolkit/bgirect.h"
#include "toolkit/bgitext.h"
#include "toolkit/isbevelr.h"
#include "toolkit/isglobal.h"
#include "toolkit/isheap.h"
#include "toolkit/isinit.h"
#include "toolkit/ismnumsg.h"
#include "toolkit/ismouse.h"

namespace {

// A grid's buttons keep their pressed state in the 24 slots of selected.
int Buttons(const MenuRec& m) {
  if (m.itemCount < 0) return 0;
  return m.itemCount < kMenuButtons ? m.itemCount : kMenuButtons;
}

int Columns(const MenuRec& m) { return m.cols > 0 ? m.cols : 1; }

void Bevel(const Rect& r, bool pressed) {
  Rect outer;
  if (pressed) BevelR(bevsize, bevdarkcolor, bevlightcolor, bevline, r, outer);
  else BevelR(bevsize, bevlightcolor, bevdarkcolor, bevline, r, outer);
}

// Walks the grid as it is drawn: f(i, x, y) for each button's top-left; f returns false to stop.
template <typename F>
void Walk(const MenuRec& m, F f) {
  const int w = MaxStringWidth(m);
  const int pitchX = w * StringWidthX + 2 * GapX + 2 * bevsize + 1;
  const int pitchY = FontHeight + 2 * GapY + 2 * bevsize + 1;
  int x = m.origin.x, y = m.origin.y;
  for (int i = 1; i <= Buttons(m); ++i) {
    if (!f(i, x, y)) return;
    x += pitchX;
    if (i % Columns(m) == 0) {
      x = m.origin.x;
      y += pitchY;
    }
  }
}

bool IsEscOrEnter(const KeyRec& k) { return (k.ascii == 0 && k.code == KeyEsc) || k.ascii == 13; }

// Releases every pressed button but keep.
void ReleaseOthers(MenuRec& m, int keep) {
  for (int j = 1; j <= Buttons(m); ++j) {
    if (j == keep || !m.selected[j]) continue;
    int16_t h = 0, s = 0;
    MinBtn(m, h, s, static_cast<int16_t>(j));
  }
}

}  // namespace

void isdrwbtn(int16_t x, int16_t y, Rect& r, const char* label, int16_t txtColor, int16_t btnColor, uint8_t pressed,
              uint8_t grayed, uint8_t draw) {
  if (!label) label = "";
  const int16_t labelW = StringWidth(label);
  qSetRect(r, x, y, static_cast<int16_t>(x + 2 * GapX + labelW), static_cast<int16_t>(y + 2 * GapY + FontHeight));
  if (!draw) return;
  HideCursor();
  setwritemode(COPY_PUT);
  setcolor(btnColor);
  FrameRect(r);
  if (MaxColors == 2) {
    setfillpattern(pat1, 15);
    bar(r.left, r.top, r.right, r.bottom);
  } else {
    FillRect(r, btnpat);
  }
  Bevel(r, pressed != 0);
  TextAlign(alignLeft, alignBottom);
  moveto(r.left + GapX, r.top + FontHeight + GapY);
  if (MaxColors == 2 && !grayed) {
    Rect back;
    SetR(back, static_cast<int16_t>(getx()), static_cast<int16_t>(gety()), labelW, static_cast<int16_t>(-FontHeight));
    setcolor(15);
    PaintRect(back);
  }
  setcolor(txtColor);
  if (grayed && MaxColors != 2) GrayText(label, grayfill, btnColor, txtColor);
  else DrawString(label);
  ShowCursor();
}

void DrawBtnMenu(MenuRec& m, int16_t sel, uint8_t save, uint8_t frame, int16_t dx, int16_t dy) {
  HideCursor();
  KeyStatus.hit = 0;
  const int w = MaxStringWidth(m);
  if (sel <= 0) {
    const int cols = m.cols, rows = m.rows;
    Rect b;
    qSetRect(b, m.origin.x, m.origin.y,
             static_cast<int16_t>(m.origin.x + cols * w * StringWidthX + 2 * cols * GapX + 2 * cols * bevsize),
             static_cast<int16_t>(m.origin.y + rows * FontHeight + 2 * rows * GapY + 2 * rows * bevsize));
    if (frame) {
      qSetRect(b, static_cast<int16_t>(b.left - 3 * bevsize), static_cast<int16_t>(b.top - 3 * bevsize),
               static_cast<int16_t>(b.right + 2 * bevsize), static_cast<int16_t>(b.bottom + 2 * bevsize));
    }
    if (sel == -1) {
      b.left = static_cast<int16_t>(b.left - dx * StringWidthX);
      b.top = static_cast<int16_t>(b.top - dy * FontHeight);
      sel = 0;
    }
    m.box = b;
    if (save) {
      // The frame's bevel lies outside the box: the save takes it in, so that a pop removes it.
      Rect saved = b;
      if (frame) {
        qSetRect(saved, static_cast<int16_t>(b.left - bevsize), static_cast<int16_t>(b.top - bevsize),
                 static_cast<int16_t>(b.right + bevsize), static_cast<int16_t>(b.bottom + bevsize));
      }
      PushRect(saved, err);
      if (err != 0) {
        ShowCursor();
        return;
      }
    }
    if (frame) {
      setwritemode(COPY_PUT);
      if (MaxColors == 2) setfillpattern(pat1, 15);
      else setfillstyle(btnbkpat, btnbkcolor);
      bar(b.left, b.top, b.right, b.bottom);
      Rect outer;
      BevelR(bevsize, btnbrdcolor, btnbrdcolor, bevline, b, outer);
    }
  }
  Walk(m, [&](int i, int x, int y) {
    char padded[kItemTextSize];
    std::snprintf(padded, sizeof padded, "%-*s", w, ItemText(m, static_cast<int16_t>(i)));
    Rect r;
    const bool draw = sel == 0 || sel == i;
    isdrwbtn(static_cast<int16_t>(x), static_cast<int16_t>(y), r, padded, btntxtcolor, btncolor, m.selected[i],
             m.enabled[i] ? 0 : 1, draw ? 1 : 0);
    return true;
  });
  ShowCursor();
}

void MinBtn(MenuRec& m, int16_t& hit, int16_t& signedHit, int16_t force) {
  hit = 0;
  signedHit = 0;
  QueryCursor(MouseX, MouseY, Level, Button);
  if (force <= 0 && Button == 0 && !KeyStatus.hit) return;
  // A forced call names its button; only an unforced one asks the pending key.
  if (force <= 0 && KeyStatus.hit) {
    force = Kbd2Index(KeyStatus, m);
    if (IsEscOrEnter(KeyStatus)) KeyStatus.hit = 0;
    if (force <= 0) return;
  }
  const int w = MaxStringWidth(m);
  Walk(m, [&](int i, int x, int y) {
    Rect r;
    qSetRect(r, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w * StringWidthX + 2 * GapX),
             static_cast<int16_t>(y + FontHeight + 2 * GapY));
    const bool chosen = force > 0 ? force == i : (MouseInR(r) && m.enabled[i] == 1);
    if (!chosen) return true;
    m.selected[i] = m.selected[i] ? 0 : 1;
    HideCursor();
    Bevel(r, m.selected[i] != 0);
    ShowCursor();
    hit = static_cast<int16_t>(i);
    signedHit = static_cast<int16_t>(m.selected[i] ? i : -i);
    KeyStatus.hit = 0;
    return false;
  });
}

void DoBtn(int16_t x, int16_t y, MenuRec& m, int16_t mode, int16_t& hit, uint8_t& drawn, uint8_t save, uint8_t frame) {
  setwritemode(COPY_PUT);
  hit = 0;
  if (!drawn) {
    m.origin = Point{x, y};
    DrawBtnMenu(m, 0, save, frame, 0, 0);
    drawn = 1;
  }
  for (;;) {
    WaitFor(1);
    if (KeyStatus.hit && Kbd2Index(KeyStatus, m) <= 0) return;
    int16_t unsignedHit = 0;
    MinBtn(m, unsignedHit, hit, 0);
    if (hit == 0) return;
    const bool exit = hit == m.exitBtn1 || hit == m.exitBtn2;
    switch (mode) {
      case 1:
        ReleaseOthers(m, unsignedHit);
        WaitForNot(1);
        return;
      case 2:
        if (exit) return;
        ReleaseOthers(m, unsignedHit);
        WaitForNot(1);
        break;
      case 3:
        if (exit) return;
        WaitForNot(1);
        break;
      default: WaitForNot(1); return;
    }
  }
}
