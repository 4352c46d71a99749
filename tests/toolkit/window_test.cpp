// Tests of the toolkit on the window backend.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixture.h"
#include "platform/backend.h"
#include "platform/sdl/sdl_backend.h"
#include "toolkit/toolkit.h"

namespace {

using Window = ToolkitTest;

TEST_F(Window, WithoutAScreenStartUpSaysSoAndGoesOn) {
  setenv("DISPLAY", ":9999", 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  UseSdlBackend();
  testing::internal::CaptureStdout();
  GM_init(0, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("\nCan't find .BGI driver file.\n", 0), 0u) << out;
  EXPECT_NE(out.find("No display"), std::string::npos) << out;
  EXPECT_FALSE(ToolkitRunning());
  int16_t status = 99;
  PushRect(Rect{0, 0, 10, 10}, status);  // nothing to save: refused, nothing taken
  EXPECT_NE(status, 0);
  EXPECT_EQ(SaveIndex, 1);
  GM_close();
  InstallBackend(nullptr);
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
