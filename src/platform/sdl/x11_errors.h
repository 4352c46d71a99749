// The X server's errors that closing the window may raise and that must not end the program.
#pragma once

// SDL wakes its own wait for events by sending the window an event over a second connection to the
// X server, which may take the window's destruction on the main connection first; the X library's
// default handler then ends the program, with status 1, on a clean quit. From this call on (made
// as the window closes) only that error, BadWindow for a sent event, is let go; every other error
// goes where it went. Nothing happens where SDL does not use the X library.
void LetLateWakeupsGo();
