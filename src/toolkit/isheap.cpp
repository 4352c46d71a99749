// The save-area stack in expanded memory or the far heap, and the shadows of pop-ups.
#include "toolkit/isheap.h"

#include <algorithm>

#include "platform/dos.h"
#include "platform/graphics.h"
#include "toolkit/isems.h"
#include "toolkit/isglobal.h"
#include "toolkit/ismouse.h"

SaveAreaRec SaveAreas[kSaveAreas + 1] = {};
int16_t SaveIndex = 1;
int16_t PopRectRasterOp = 0;

namespace {

constexpr int32_t kStripBytes = 65536;
constexpr int32_t kPageBytes = 16384;

bool UseEms() { return AllowEMS && EmmInstalled; }

Rect Normal(const Rect& r) {
  Rect n;
  SetRect(n, r.left, r.top, r.right, r.bottom);
  return n;
}

// The strip of an area that starts at strip.top: as many rows as fit in 64 KB.
void NextStrip(Rect& strip, const Rect& area, int32_t estimate, int32_t rows) {
  if (estimate > kStripBytes) strip.bottom = static_cast<int16_t>(std::min<int32_t>(strip.top + rows - 1, area.bottom));
  else strip = area;
}

void HeapFailed() {
  Bleep(500, 250);
  ISdelay(75);
  Bleep(500, 250);
}

// Undoes a heap push that failed after entries first..last were taken.
void ForgetStrips(int16_t first, int16_t last) {
  for (int16_t i = first; i <= last && i <= kSaveAreas; ++i) {
    SaveAreaRec& e = SaveAreas[i];
    if (e.image) farfree(e.image);
    e.image = nullptr;
    e.free = 1;
    e.strip = 0;
  }
}

void SaveHeap(int16_t& index, const Rect& area, int16_t& status) {
  int32_t rowBytes;
  const int32_t estimate = ISbytesinrect(area, rowBytes);
  if (rowBytes <= 0) {
    status = kSaveNoMemory;
    return;
  }
  const int32_t rows = kStripBytes / rowBytes;
  const int16_t first = index;
  SaveAreaRec& head = SaveAreas[index];
  head.size = estimate;
  head.rect = area;
  head.strip = 0;
  Rect strip = area;
  for (;;) {
    NextStrip(strip, area, estimate, rows);
    SaveAreaRec& e = SaveAreas[index];
    e.rect = strip;
    const uint16_t bytes = ISimagesize(strip);
    void* block = farmalloc(bytes);
    if (!block) {
      status = kSaveNoMemory;
      ForgetStrips(first, static_cast<int16_t>(index - 1));
      index = first;
      HeapFailed();
      return;
    }
    e.image = block;
    ISscreentomemory(block, strip);
    e.size = bytes;
    e.free = 0;
    if (strip.bottom >= area.bottom) return;
    strip.top = static_cast<int16_t>(strip.bottom + 1);
    ++index;
    if (index > kSaveAreas || !SaveAreas[index].free) {
      status = kSaveBadEntry;
      ForgetStrips(first, static_cast<int16_t>(index - 1));
      index = first;
      return;
    }
    SaveAreas[index].strip = -1;
  }
}

// Maps the pages of strip k (from 1) of an area into the frame; false on a manager error.
bool MapStrip(const Rect& strip, int k, uint16_t handle) {
  const int32_t pages = DivMod(ISimagesize(strip), kPageBytes);
  for (int32_t j = 0; j < pages; ++j) {
    EMS_mappage(static_cast<uint8_t>(j), static_cast<uint16_t>(4 * (k - 1) + j), handle);
    if (EmmError()) return false;
  }
  return true;
}

// Pages an area's strips reach: the last strip's first page plus its own pages.
int32_t PagesReached(const Rect& area, int32_t estimate, int32_t rows) {
  Rect strip = area;
  int k = 1;
  for (;;) {
    NextStrip(strip, area, estimate, rows);
    if (strip.bottom >= area.bottom) return 4 * (k - 1) + DivMod(ISimagesize(strip), kPageBytes);
    strip.top = static_cast<int16_t>(strip.bottom + 1);
    ++k;
  }
}

void SaveEms(int16_t index, const Rect& area, int16_t& status) {
  SaveAreaRec& e = SaveAreas[index];
  int32_t rowBytes;
  const int32_t estimate = ISbytesinrect(area, rowBytes);
  const int32_t s = rowBytes > 0 ? kStripBytes / rowBytes - 1 : 0;
  uint8_t* frame = EMS_frame(EmmSeg);
  if (s <= 0 || !frame) {
    status = kSaveNoMemory;
    return;
  }
  e.size = estimate;
  e.rect = area;
  e.strip = static_cast<int16_t>(s);
  // Enough pages for every strip: a single row needs one, though the estimate gives none.
  const int32_t pages = std::max(DivMod(4 * (area.bottom - area.top), s), PagesReached(area, estimate, s + 1));
  if (pages > 255) {
    status = kSaveNoMemory;
    return;
  }
  e.pages = static_cast<uint8_t>(pages);
  uint16_t total = 0, available = 0;
  EMS_getnumofpages(total, available);
  if (EmmError() || available < pages) {
    status = kSaveNoMemory;
    return;
  }
  uint16_t handle = 0;
  EMS_allocate(static_cast<uint16_t>(pages), handle);
  if (EmmError()) {
    status = kSaveNoMemory;
    return;
  }
  e.handle = handle;
  Rect strip = area;
  for (int k = 1;; ++k) {
    NextStrip(strip, area, estimate, s + 1);
    if (!MapStrip(strip, k, handle)) {
      // The pages are given back: nothing of a failed push stays behind.
      status = kSaveNoMemory;
      EMS_release(handle);
      return;
    }
    ISscreentomemory(frame, strip);
    if (strip.bottom >= area.bottom) break;
    strip.top = static_cast<int16_t>(strip.bottom + 1);
  }
  e.free = 0;
}

void RestoreHeap(int16_t& index, uint8_t release) {
  err = 0;
  for (;;) {
    SaveAreaRec& e = SaveAreas[index];
    if (e.image) {
      const Point at{e.rect.left, e.rect.top};
      ISmemorytoscreen(e.image, at);
    }
    const bool further = e.strip != 0;
    if (release) {
      if (e.image) farfree(e.image);
      e.image = nullptr;
      e.free = 1;
      e.strip = 0;
    }
    if (!further) return;
    --index;
    if (index < 1) {
      index = 1;
      err = kSaveBelowFirst;
      return;
    }
  }
}

void RestoreEms(int16_t index, uint8_t release) {
  err = 0;
  SaveAreaRec& e = SaveAreas[index];
  const Rect area = e.rect;
  uint8_t* frame = EMS_frame(EmmSeg);
  Rect strip = area;
  for (int k = 1;; ++k) {
    NextStrip(strip, area, e.size, e.strip + 1);
    if (!frame || !MapStrip(strip, k, e.handle)) {
      EMS_release(e.handle);
      e.free = 1;  // its memory is gone, so the entry is free for the next push
      err = kSaveNoMemory;
      return;
    }
    ISmemorytoscreen(frame, Point{strip.left, strip.top});
    if (strip.bottom >= area.bottom) break;
    strip.top = static_cast<int16_t>(strip.bottom + 1);
  }
  if (release) {
    EMS_release(e.handle);
    e.free = 1;
  }
}

}  // namespace

