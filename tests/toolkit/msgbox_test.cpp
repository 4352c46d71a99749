// Tests of the message box: its place and hint line, what closes it and what it leaves behind, on
// every screen and in both save-area modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "menus_support.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "toolkit/toolkit.h"

namespace {

using namespace menus;

// The screen at the first and at the last poll while a box waits, and how many polls there were.
std::vector<uint8_t> firstShown, lastShown;
int polls = 0;
const char* pngWhileShown = nullptr;

int16_t Watch() {
  lastShown = ScreenNow();
  if (polls++ == 0) {
    firstShown = lastShown;
    if (pngWhileShown) Snapshot(pngWhileShown);
  }
  return 0;
}

class MessageBox : public ToolkitTest {
 protected:
  void Open(const char* video = "vga", bool ems = true) {
    Start(video, ems);
    firstShown.clear();
    lastShown.clear();
    polls = 0;
    pngWhileShown = nullptr;
    userproc2 = Watch;
  }
};

// Pixels of colour c in rows top..bottom across the screen.
int InRows(const std::vector<uint8_t>& s, int top, int bottom, int c) {
  int n = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = 0; x < screenwidth(); ++x) n += At(s, x, y) == c;
  return n;
}

// The pixels a text has in colour c, drawn alone on an empty part of the screen.
int PixelsOf(const char* text, int c) {
  setfillstyle(SOLID_FILL, 0);
  bar(0, 400, getmaxx(), 420);
  setcolor(c);
  settextjustify(LEFT_TEXT, BOTTOM_TEXT);
  outtextxy(0, 415, text);
  const int n = Count(0, 400, getmaxx(), 420, c);
  bar(0, 400, getmaxx(), 420);
  return n;
}

// The first column of "(" in its character cell.
int ParenLead() {
  setfillstyle(SOLID_FILL, 0);
  bar(0, 400, 20, 420);
  setcolor(15);
  settextjustify(LEFT_TEXT, BOTTOM_TEXT);
  outtextxy(0, 415, "(");
  int lead = 0;
  while (lead < 8 && Count(lead, 400, lead, 420, 15) == 0) ++lead;
  bar(0, 400, 20, 420);
  return lead;
}

struct Placement {
  int length;  // of the message
  int spaces;  // before the hint
  int left;    // of the box
};

class MessagePlacement : public MessageBox, public ::testing::WithParamInterface<Placement> {};

TEST_P(MessagePlacement, TheHintIsRoughlyCentredUnderTheMessageAndTheBoxSitsOnTheMiddleLine) {
  Open();
  const int lead = ParenLead();
  const std::string text(static_cast<size_t>(GetParam().length), 'M');
  const std::vector<uint8_t> before = ScreenNow();
  Enter(At(10));
  MenuMsg(text.c_str());
  ASSERT_GT(polls, 0);
  const int x0 = GetParam().left;
  EXPECT_EQ(At(firstShown, x0, 250), MenuBrdColor) << "the box's left edge";
  EXPECT_EQ(At(firstShown, x0 - 1, 250), ScreenColor);
  EXPECT_EQ(At(firstShown, x0 + 20, 226), TitleBackColor) << "the strip above it, from 224";
  EXPECT_EQ(At(firstShown, x0 + 20, 223), ScreenColor);
  // The hint's text line: from 239 + 4 + 1 down to its baseline 239 + 11 + 4.
  int first = -1;
  for (int x = x0 + 1; x < 639 && first < 0; ++x)
    for (int y = 244; y <= 254; ++y)
      if (At(firstShown, x, y) == MenuTxtColor || At(firstShown, x, y) == CapLetterColor) first = x;
  EXPECT_EQ(first, x0 + GapX + 8 * GetParam().spaces + lead);
  EXPECT_EQ(ScreenNow(), before);
}

INSTANTIATE_TEST_SUITE_P(Lengths, MessagePlacement,
                         ::testing::Values(Placement{5, 0, 227}, Placement{23, 0, 227}, Placement{40, 8, 167},
                                           Placement{41, 9, 163}),
                         [](const auto& info) { return "Length" + std::to_string(info.param.length); });

