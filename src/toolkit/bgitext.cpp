// Text justification, measuring and drawing.
#include "toolkit/bgitext.h"

#include "platform/graphics.h"

int16_t alignLeft = 0;
int16_t alignBottom = 0;
int16_t alignBaseline = 0;
int16_t alignCenter = 1;

void TextAlign(int16_t horizontal, int16_t vertical) { settextjustify(horizontal, vertical); }

int16_t StringWidth(const char* text) { return static_cast<int16_t>(textwidth(text ? text : "")); }

int16_t CharWidth(char ch) {
  const char one[2] = {ch, 0};
  return static_cast<int16_t>(textwidth(one));
}

void DrawString(const char* text) { outtext(text ? text : ""); }

void DrawChar(char ch) {
  const char one[2] = {ch, 0};
  outtext(one);
}
