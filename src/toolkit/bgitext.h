// Text justification, measuring and drawing in the current font, over the graphics library.
#pragma once
#include <cstdint>

// Justification values: left and bottom (the toolkit's usual pair), baseline (the same code as
// bottom) and centred.
extern int16_t alignLeft;
extern int16_t alignBottom;
extern int16_t alignBaseline;
extern int16_t alignCenter;

void TextAlign(int16_t horizontal, int16_t vertical);
// Width in pixels of a text, or of one character, in the current font.
int16_t StringWidth(const char* text);
int16_t CharWidth(char ch);
// At the current position in the current colour; left-justified text moves the position past it.
void DrawString(const char* text);
void DrawChar(char ch);
