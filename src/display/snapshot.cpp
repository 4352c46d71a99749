// The main screen drawn off-screen and saved as a picture, for runs without a window.
#include "display/snapshot.h"

#include "display/display.h"
#include "platform/backend.h"
#include "platform/graphics.h"

bool WriteDisplayPng(const char* path, const char** why) {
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
  const bool ok = writescreenpng(path, why);
  closegraph();
  return ok;
}
