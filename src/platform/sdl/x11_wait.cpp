// The wait for the window system's events on X, without SDL's wakeups (nothing on other systems).
#include "platform/sdl/x11_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>

bool WaitOnX(SDL_Window* window, int ms) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return false;
  // The X library as SDL loaded it (the program does not link it itself), kept loaded from now on.
  using Pending = int (*)(Display*);
  static Pending pending = [] {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    return x11 ? reinterpret_cast<Pending>(dlsym(x11, "XPending")) : nullptr;
  }();
  if (!pending) return false;
  Display* display = info.info.x11.display;
  SDL_PumpEvents();
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
  // (XPending sends what is waiting to go and reads what has come.)
  if (pending(display) == 0) {
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, ms);
  }
  SDL_PumpEvents();
  return true;
#else
  (void)window;
  (void)ms;
  return false;
#endif
}
