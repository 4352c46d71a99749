// The main screen drawn off-screen and saved as a picture, for runs without a window.
#include "display/snapshot.h"

#include "display/display.h"
#include "platform/backend.h"
#include "platform/graphics.h"

namespace {

// Draws the main screen off-screen and hands it to write.
template <typename Write>
bool Drawn(const char** why, Write write) {
  if (graphicsactive()) {
    if (why) *why = "a screen is already open";
    return false;
  }
  InstallBackend(nullptr);  // headless: nothing is shown, nothing waits
  int driver = VGA, mode = VGAHI;
  initgraph(&driver, &mode, "");
  const int result = graphresult();
  if (result != grOk) {
    if (why) *why = grapherrormsg(result);
    return false;
  }
  screenLeft = 0;
  screenTop = 20;
  screenRight = static_cast<int16_t>(getmaxx());
  screenBottom = static_cast<int16_t>(getmaxy());
  showAll();
  showStatus();
  const bool ok = write();
  closegraph();
  return ok;
}

}  // namespace

bool WriteDisplayPng(const char* path, const char** why) {
  return Drawn(why, [&] { return writescreenpng(path, why); });
}

bool WriteDisplayPngTo(FILE* out, const char** why) {
  return Drawn(why, [&] { return writescreenpngto(out, why); });
}
