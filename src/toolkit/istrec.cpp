// Text lists: allocating and releasing the entry texts.
#include "toolkit/istrec.h"

#include "platform/dos.h"

void NewTextItems(int16_t n, TextList& list, int16_t& err) {
  err = 0;
  if (n > kTextListEntries) {
    err = -1;
    return;
  }
  char* fresh[kTextListEntries + 1] = {};
  for (int i = 1; i <= n; ++i) {
    fresh[i] = static_cast<char*>(farmalloc(kEntryTextSize));
    if (!fresh[i]) {
      // What was obtained goes back at once: the list is left as it was.
      for (int j = 1; j < i; ++j) farfree(fresh[j]);
      err = -1;
      return;
    }
  }
  list.count = n;
  list.visible = 0;
  list.top = 1;
  for (int i = 1; i <= n; ++i) {
    list.text[i] = fresh[i];
    list.text[i][0] = 0;
    list.mark[i] = 0;
    list.value[i] = 0;
  }
}

void DisposeTextItems(TextList& list) {
  const int n = list.count < kTextListEntries ? list.count : kTextListEntries;
  for (int i = 1; i <= n; ++i) {
    farfree(list.text[i]);
    list.text[i] = nullptr;
  }
}
