// Single-line text editing in a field, and the prompt box around it.
#pragma once
#include <cstdint>

// Edits text (a buffer of at least maxLen + 1 characters; maxLen at most 79) in a field at (x, y)
// until a click, Esc (the starting text restored) or a key it does not edit with, which stays
// pending. insert: 1 insert mode, 0 overwrite. bevel: a sunken bevel around the field.
void ISgetstring(int16_t x, int16_t y, int16_t padX, int16_t padY, int16_t maxLen, uint8_t insert, char* text,
                 int16_t bgColor, int16_t fgColor, uint8_t bevel);
// Shows message in a box, puts initial into text (a buffer of 80 characters) and lets the user edit
// it; the first typed character replaces it. The box is gone afterwards.
void PromptString(const char* message, char* text, const char* initial);
// Removes the text cursor and puts it at column pos (from 1) of a field whose text starts at x on
// baseline y; the graphics position moves there.
void ISputcur(int16_t x, int16_t y, int16_t pos);
