// Choice boxes: drawing a box and its title strip, picking an item by mouse or keyboard, the
// free-standing menu with its close box and dragging, and the placing of cascading submenus.
#include "toolkit/isvmenu.h"

#include <cstring>

#include "platform/backend.h"
#include "platform/graphics.h"
#include "toolkit/bgiinvr.h"
#include "toolkit/bgirect.h"
#include "toolkit/bgitext.h"
#include "toolkit/isdrag.h"
#include "toolkit/isglobal.h"
#include "toolkit/isheap.h"
#include "toolkit/isinit.h"
#include "toolkit/ismouse.h"

namespace {

int16_t Clamp(int16_t n) { return n < 0 ? 0 : n > kMenuItems ? kMenuItems : n; }

// The text that sets a box's width: the longest of the title and the items, the title first and a
// later text only when strictly longer.
const char* WidthText(const MenuRec& menu) {
  const char* best = menu.title;
  size_t longest = std::strlen(best);
  for (int16_t i = 1; i <= Clamp(menu.lastItem); ++i) {
    const char* t = ItemText(menu, i);
    const size_t n = std::strlen(t);
    if (n > longest) {
      best = t;
      longest = n;
    }
  }
  return best;
}

void Move(Rect& r, int dx, int dy) {
  r.left = static_cast<int16_t>(r.left + dx);
  r.right = static_cast<int16_t>(r.right + dx);
  r.top = static_cast<int16_t>(r.top + dy);
  r.bottom = static_cast<int16_t>(r.bottom + dy);
}

void SaveUnder(const MenuRec& menu, const Rect& r) {
  if (menu.shadow) PushShadow(r);
  else PushRect(r, err);
}

void Invert(const Rect& r) {
  HideCursor();
  InvertRect(r);
  ShowCursor();
}

// The item drawn highlighted during one pick (0 for none); its rectangle is the menu's lastRect.
void Unlight(MenuRec& menu, int16_t& lit) {
  if (lit > 0) Invert(menu.lastRect);
  lit = 0;
}

void Light(MenuRec& menu, int16_t i, int16_t& lit) {
  Rect r;
  InvertItem(i, menu, r);
  lit = i;
}

// Reads the mouse; when nothing changed the user is given time before the next read.
void ReadMouse() {
  const int16_t x = MouseX, y = MouseY, b = Button;
  QueryCursor(MouseX, MouseY, Level, Button);
  if (MouseX == x && MouseY == y && Button == b) IdleWait();
}

// The choosable item whose row holds the pointer; on a boundary row the lower item wins. -2: none.
int16_t ItemUnderPointer(const MenuRec& menu) {
  int16_t found = -2;
  for (int16_t i = menu.firstItem; i <= Clamp(menu.lastItem); ++i) {
    const int top = menu.origin.y + GapY + (i - 1) * FontHeight;
    if (OKitem(i, menu) && MouseY >= top && MouseY <= top + FontHeight) found = i;
  }
  return found;
}

// Follows the held button over the box; pos is the item to start from (-2 for none). Returns the
// item under the pointer when the button goes up, -1 when the pointer leaves the box or the
// button goes up over no item. No highlight is left behind on -1.
int16_t TrackPointer(MenuRec& menu, int16_t pos, int16_t& lit) {
  for (;;) {
    if (!MouseInR(menu.box)) {
      Unlight(menu, lit);
      menu.lastRect = Rect{0, 0, 0, 0};
      return -1;
    }
    const int16_t found = ItemUnderPointer(menu);
    if (found > 0) pos = found;
    if (pos == -2) {
      // A release over a separator, a greyed item or the margin chooses nothing.
      if (Button != 1) {
        Unlight(menu, lit);
        menu.lastRect = Rect{0, 0, 0, 0};
        return -1;
      }
      ReadMouse();
      continue;
    }
    if (pos != lit) {
      Unlight(menu, lit);
      Light(menu, pos, lit);
    }
    ReadMouse();
    if (Button != 1) return lit;
    pos = -2;
  }
}

int16_t MousePick(MenuRec& menu) {
  if (Button != 1 || !MouseInR(menu.box)) return -1;
  int16_t lit = 0;
  return TrackPointer(menu, -2, lit);
}

bool IsKey(const KeyRec& k, int16_t code) { return k.ascii == 0 && k.code == code; }

int16_t KeyboardPick(MenuRec& menu) {
  int16_t pos = menu.current, lit = 0;
  const int16_t simX = static_cast<int16_t>(menu.origin.x + 7);
  int16_t simY = static_cast<int16_t>(menu.origin.y + FontHeight / 2);
  for (;;) {
    if (pos > 0) {
      simY = static_cast<int16_t>(menu.origin.y + GapY + pos * FontHeight - 4);
      Light(menu, pos, lit);
    }
    MoveCursor(simX, simY);
    WaitFor(1);
    const KeyRec k = KeyStatus;
    if (!k.hit) {
      // A click: the mouse takes over, from the keyboard's item.
      MenuMode = 1;
      Unlight(menu, lit);
      return TrackPointer(menu, pos, lit);
    }
    if (k.ascii == 13 || IsKey(k, KeyRight)) return pos > 0 ? pos : -1;
    if (IsKey(k, KeyEsc) || IsKey(k, KeyPgUp) || IsKey(k, KeyPgDn) || IsKey(k, KeyHome) || IsKey(k, KeyEnd) ||
        IsKey(k, KeyLeft)) {
      Unlight(menu, lit);
      return -1;
    }
    Unlight(menu, lit);
    pos = Kbd2Index(KeyStatus, menu);
    if (pos <= 0 && IsUnknownKey(KeyStatus)) return -1;
    KeyStatus.hit = 0;
  }
}

}  // namespace