TEST_F(MessageBox, AMessageOf79CharactersIsShownWhole) {
  Open();
  std::string text;
  for (int i = 0; i < 79; ++i) text += static_cast<char>('A' + i % 26);
  const int whole = PixelsOf(text.c_str(), TitleColor);
  ASSERT_GT(whole, 500);
  pngWhileShown = "message-79.png";
  Enter(At(10));
  MenuMsg(text.c_str());
  EXPECT_EQ(InRows(firstShown, 239 - 15, 239, TitleColor), whole);
  // Two pieces of 30 and 49 characters make the same message; a longer one keeps its first 79.
  polls = 0;
  Enter(At(10));
  MenuMsg2(text.substr(0, 30).c_str(), text.substr(30).c_str());
  EXPECT_EQ(InRows(firstShown, 239 - 15, 239, TitleColor), whole);
  polls = 0;
  Enter(At(10));
  MenuMsg((text + "0123456789").c_str());
  EXPECT_EQ(InRows(firstShown, 239 - 15, 239, TitleColor), whole);
}

TEST_F(MessageBox, AButtonHeldWhenItAppearsDoesNotCloseIt) {
  Open();
  Scribble(1);
  const std::vector<uint8_t> before = ScreenNow();
  HeadlessMouseMove(10, 10);
  HeadlessButtonDown(kMouseLeft);
  HeadlessButtonUp(kMouseLeft, At(50));
  Enter(At(100));
  setcolor(9);
  MenuMsg("Report file is now closed.");
  EXPECT_GE(HeadlessNow(), 100u);
  EXPECT_EQ(KeyStatus.hit, 0) << "the Enter that closed it is taken";
  EXPECT_EQ(getcolor(), 9);
  EXPECT_EQ(SaveIndex, 1);
  EXPECT_EQ(ScreenNow(), before);
}

TEST_F(MessageBox, AClickAnywhereClosesItOnlyOnceTheButtonIsUpAndGoesNoFurther) {
  Open();
  const std::vector<uint8_t> before = ScreenNow();
  HeadlessMouseMove(10, 10, At(10));
  HeadlessButtonDown(kMouseLeft, At(10));
  HeadlessButtonUp(kMouseLeft, At(60));
  Letter("z", At(200));
  MenuMsg("No file selected");
  EXPECT_GE(HeadlessNow(), 60u);
  EXPECT_LT(HeadlessNow(), 200u);
  EXPECT_EQ(Button, 0);
  EXPECT_EQ(ScreenNow(), before);
  WaitFor(1);  // the next dialog's wait: the click is gone, the key comes
  EXPECT_EQ(KeyStatus.hit, 1);
  EXPECT_EQ(KeyStatus.ascii, 'z');
  KeyStatus.hit = 0;

  // On its line, a click closes it too; a letter does not, Esc does.
  polls = 0;
  HeadlessClick(300, 250, kMouseLeft, At(10));
  MenuMsg("No file selected");
  EXPECT_EQ(ScreenNow(), before);
  polls = 0;
  Letter("x", At(10));
  Esc(At(50));
  const uint64_t t0 = HeadlessNow();
  MenuMsg("No file selected");
  EXPECT_GE(HeadlessNow() - t0, 50u);
  EXPECT_EQ(KeyStatus.hit, 0);
  EXPECT_EQ(ScreenNow(), before);
}

TEST_F(MessageBox, FromTheKeyboardItsLineIsHighlightedAndEnterClosesIt) {
  Open();
  const std::vector<uint8_t> before = ScreenNow();
  MenuMode = 0;
  Enter(At(10));
  MenuMsg("Hello");
  ASSERT_GT(polls, 0);
  // The hint's highlight: box 227..431, its line from 239 + 4 to 239 + 4 + 11 + 1.
  EXPECT_EQ(At(firstShown, 228, 243), 15 - RectColor);
  EXPECT_EQ(At(firstShown, 228, 242), RectColor);
  EXPECT_EQ(MenuMode, 0);
  EXPECT_EQ(ScreenNow(), before);
}

TEST_F(MessageBox, WithoutAScreenTheMessageGoesToTheSink) {
  static std::vector<std::string> lines;
  lines.clear();
  void (*kept)(const char*) = MessageLineSink;
  MessageLineSink = [](const char* line) { lines.emplace_back(line); };
  MenuMsg("Not enough memory to execute program.");
  MenuMsg3("a", "b", "c");
  MessageLineSink = kept;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Not enough memory to execute program.");
  EXPECT_EQ(lines[1], "abc");
}

