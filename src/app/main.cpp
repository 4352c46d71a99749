// The interactive simulator on the platform's own screen: a window, or the page's canvas.
#include "app/startup.h"
#include "platform/window_backend.h"

int main(int argc, char** argv) {
  UseWindowBackend();
  return AvalancheMain(argc, argv);
}
