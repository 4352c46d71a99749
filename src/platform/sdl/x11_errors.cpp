// The X server's errors that closing the window may raise and that must not end the program.
#include "platform/sdl/x11_errors.h"

#include <dlfcn.h>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {
XErrorHandler errorsBefore = nullptr;

int LetWakeupGo(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return errorsBefore ? errorsBefore(display, error) : 0;
}
}  // namespace

void LetLateWakeupsGo() {
  static bool done = false;
  if (done) return;
  // The X library as SDL loaded it, when its X11 driver is the one in use (not under Wayland).
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!x11) return;
  using SetHandler = XErrorHandler (*)(XErrorHandler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"))) {
    errorsBefore = set(LetWakeupGo);
    done = true;
  }
  dlclose(x11);
}
#else
void LetLateWakeupsGo() {}
#endif
