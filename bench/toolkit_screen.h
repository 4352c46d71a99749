// The toolkit started on the headless 640x480 screen in one save-area memory, with coloured
// stripes on the screen so that saved images are not all one colour, for the benchmarks.
#pragma once

#include <cstdlib>

#include "platform/ems.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "toolkit/toolkit.h"

inline void StartToolkit(bool ems) {
  setenv("AVALANCHE_VIDEO", "vga", 1);
  HeadlessReset();
  EmsConfigure(ems, 1024);
  ResetToolkitSettings();
  AutoInitMouse = 0;
  GM_init(0, nullptr);
  for (int i = 0; i < 16; ++i) {
    setfillstyle(i % 12, i);
    bar(i * 40, 0, i * 40 + 39, 479);
  }
}
