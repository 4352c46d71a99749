// Message boxes and text placement. Without a running screen each message goes as one line to the
// message sink; while the screen is up it is a box in the middle of the screen.
#include "toolkit/ismnumsg.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/graphics.h"
#include "toolkit/bgirect.h"
#include "toolkit/bgitext.h"
#include "toolkit/isglobal.h"
#include "toolkit/isheap.h"
#include "toolkit/isinit.h"
#include "toolkit/ismouse.h"
#include "toolkit/isvmenu.h"

namespace {
void LineToStandardError(const char* line) {
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}

// The pieces of a message. Without a screen the line goes whole to the sink (the batch runner's
// stderr line names a long file in full); on the screen the message box holds 79 characters, so
// the join is cut there.
void Joined(const char* a, const char* b, const char* c) {
  const std::string whole = std::string(a ? a : "") + (b ? b : "") + (c ? c : "");
  if (!ToolkitRunning()) {
    if (MessageShownHook) MessageShownHook(whole.c_str());
    MessageLineSink(whole.c_str());
    return;
  }
  char joined[kItemTextSize];
  std::snprintf(joined, sizeof joined, "%s", whole.c_str());
  MenuMsg(joined);
}
}  // namespace

void (*MessageLineSink)(const char* line) = LineToStandardError;
void (*MessageShownHook)(const char* text) = nullptr;

void MenuMsg(const char* text) {
  if (!text) text = "";
  if (MessageShownHook) MessageShownHook(text);
  if (!ToolkitRunning()) {
    MessageLineSink(text);
    return;
  }
  static const char kHint[] = "(enter or mouse button)";
  constexpr int kHintLength = sizeof kHint - 1;
  char buffer[kItemTextSize];
  PushGrafix(buffer);
  ScreenRect(sR);
  MenuRec box{};
  int16_t status = 0;
  NewItems(1, box, status);
  // Without memory for the hint's text the box still shows, with the hint kept here.
  char hint[kItemTextSize];
  const bool own = status != 0;
  if (own) {
    box = MenuRec{};
    box.item[1] = hint;
    box.enabled[1] = 1;
    box.itemCount = box.btnCount = 1;
    box.current = 1;
    box.shadow = 1;
  }
  std::snprintf(box.title, sizeof box.title, "%s", text);
  const int length = static_cast<int>(std::strlen(box.title));
  const int spaces = length > kHintLength ? (length - kHintLength) / 2 : 0;
  std::snprintf(box.item[1], kItemTextSize, "%*s%s", spaces, "", kHint);
  const int16_t x = length > static_cast<int>(std::strlen(box.item[1]))
                        ? static_cast<int16_t>((sR.right - StringWidth(box.title) + 2 * StringWidthX) / 2)
                        : static_cast<int16_t>((sR.right - StringWidth(box.item[1])) / 2);
  box.origin = Point{x, static_cast<int16_t>(sR.bottom / 2)};
  // Only what this box saved is put back, even on a stack too full to take both its areas.
  const int16_t level = SaveIndex;
  DrawChoiceBox(box, 1);
  const int16_t afterBox = SaveIndex;
  DrawTopStrip(box, 1);
  const bool bothSaved = afterBox > level && SaveIndex > afterBox;
  while (DriverInstalled()) {
    QueryCursor(MouseX, MouseY, Level, Button);
    if (Button == 0) break;
    IdleWait();
  }
  KeyStatus.hit = 0;
  int16_t item = 0;
  // Dragging puts both areas back and saves them again, so it needs both.
  DoVmenu(box, item, bothSaved ? AllowDrag : NoDrag);
  KeyStatus.hit = 0;
  PopTo(level);
  WaitForNot(1);
  if (!own) DisposeMenu(box);
  PopGrafix(buffer);
}

void MenuMsg2(const char* a, const char* b) { Joined(a, b, nullptr); }

void MenuMsg3(const char* a, const char* b, const char* c) { Joined(a, b, c); }

void SetTextRef(const Point& point) {
  LeftMargin = static_cast<int16_t>(point.x + GlobalTxtGapX);
  FirstLine = static_cast<int16_t>(point.y + FontHeight);
}

void GotoTextXY(int16_t column, int16_t line) {
  moveto(LeftMargin + column * StringWidthX, FirstLine + line * FontHeight);
}

void DrawStringLN(const char* text) {
  DrawString(text);
  moveto(LeftMargin, gety() + FontHeight);
}

void DrawTextRect(int16_t lines, int16_t columns, int16_t gapX, int16_t gapY, int16_t fill, int16_t border,
                  uint8_t save, Rect& rect, int16_t& status) {
  const int16_t x0 = static_cast<int16_t>(getx()), y0 = static_cast<int16_t>(gety());
  status = 0;
  RasterOp(0);
  qSetRect(rect, x0, y0, static_cast<int16_t>(x0 + 2 * gapX + columns * StringWidthX),
           static_cast<int16_t>(y0 + gapY + lines * FontHeight));
  if (save) {
    PushRect(rect, status);
    if (status != 0) return;
  }
  if (fill < 0) fill = RectColor;
  if (border < 0) border = MenuBrdColor;
  HideCursor();
  setcolor(fill);
  PaintRect(rect);
  setcolor(border);
  FrameRect(rect);
  ShowCursor();
  moveto(x0 + gapX, y0 + FontHeight);
  LeftMargin = static_cast<int16_t>(x0 + gapX);
  FirstLine = static_cast<int16_t>(y0 + FontHeight);
  GlobalTxtGapX = gapX;
  GlobalTxtGapY = gapY;
}

void CenterTextRect(const char* text, const Rect& rect, int16_t style, int16_t& status) {
  if (!text) text = "";
  status = 0;
  int y = gety();
  if (style < 0 || y < rect.top || y > rect.bottom) {
    status = -1;
    return;
  }
  if (y < rect.top + FontHeight) y = rect.top + FontHeight;
  if (y > rect.bottom - 1) y = rect.bottom - 1;
  const int width = StringWidth(text);
  if (width > rect.right - rect.left) {
    status = -2;
    return;
  }
  const int x = rect.left + (rect.right - rect.left - width) / 2;
  switch (style) {
    case 0: setcolor(TitleColor); break;
    case 1: {
      Rect back;
      back.left = static_cast<int16_t>(rect.left + 1);
      back.top = static_cast<int16_t>(y - FontHeight + 1);
      back.right = static_cast<int16_t>(rect.right - 1);
      back.bottom = static_cast<int16_t>(y + 5);
      HideCursor();
      setcolor(TitleBackColor);
      PaintRect(back);
      ShowCursor();
      setcolor(TitleColor);
      break;
    }
    case 2: setcolor(MenuTxtColor); break;
    case 3: setcolor(ColorTitle); break;
    default: break;
  }
  moveto(x, y);
  HideCursor();
  DrawString(text);
  ShowCursor();
}

const char* ItoS(int16_t value, int16_t width) {
  static char text[kItemTextSize];
  // No field wider than the buffer: the text is at most 79 characters either way.
  const int w = width > 79 ? 79 : width < -79 ? -79 : width;
  std::snprintf(text, sizeof text, "%*d", w, static_cast<int>(value));
  return text;
}

int16_t MaxStringWidth(const MenuRec& menu) {
  size_t longest = 0;
  const int n = menu.itemCount < kMenuItems ? menu.itemCount : kMenuItems;
  for (int i = 1; i <= n; ++i) {
    const size_t len = std::strlen(ItemText(menu, static_cast<int16_t>(i)));
    if (len > longest) longest = len;
  }
  return static_cast<int16_t>(longest);
}
