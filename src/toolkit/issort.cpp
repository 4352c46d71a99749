// Sorting file lists by name or by date and time, under a "stand by" notice.
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/graphics.h"
#include "toolkit/isfile.h"
#include "toolkit/isheap.h"
#include "toolkit/isinit.h"
#include "toolkit/ismnumsg.h"
#include "toolkit/ismouse.h"

namespace {

void Swap(TextList& list, int i, int j) {
  std::swap(list.text[i], list.text[j]);
  std::swap(list.mark[i], list.mark[j]);
  std::swap(list.value[i], list.value[j]);
}

// The exchange sort: for each place from the first, every later entry from the last back is
// compared with the one there and swapped in when it must come before it. keys follow the entries.
template <typename Key, typename After>
void ExchangeSort(TextList& list, std::vector<Key>& keys, After after) {
  const int n = list.count < kTextListEntries ? list.count : kTextListEntries;
  for (int i = 1; i <= n - 1; ++i)
    for (int j = n; j >= i + 1; --j)
      if (after(keys[static_cast<size_t>(i)], keys[static_cast<size_t>(j)])) {
        Swap(list, i, j);
        std::swap(keys[static_cast<size_t>(i)], keys[static_cast<size_t>(j)]);
      }
}

}  // namespace

void StandBy(const char* message) {
  int n = static_cast<int>(std::strlen(message));
  if (n < 15) n = 15;
  HideCursor();
  settextjustify(LEFT_TEXT, BOTTOM_TEXT);
  moveto(MidPt.x - (n / 2) * StringWidthX, MidPt.y);
  Rect box;
  int16_t status;
  DrawTextRect(2, static_cast<int16_t>(n + 2), 10, 10, -1, -1, 1, box, status);
  CenterTextRect(message, box, 3, status);
  moveto(box.left, box.top + 2 * FontHeight);
  CenterTextRect("stand by", box, 3, status);
  ShowCursor();
}

void SortTrec(TextList& list, uint8_t ascending) {
  const int16_t level = SaveIndex;  // a notice that could not be saved is not popped
  StandBy(ascending ? "Sorting by name (Ascending)." : "Sorting by name (desc}ing).");
  std::vector<std::string> keys(static_cast<size_t>(list.count) + 1);
  for (int i = 1; i <= list.count && i <= kTextListEntries; ++i) {
    std::string& k = keys[static_cast<size_t>(i)];
    k = list.text[i];
    for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Upper-case names compared as byte strings.
  ExchangeSort(list, keys, [ascending](const std::string& a, const std::string& b) {
    const int c = std::strcmp(a.c_str(), b.c_str());
    return ascending ? c > 0 : c < 0;
  });
  PopTo(level);
}

void TimeSortTrec(TextList& list, uint8_t ascending) {
  const int16_t level = SaveIndex;
  StandBy(ascending ? "Sorting by date-time (Ascending)." : "Sorting by date-time (desc}ing).");
  // Each file's date and time words, date first: those of its listing, or for an entry that was
  // not listed, of a search by its name.
  std::vector<uint32_t> keys(static_cast<size_t>(list.count) + 1, 0);
  for (int i = 1; i <= list.count && i <= kTextListEntries; ++i) {
    uint16_t date = 0, time = 0;
    ffblk f;
    if (!ListedFileStamp(list, static_cast<int16_t>(i), date, time) && findfirst(list.text[i], &f, 0) == 0) {
      date = f.ff_fdate;
      time = f.ff_ftime;
    }
    keys[static_cast<size_t>(i)] = static_cast<uint32_t>(date) << 16 | time;
  }
  ExchangeSort(list, keys, [ascending](uint32_t a, uint32_t b) { return ascending ? a > b : a < b; });
  PopTo(level);
}
