// Mouse, keyboard and cursors. Without a mouse driver nothing is pressed and nothing is shown.
#include "toolkit/ismouse.h"

void WaitForNot(int16_t) {}
void HideCursor() {}
void ShowCursor() {}
