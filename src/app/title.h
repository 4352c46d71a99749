// The title screen: a frame, a diagonal of growing ellipses, the titles in stroked fonts, a key.
#pragma once

// Draws the frame and the ellipses, shows the titles until a key is pressed, and leaves the
// screen filled with the screen colour.
void tunnel_cubes();
// Writes the titles, waits for one key (a click does not end it) and clears the screen.
void pauseUser();