void EmptySaveAreas() {
  for (int i = 1; i <= kSaveAreas; ++i) SaveAreas[i].free = 1;
  SaveIndex = 1;
}

int32_t DivMod(int32_t a, int32_t b) {
  if (b == 0) return 0;
  int32_t q = a / b;
  if (a % b > 0) ++q;
  return q;
}

uint16_t ISimagesize(const Rect& r) { return static_cast<uint16_t>(imagesize(r.left, r.top, r.right, r.bottom)); }

int32_t ISbytesinrect(const Rect& r, int32_t& rowbytes) {
  rowbytes = static_cast<int32_t>(imagesize(r.left, r.top, r.right, r.top));
  return (static_cast<int32_t>(r.bottom) - r.top + 1) * rowbytes;
}

void ISscreentomemory(void* buffer, const Rect& r) { getimage(r.left, r.top, r.right, r.bottom, buffer); }

void ISmemorytoscreen(const void* buffer, const Point& p) { putimage(p.x, p.y, buffer, PopRectRasterOp); }

void SaveArea(int16_t& index, const Rect& rect, int16_t& status) {
  if (index < 1 || index > kSaveAreas || !SaveAreas[index].free) {
    status = kSaveBadEntry;
    return;
  }
  status = 0;
  const Rect area = Normal(rect);
  if (UseEms()) SaveEms(index, area, status);
  else SaveHeap(index, area, status);
}

void RestoreArea(int16_t& index, uint8_t release) {
  if (index < 1 || index > kSaveAreas) {
    err = kSaveBelowFirst;
    return;
  }
  if (UseEms()) RestoreEms(index, release);
  else RestoreHeap(index, release);
}

void PushRect(const Rect& rect, int16_t& status) {
  if (SaveIndex >= kSaveAreas) {
    status = kSaveStackLimit;
    return;
  }
  HideCursor();
  SaveArea(SaveIndex, rect, status);
  ShowCursor();
  if (status == 0) ++SaveIndex;
}

void PopRect(int16_t& status) {
  if (SaveIndex <= 1) {
    status = kSaveStackLimit;
    return;
  }
  status = 0;
  --SaveIndex;
  HideCursor();
  setwritemode(PopRectRasterOp);
  RestoreArea(SaveIndex, 1);
  ShowCursor();
}

void PopMenu(int16_t& status) {
  const int color = getcolor();
  const int16_t op = PopRectRasterOp;
  PopRectRasterOp = 0;
  PopRect(status);
  PopRectRasterOp = op;
  setcolor(color);
}

void PopAll() {
  const int color = getcolor();
  while (SaveIndex > 1) PopRect(err);
  setcolor(color);
}

void PopTo(int16_t level) {
  // An empty stack ends it too, whatever the level.
  while (SaveIndex > level && SaveIndex > 1) PopRect(err);
}

void PopWin(int16_t level, int16_t& status) {
  status = 0;
  if (level <= 0) {
    status = kSaveBelowFirst;
    return;
  }
  PopTo(level);
  status = err;
}

void JustRestoreArea(int16_t index, int16_t& status) {
  if (SaveIndex <= 1) {
    status = kSaveStackLimit;
    return;
  }
  if (index < 1 || index >= SaveIndex || SaveAreas[index].free) {
    status = kSaveBadEntry;
    return;
  }
  status = 0;
  HideCursor();
  setwritemode(PopRectRasterOp);
  RestoreArea(index, 0);
  ShowCursor();
}

void PushShadow(const Rect& rect) {
  Rect r = rect;
  r.right = static_cast<int16_t>(r.right + ShadowX);
  r.bottom = static_cast<int16_t>(r.bottom + ShadowY);
  PushRect(r, err);
}

void PaintShadow(const Rect& rect) {
  setfillstyle(SOLID_FILL, ShadowColor);
  bar(rect.left + ShadowX, rect.top + ShadowY, rect.right + ShadowX, rect.bottom + ShadowY);
}
