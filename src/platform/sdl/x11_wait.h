// The wait for the window system's events on X, without SDL's wakeups (nothing on other systems).
#pragma once

struct SDL_Window;

// Waits at most ms for the X server's next event, then pumps what came into SDL's queue: what
// SDL_WaitEventTimeout does, but without its wakeup. SDL wakes its own wait by sending the window
// an event over a second connection to the X server, which may take the window's destruction on
// the main connection first; the X library's default handler then ends the program, with status
// 1, on a clean quit. False where the window is not on X: the caller waits through SDL.
bool WaitOnX(SDL_Window* window, int ms);