void DrawChoiceBox(MenuRec& menu, uint8_t save) {
  RasterOp(0);
  HideCursor();
  TextAlign(alignLeft, alignBottom);
  menu.firstItem = 1;
  menu.lastItem = Clamp(menu.itemCount);
  const int h = FontHeight, w = StringWidth(WidthText(menu));
  Rect box;
  box.left = menu.origin.x;
  box.top = menu.origin.y;
  box.right = static_cast<int16_t>(menu.origin.x + w + 2 * GapX);
  box.bottom = static_cast<int16_t>(menu.origin.y + menu.lastItem * h + 2 * GapY);
  int dx = 0, dy = 0;
  if (box.right + ShadowX > sR.right) dx = sR.right - (box.right + ShadowX);
  // A box wider than the screen would lose its left side: it is centred instead, so that its
  // text (a message of 79 characters) shows whole.
  if (dx < 0 && box.left + dx < sR.left) {
    const int width = box.right - box.left + 1, screen = sR.right - sR.left + 1;
    dx = sR.left + (screen - width) / 2 - box.left;
  }
  if (box.bottom + ShadowY > sR.bottom) dy = sR.bottom - (box.bottom + ShadowY);
  Move(box, dx, dy);
  menu.origin.x = box.left;
  menu.origin.y = box.top;
  menu.right = box.right;
  menu.box = box;
  if (save) SaveUnder(menu, box);
  if (menu.shadow) PaintShadow(box);
  setcolor(RectColor);
  PaintRect(box);
  setcolor(MenuBrdColor);
  PenSize(BorderWidth, BorderWidth);
  FrameRect(box);
  PenSize(1, 1);
  for (int16_t i = menu.firstItem; i <= menu.lastItem; ++i) {
    const Point p = ItemTextPoint(menu, i);
    moveto(p.x, p.y);
    const char* text = ItemText(menu, i);
    if (std::strcmp(text, "_") == 0) {
      setcolor(MenuBrdColor);
      const int x = p.x - GapX, y = p.y - h / 2;
      line(x, y, x + w + 2 * GapX, y);
      continue;
    }
    DispItemString(text, CapLetterColor, MenuTxtColor);
    if (!menu.enabled[i]) GrayMenuItem(menu, i, 3, RectColor);
  }
  BackColor(ScreenColor);
  if (MenuMode == 0) MoveCursor(menu.origin.x, static_cast<int16_t>(menu.origin.y + h / 2));
  ShowCursor();
}

