// Choice boxes: framed vertical menus with an optional title strip, picked by press-drag-release
// or by the keyboard, free-standing menus and cascading submenus.
#pragma once
#include <cstdint>

#include "toolkit/ismenu.h"

// Draws the box (shifted left and up as far as needed to keep it and its shadow on the screen);
// with save the area under it is saved first. The title only widens the box.
void DrawChoiceBox(MenuRec& menu, uint8_t save);
// Draws the title strip with its corner boxes above a drawn box; with save its area is saved.
void DrawTopStrip(MenuRec& menu, uint8_t save);
// Lets the user pick an item of a drawn box by mouse or keyboard (MenuMode); pos = the item or -1.
void GetChoiceBoxItem(int16_t& pos, MenuRec& menu);
// Places a cascading submenu beside the parent's highlighted item.
void AlignVertMenu2(MenuRec& parent, MenuRec& sub);
// Runs a drawn free-standing menu: pos = an item, -1 (left corner box, or dragged out of the
// box) or 0 (clicked elsewhere). With allowDrag its title strip moves it.
void DoVmenu(MenuRec& menu, int16_t& pos, uint8_t allowDrag);
