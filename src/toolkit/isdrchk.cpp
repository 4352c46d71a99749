// Drawing check lists: the list box with its titles and scroll bar, the rows and their tick marks.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/graphics.h"
#include "toolkit/bgirect.h"
#include "toolkit/bgitext.h"
#include "toolkit/ischeck.h"
#include "toolkit/isglobal.h"
#include "toolkit/isheap.h"
#include "toolkit/isinit.h"
#include "toolkit/ismnumsg.h"
#include "toolkit/ismouse.h"
#include "toolkit/isvmenu.h"

namespace {
int16_t S(int v) { return static_cast<int16_t>(v); }
}  // namespace

int16_t GetMaxCharWidth(const TextList& list, int16_t& index) {
  int16_t longest = 0;
  index = 0;
  for (int i = 1; i <= list.count && i <= kTextListEntries; ++i) {
    const int16_t n = S(std::strlen(list.text[i]));
    if (index == 0 || n > longest) {
      longest = n;
      index = S(i);
    }
  }
  return longest;
}

void DrawCheckMark(int16_t x, int16_t y, int16_t colour) {
  HideCursor();
  setwritemode(COPY_PUT);
  setcolor(colour);
  line(x - 15, y - FontHeight / 2, x - 13, y);
  line(x - 13, y, x, y - FontHeight);
  ShowCursor();
}

void DispCheckMenu1(MenuRec& rows, TextList& list, int16_t x, int16_t y, int16_t visible, int16_t top,
                    uint8_t lockPreticked) {
  rows.origin = Point{x, y};
  for (int j = 1; j <= visible && j <= rows.itemCount; ++j) {
    const int e = top + j - 1;
    const bool real = e >= 1 && e <= list.count;
    std::snprintf(rows.item[j], kItemTextSize, "%s", real ? list.text[e] : "");
    if (lockPreticked) rows.enabled[j] = real && list.value[e] == 0;
  }
  rows.shadow = 0;
  // The choice box's own frame is drawn in the face colour, so that it does not show.
  const int16_t frame = MenuBrdColor;
  MenuBrdColor = RectColor;
  DrawChoiceBox(rows, 0);
  MenuBrdColor = frame;
  for (int i = top; i < top + visible && i <= list.count; ++i)
    DrawCheckMark(S(rows.box.left + GapX), S(rows.box.top + GapY + (i - top + 1) * FontHeight),
                  list.mark[i] ? CheckMarkColor : RectColor);
}

void DrawCheckM(int16_t x, int16_t y, MenuRec& rows, TextList& list, const char* title, const char* subtitle,
                uint8_t save, int16_t visible, Rect& rect, ScrollWin& sw) {
  HideCursor();
  const int count = list.count;
  // Entries from top fill the rows; a stale top (a list used before, or a fitting one) is pulled in.
  const int shown = std::clamp<int>(std::min<int>(visible, count), 0, kMenuItems);
  list.top = static_cast<int16_t>(std::clamp(static_cast<int>(list.top), 1, std::max(1, count - shown + 1)));
  if (count > 0) {
    sw.vSize = static_cast<int32_t>(visible) * 100 / count;
    // In 32 bits: a list of more than 328 names would overflow 16.
    sw.vPos = static_cast<int32_t>(list.top - 1) * 100 / count;
  }
  const bool bar = count > visible;
  if (!bar) visible = S(count);
  visible = std::clamp<int16_t>(visible, 0, kMenuItems);
  list.visible = visible;

  const bool titled = title && *title, subtitled = subtitle && *subtitle;
  const int head = (titled ? 2 * GapY + FontHeight : 0) + (subtitled ? FontHeight : 0);
  int16_t longest;
  const int w = GetMaxCharWidth(list, longest);
  int width = 2 * GapX + w * StringWidthX + 16;
  if (titled && StringWidth(title) > width) width = StringWidth(title) + GapX;
  if (subtitled && StringWidth(subtitle) > width) width = StringWidth(subtitle) + GapX;
  const int height = head + 3 * GapY + visible * FontHeight;
  // The box stays on the screen: moved left and up as far as it needs, never past the top left.
  const int outerRight = x + width + (bar ? GapX + 22 : GapX), outerBottom = y + height + GapY + 1;
  if (outerRight > sR.right) x = S(std::max<int>(sR.left, x - (outerRight - sR.right)));
  if (outerBottom > sR.bottom) y = S(std::max<int>(sR.top, y - (outerBottom - sR.bottom)));

  rect = Rect{x, y, S(x + width), S(y + height)};
  Rect area = rect;
  if (bar) {
    area.top = S(y + head + GapY);
    rect.right = S(rect.right + GapX + 22);
  } else {
    rect.right = S(rect.right + GapX);
  }
  rect.bottom = S(rect.bottom + GapY + 1);

  if (save) PushRect(rect, err);
  setwritemode(COPY_PUT);
  setcolor(RectColor);
  PaintRect(rect);
  setcolor(MenuBrdColor);
  FrameRect(rect);
  sw.window = rect;
  sw.vertical = 0;
  sw.horizontal = 0;
  if (bar) DrawScrollWin(area, 1, 0, 0, sw);

  settextjustify(LEFT_TEXT, BOTTOM_TEXT);
  int16_t status;
  if (titled) {
    moveto(rect.left, rect.top);
    CenterTextRect(title, rect, 2, status);
  }
  if (subtitled) {
    moveto(rect.left, rect.top + 2 * FontHeight);
    CenterTextRect(subtitle, rect, 2, status);
  }
  NewItems(visible, rows, status);
  if (status == 0) DispCheckMenu1(rows, list, S(x + 15), S(y + head + GapY), visible, list.top, 0);
  ShowCursor();
}