void DrawTopStrip(MenuRec& menu, uint8_t save) {
  RasterOp(0);
  HideCursor();
  TextAlign(alignLeft, alignBottom);
  const int16_t ox = menu.origin.x, oy = menu.origin.y;
  menu.strip = Rect{ox, static_cast<int16_t>(oy - GapY - FontHeight), menu.right, oy};
  const Rect strip = menu.strip;
  if (save) SaveUnder(menu, strip);
  if (menu.shadow) {
    setcolor(ShadowColor);
    PaintRect(Rect{static_cast<int16_t>(strip.right + 1), static_cast<int16_t>(strip.top + ShadowY),
                   static_cast<int16_t>(strip.right + ShadowX - 1), static_cast<int16_t>(strip.bottom + ShadowY)});
  }
  setcolor(TitleBackColor);
  PaintRect(strip);
  BackColor(TitleBackColor);
  const int base = oy - GapY;
  moveto(ox, base);
  setcolor(MenIconColor);
  DrawString(ULicon);
  const int16_t xl = static_cast<int16_t>(getx());
  moveto(ox + (menu.right - ox - StringWidth(menu.title)) / 2 + 1, base);
  setcolor(TitleColor);
  DrawString(menu.title);
  const int16_t xr = static_cast<int16_t>(menu.right - StringWidthX);
  moveto(xr, base);
  setcolor(MenIconColor);
  DrawString(URicon);
  menu.rightBox = Rect{xr, strip.top, menu.right, oy};
  menu.leftBox = Rect{ox, strip.top, xl, oy};
  setcolor(MenuBrdColor);
  FrameRect(menu.rightBox);
  FrameRect(menu.leftBox);
  line(xl, strip.top, xr, strip.top);
  ShowCursor();
}

void GetChoiceBoxItem(int16_t& pos, MenuRec& menu) {
  menu.origin = Point{menu.box.left, menu.box.top};
  pos = -1;
  pos = MenuMode == 0 ? KeyboardPick(menu) : MousePick(menu);
  if (pos > 0) menu.current = pos;
}

void AlignVertMenu2(MenuRec& parent, MenuRec& sub) {
  if (parent.lastRect.top == parent.lastRect.bottom) {
    sub.origin = Point{parent.box.right, parent.box.top};
  } else {
    sub.origin = Point{parent.lastRect.right, static_cast<int16_t>(parent.lastRect.top - GapY)};
  }
  if (MenuMode == 0) {
    KeyStatus.hit = 0;
    MoveCursor(static_cast<int16_t>(sub.origin.x + 7), static_cast<int16_t>(sub.origin.y + GapY + FontHeight / 2));
  }
}

void DoVmenu(MenuRec& menu, int16_t& pos, uint8_t allowDrag) {
  for (;;) {
    if (MenuMode == 0) {
      pos = KeyboardPick(menu);
      QueryCursor(MouseX, MouseY, Level, Button);
      if (Button != 1) {
        if (pos > 0) menu.current = pos;
        return;
      }
      MenuMode = 1;
      KeyStatus.hit = 0;
    }
    pos = 0;
    KeyStatus.hit = 0;
    QueryCursor(MouseX, MouseY, Level, Button);
    bool finished = false;
    for (;;) {
      MouseButton();
      bool down = Button == 1;
      if (KeyStatus.hit) {
        MenuMode = 0;
        break;
      }
      const bool titled = menu.title[0] != 0;
      if (allowDrag && titled && MouseInR(menu.strip) && !MouseInR(menu.leftBox) && down) {
        DragChoiceBox2(menu);
        down = false;
      }
      if (MouseInR(menu.box) && down) {
        pos = MousePick(menu);
        if (pos <= 0) Invert(menu.lastRect);
      } else if (titled && MouseInR(menu.leftBox) && down) {
        pos = -1;
        Bleep(444, 50);
        for (int k = 0; k < 4; ++k) {
          Invert(menu.leftBox);
          ISdelay(250);
        }
        finished = true;
      } else if (Button != 0) {
        finished = true;
      }
      if (pos > 0 || finished) {
        if (pos > 0) menu.current = pos;
        return;
      }
      IdleWait();
    }
  }
}