TEST_F(MessageBox, OnAStackWithRoomForOneAreaItPutsBackOnlyWhatItSaved) {
  Open();
  int16_t status = 0;
  for (int i = 0; i < 58; ++i) PushRect(Rect{0, 0, 3, 3}, status);
  ASSERT_EQ(SaveIndex, 59);
  Enter(At(10));
  MenuMsg("Hello");
  EXPECT_EQ(SaveIndex, 59);
  for (int i = 1; i <= 58; ++i) EXPECT_EQ(SaveAreas[i].free, 0) << i;
  PopAll();
}

TEST_F(MessageBox, WithoutMemoryForItsTextItStillShowsAndCloses) {
  Open("vga", true);
  const std::vector<uint8_t> before = ScreenNow();
  FarHeapSetLimit(0);
  Enter(At(10));
  MenuMsg("Hello");
  FarHeapSetLimit(-1);
  EXPECT_GT(polls, 0);
  EXPECT_EQ(InRows(firstShown, 244, 254, MenuTxtColor) > 50, true) << "the hint is there";
  EXPECT_EQ(ScreenNow(), before);
}

struct Screen {
  const char* video;
  bool ems;
};

class MessageEverywhere : public MessageBox, public ::testing::WithParamInterface<Screen> {};

// Dragged by its strip and closed by a click elsewhere, it leaves every screen as it found it.
TEST_P(MessageEverywhere, DraggedAndClosedItLeavesTheScreenAsItWas) {
  Open(GetParam().video, GetParam().ems);
  ASSERT_EQ(AllowEMS && EmmInstalled, GetParam().ems);
  Scribble(5);
  const std::vector<uint8_t> before = ScreenNow();
  // "Hello": the hint (184 pixels) sets the box; its strip lies above the middle line.
  const int x0 = (sR.right - 184) / 2, y0 = sR.bottom / 2;
  HeadlessMouseMove(x0 + 40, y0 - 7, At(10));
  HeadlessButtonDown(kMouseLeft, At(10));
  HeadlessMouseMove(x0 + 60, y0 + 3, At(20));
  HeadlessMouseMove(x0 + 70, y0 + 13, At(30));
  HeadlessButtonUp(kMouseLeft, At(40));
  HeadlessClick(3, sR.bottom - 3, kMouseLeft, At(60));
  MenuMsg("Hello");
  ASSERT_GT(polls, 1);
  EXPECT_NE(firstShown, before);
  // Moved by (30, 20): the line along the strip's top now runs through what was the box.
  const uint8_t border = static_cast<uint8_t>(MaxColors == 2 ? MenuBrdColor != 0 : MenuBrdColor);
  for (int x = x0 + 40; x <= x0 + 190; ++x) {
    ASSERT_EQ(At(lastShown, x, y0 + 5), border) << x;
    ASSERT_NE(At(firstShown, x, y0 + 5), border) << x;
  }
  EXPECT_EQ(SaveIndex, 1);
  EXPECT_EQ(ScreenNow(), before);

  // A pull-down opened from the keyboard and left with Esc, likewise.
  Tree t;
  DrawHorizMenu(t.bar, 1);
  const std::vector<uint8_t> withBar = ScreenNow();
  Letter("f");
  Press(kScanDown);
  Press(kScanDown);
  Esc();
  const Round r = CommandRound(t);
  EXPECT_EQ(r.vert, -1);
  EXPECT_EQ(ScreenNow(), withBar);
  int16_t status = 0;
  PopRect(status);
  KeyStatus.hit = 0;
  EXPECT_EQ(ScreenNow(), before);
}

INSTANTIATE_TEST_SUITE_P(Screens, MessageEverywhere,
                         ::testing::Values(Screen{"vga", true}, Screen{"vga", false}, Screen{"ega", true},
                                           Screen{"ega", false}, Screen{"herc", true}, Screen{"herc", false}),
                         [](const auto& info) {
                           return std::string(info.param.video) + (info.param.ems ? "ExpandedMemory" : "FarHeap");
                         });

}  // namespace
