// Mouse, keyboard and cursors: the one input source of the toolkit.
#pragma once
#include <cstdint>

void WaitForNot(int16_t button);
void HideCursor();
void ShowCursor();
