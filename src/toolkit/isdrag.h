// Moving boxes: the rubber-band drag of a rectangle and the move of a titled choice box.
#pragma once
#include <cstdint>

#include "toolkit/bgisetr.h"
#include "toolkit/ismenu.h"

// Follows the pointer with rect's outline and a cross while the left button (or left and right)
// is held, from the pointer at (x0, y0); rect ends at the new place, kept on the screen.
void DragRect(Rect& rect, int16_t x0, int16_t y0);
// Moves a choice box with its title strip: both areas put back, the drag, both drawn again.
void DragChoiceBox2(MenuRec& menu);
