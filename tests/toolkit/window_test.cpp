// Tests of the toolkit on the window backend.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "fixture.h"
#include "platform/backend.h"
#include "platform/sdl/sdl_backend.h"
#include "toolkit/toolkit.h"
#include "xvfb.h"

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


// A private X server for the tests that open a real window; stopped when they end.
class RealWindow : public ToolkitTest {
 protected:
  static PrivateXServer server;

  static void SetUpTestSuite() { server.Start("1280x1024x24"); }
  static void TearDownTestSuite() { server.Stop(); }

  void SetUp() override {
    ToolkitTest::SetUp();
    if (PrivateXServer::Find().empty()) GTEST_SKIP() << "no Xvfb on this machine";
    ASSERT_GT(server.pid, 0) << "Xvfb did not start";
    setenv("DISPLAY", server.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("AVALANCHE_SCALE", "1", 1);
    UseSdlBackend();
    Start();
    ASSERT_TRUE(ToolkitRunning());
  }

  void TearDown() override {
    ToolkitTest::TearDown();
    InstallBackend(nullptr);
  }

  // Polls, idling between polls, until a key is pending (at most about two seconds).
  static bool Key() {
    for (int i = 0; i < 400 && !KeyStatus.hit; ++i) {
      MouseButton();
      if (!KeyStatus.hit) IdleWait();
    }
    const bool hit = KeyStatus.hit;
    KeyStatus.hit = 0;
    return hit;
  }
};
PrivateXServer RealWindow::server;

TEST_F(RealWindow, KeysAndClicksReachTheToolkit) {
  ASSERT_TRUE(SdlPushKey(82, true));  // the grey Up key
  ASSERT_TRUE(Key());
  EXPECT_EQ(KeyStatus.code, KeyUp);
  ASSERT_TRUE(SdlPushKey(4, true, true));  // Alt+A
  ASSERT_TRUE(Key());
  EXPECT_EQ(KeyStatus.ascii, 0);
  EXPECT_EQ(KeyStatus.scan, 0x1E);
  ASSERT_TRUE(SdlPushKey(4, false, true));
  ASSERT_TRUE(SdlPushKey(4, true));
  ASSERT_TRUE(SdlPushText("a"));
  ASSERT_TRUE(Key());
  EXPECT_EQ(KeyStatus.ascii, 'a');
  EXPECT_EQ(KeyStatus.scan, 0x1E);
  ASSERT_TRUE(SdlPushKey(41, true));  // Esc
  ASSERT_TRUE(Key());
  EXPECT_EQ(KeyStatus.code, KeyEsc);
  ASSERT_TRUE(SdlPushMouse(100, 50, kMouseLeft, true));
  WaitFor(1);
  EXPECT_EQ(Button, 1);
  EXPECT_EQ(MouseX, 100);
  EXPECT_EQ(MouseY, 50);
  ASSERT_TRUE(SdlPushMouse(100, 50, kMouseLeft, false));
  EXPECT_EQ(WaitForNot(1), 0);
}

}  // namespace
