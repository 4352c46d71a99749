// The menu bar: drawn across the top, picked by mouse or keyboard, followed into its pull-downs.
#pragma once
#include <cstdint>

#include "toolkit/ismenu.h"

// Track statuses of TrackHorizMenu.
inline constexpr int16_t kTrackInto = 0;        // into the pull-down
inline constexpr int16_t kTrackOtherItem = -1;  // button down on another bar item
inline constexpr int16_t kTrackKey = -2;        // a key asks for another bar item
inline constexpr int16_t kTrackReleased = -3;   // button released before reaching anything
inline constexpr int16_t kTrackPending = -99;   // a key the pull-down does not take, left pending

// Draws the bar; with save the area under it is saved first.
void DrawHorizMenu(MenuRec& bar, uint8_t save);
// Waits for the user; pos = the bar item picked (highlighted), -1 for nothing, -2 for a key the
// menus do not handle (consumed).
void GetHorizMenuItem(int16_t& pos, MenuRec& bar);
// Places a pull-down under the picked bar item.
void AlignVertMenu(MenuRec& bar, MenuRec& sub);
// Follows the pointer or the keyboard while the drawn pull-down sub is open; status as above.
void TrackHorizMenu(MenuRec& bar, MenuRec& sub, int16_t& status);
