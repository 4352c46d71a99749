// Start-up and shut-down of the program.
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>

#include "app/dispatch.h"
#include "app/menutree.h"
#include "app/title.h"
#include "display/display.h"
#include "files/fileio.h"
#include "network/message.h"
#include "network/random.h"
#include "network/state.h"
#include "platform/backend.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "toolkit/isems.h"
#include "toolkit/isglobal.h"
#include "toolkit/isinit.h"
#include "toolkit/ismnumsg.h"
#include "toolkit/ismouse.h"
#include "toolkit/isscroll.h"

namespace {

// However the program ends (Quit, Ctrl-C, the window closed), an open report is complete on disk.
void CloseOpenReport() {
  if (reportFileOpen) CloseReport();
}

// The messages of the network and its files are message boxes, each followed by the wait for the
// button's release, so that the click that ended one is not taken again.
void MessageBox(const char* a, const char* b, const char* c, void*) {
  if (c) MenuMsg3(a, b, c);
  else if (b) MenuMsg2(a, b);
  else MenuMsg(a);
  WaitForNot(1);
}

void WaitForTextKey() {
  while (!kbhit()) IdleWait();
  getch();
}

}  // namespace

int AvalancheMain(int argc, char** argv) {
  static bool registered = false;
  if (!registered) {
    std::atexit(CloseOpenReport);
    registered = true;
  }
  const int driver = registerfarbgidriver(builtin_video_driver);
  if (driver < 0) {
    std::printf("\n\n Graphics error: %s\n", grapherrormsg(driver));
    std::printf(" Press any key to stop program: ");
    std::fflush(stdout);
    WaitForTextKey();
    return 1;
  }
  GM_init(argc, argv);
  SetMessageSink(MessageBox);
  AllowEMS = 1;
  EMS_init();
  InitTheMouse("Rarrow.CUR");
  InitMenus();
  if (MaxColors <= 2) {
    btnbkcolor = 15;
  } else {
    btnpat = 1;
    btnbkpat = 1;
    btnbkfill = 15;
  }
  InitScrollColors(0);
  if (!GetMemory()) {
    FreeMemory();
    GM_close();
    DisposeMenus();
    return 1;
  }
  // Every start gives other weights and noise: the seed is the time of day in seconds.
  SeedRandom((StartSecondsOfDay() + static_cast<uint32_t>(MonotonicMillis() / 1000)) & 0xFFFFu);
  screenBottom = static_cast<int16_t>(getmaxy());
  screenRight = static_cast<int16_t>(getmaxx());
  screenTop = 20;
  screenLeft = 0;
  if (screenBottom < 300 || screenRight < 600) {
    GM_close();
    std::printf("Program requires hi-res color monitor (EGA/VGA).\n");
    std::fflush(stdout);
    FreeMemory();
    DisposeMenus();
    return 1;
  }
  HideCursor();
  tunnel_cubes();
  ShowCursor();
  setbkcolor(0);
  DoThisMenu();
  GM_close();
  FreeMemory();
  DisposeMenus();
  return 0;
}
