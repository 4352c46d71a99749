// The interactive simulator in a window.
#include "app/startup.h"
#include "platform/sdl/sdl_backend.h"

int main(int argc, char** argv) {
  UseSdlBackend();
  return AvalancheMain(argc, argv);
}
