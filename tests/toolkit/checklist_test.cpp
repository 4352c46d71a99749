// Tests of check lists: ticking by mouse and keyboard, scrolling by key, bar and thumb, the
// dialog's endings, its place at the pointer, and the screen it leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>

#include "fixture.h"
#include "lists_support.h"

namespace {

using lists::Script;
using CheckLists = ToolkitTest;

// Reads the screen as it is now; lists::FirstWait::At reads the picture taken while a list was
// still open.
unsigned Px(int x, int y) { return getpixel(x, y); }

// Entries count from 1, so ticked must be 1 to 3. The caller frees the texts with
// DisposeTextItems.
void RunModes(TextList& list, int ticked) {
  lists::Fill(list, {"run Continuously", "Decay all activity", "run one Pass"});
  list.mark[ticked] = 1;
}

// The run-mode list opened with the pointer at (200, 150): x = 185, y = 150 - 2 x 11 = 128; rows
// from y 162, row j's text on line 166 + 11 j.
constexpr int kRowY[] = {0, 171, 182, 193};

// Must run before CheckListM, which places its box by the pointer. The closing MouseButton call
// polls the mouse, so the program's own mouse state takes the new position.
void PointerAt(int x, int y) {
  KeyStatus.hit = 0;  // a key left pending would keep the poll from reading the mouse
  HeadlessMouseMove(x, y);
  MouseButton();
}

// The click is queued before CheckListM is called, because that call returns only once the list
// has ended. The screen is compared before and after, and the picture taken at the first wait is
// then probed pixel by pixel.
TEST_F(CheckLists, TheRunModeListTicksANewModeAndEnds) {
  Start();
  TextList list{};
  RunModes(list, 2);
  PointerAt(200, 150);
  const auto before = Screen();
  lists::FirstWait shown;
  Script().Click(250, kRowY[3]);
  int16_t chosen = 0, newTicks = 0;
  // The 0 just before list lets the first new tick end the call. Tests that pass 1 there can go on
  // ticking until a key ends the list.
  CheckListM(3, "Run Mode:", "(Make selection)", 0, 0, 0, list, chosen, newTicks);
  EXPECT_EQ(chosen, 3);
  // Two entries are ticked by now, but the count covers only the one added during the call.
  EXPECT_EQ(newTicks, 1);
  EXPECT_EQ(list.mark[2], 1) << "the mode ticked in advance keeps its tick";
  EXPECT_EQ(list.mark[3], 1);
  // value tells the two ticks apart: 1 for the entry ticked before the call, 0 for the one ticked
  // in it.
  EXPECT_EQ(list.value[2], 1);
  EXPECT_EQ(list.value[3], 0);
  EXPECT_EQ(Screen(), before) << "the list is gone";
  EXPECT_EQ(SaveIndex, 1);

  // As it was shown: the box at (185, 128)-(375, 208), framed, titles centred, the tick of mode 2.
  ASSERT_FALSE(lists::FirstWait::Shot().empty());
  const auto At = lists::FirstWait::At;
  EXPECT_EQ(At(185, 170), static_cast<unsigned>(MenuBrdColor));
  EXPECT_EQ(At(375, 170), static_cast<unsigned>(MenuBrdColor));
  EXPECT_EQ(At(280, 128), static_cast<unsigned>(MenuBrdColor));
  EXPECT_EQ(At(280, 208), static_cast<unsigned>(MenuBrdColor));
  EXPECT_EQ(At(184, 170), static_cast<unsigned>(ScreenColor));
  EXPECT_EQ(At(186, 130), static_cast<unsigned>(RectColor));
  // The tick rises from its bend at (197, 188) to (210, 177), which is already on row 1's text
  // line. Row 1 is therefore checked at its own bend, (197, 177), where row 2's tick does not
  // pass.
  EXPECT_EQ(At(197, 188), static_cast<unsigned>(CheckMarkColor)) << "the tick of row 2 bends at (197, 188)";
  EXPECT_EQ(At(210, 177), static_cast<unsigned>(CheckMarkColor));
  EXPECT_EQ(At(197, 177), static_cast<unsigned>(RectColor)) << "row 1 has no tick";
  // Counts text-coloured pixels in the band of each title, inside the frame. More than 20 shows
  // that text was drawn without tying the test to the shape of the letters.
  int title = 0, sub = 0;
  for (int x = 186; x < 375; ++x)
    for (int y = 131; y <= 139; ++y) title += At(x, y) == static_cast<unsigned>(MenuTxtColor);
  for (int x = 186; x < 375; ++x)
    for (int y = 142; y <= 150; ++y) sub += At(x, y) == static_cast<unsigned>(MenuTxtColor);
  EXPECT_GT(title, 20);
  EXPECT_GT(sub, 20);
  EXPECT_EQ(At(190, 135), static_cast<unsigned>(RectColor)) << "the title is centred, not at the left";
  DisposeTextItems(list);
}

// Unticking and reticking an entry that was ticked beforehand is no new tick, so even a
// single-choice list stays open. newTicks starts at 9 to prove that the call sets it to 0.
TEST_F(CheckLists, TheEntryTickedInAdvanceTogglesWithoutEndingTheList) {
  Start();
  TextList list{};
  RunModes(list, 2);
  PointerAt(200, 150);
  Script().Click(250, kRowY[2]).Click(250, kRowY[2]).Esc();
  int16_t chosen = 0, newTicks = 9;
  CheckListM(3, "Run Mode:", "(Make selection)", 0, 0, 0, list, chosen, newTicks);
  EXPECT_EQ(chosen, kCheckOtherKey);
  EXPECT_EQ(newTicks, 0);
  EXPECT_EQ(list.mark[2], 1) << "unticked, then ticked again";
  // Had either click ended the list, the events after it would still be queued.
  EXPECT_EQ(HeadlessPending(), 0u);
  DisposeTextItems(list);
}

TEST_F(CheckLists, EscOrAClickOutsideEndsTheList) {
  Start();
  TextList list{};
  RunModes(list, 1);
  PointerAt(200, 150);
  Script().Click(250, kRowY[3]).Esc();
  int16_t chosen = 0, newTicks = 0;
  // The 1 keeps the list open after the click, so that Esc has something to end. Esc zeroes the
  // count but leaves the new mark in place, so a caller has to go by newTicks and not by the
  // marks.
  CheckListM(3, "Run Mode:", "(Make selection)", 0, 0, 1, list, chosen, newTicks);
  EXPECT_EQ(newTicks, 0) << "Esc: no new tick counts";
  EXPECT_EQ(list.mark[3], 1);

  // Clears what the first run left on entry 3, so the second run starts with entry 1 alone ticked.
  list.mark[3] = 0;
  list.value[3] = 0;
  // The click left the pointer on row 3, and the box would open somewhere else from there.
  PointerAt(200, 150);
  Script().Click(500, 400);
  CheckListM(3, "Run Mode:", "(Make selection)", 0, 0, 0, list, chosen, newTicks);
  EXPECT_EQ(chosen, -1);
  EXPECT_EQ(newTicks, 0);
  DisposeTextItems(list);
}

// The highlight starts on entry 1, so two Downs bring it to entry 3, and Enter ticks it. That is a
// new tick in a single-choice list, which ends the call.
TEST_F(CheckLists, TheKeyboardAloneTicksAnEntry) {
  Start();
  TextList list{};
  RunModes(list, 1);
  PointerAt(200, 150);
  const auto before = Screen();
  Script().Key(kScanDown).Key(kScanDown).Enter();
  int16_t chosen = 0, newTicks = 0;
  CheckListM(3, "Run Mode:", "(Make selection)", 0, 0, 0, list, chosen, newTicks);
  EXPECT_EQ(chosen, 3);
  EXPECT_EQ(newTicks, 1);
  EXPECT_EQ(Screen(), before);
  DisposeTextItems(list);
}

// Plain Enter ticks the highlighted entry, so a list of several ticks needs another key to end it.
// chosen then holds the code of that ending and not an entry number, while newTicks counts entries
// 2 and 3 but not entry 1, ticked beforehand.
TEST_F(CheckLists, CtrlEnterEndsAListOfSeveralTicks) {
  Start();
  TextList list{};
  RunModes(list, 1);
  PointerAt(200, 150);
  Script().Click(250, kRowY[2]).Click(250, kRowY[3]).Key(kScanEnter, kModCtrl);
  int16_t chosen = 0, newTicks = 0;
  CheckListM(3, "Update Mode:", "", 0, 0, 1, list, chosen, newTicks);
  EXPECT_EQ(newTicks, 2);
  EXPECT_EQ(chosen, kCheckOtherKey);
  DisposeTextItems(list);
}

// The pointer rests on the titles, above the first row at y 162, where a press picks no entry. The
// list has to wait for the release before it takes a press as meant for itself.
TEST_F(CheckLists, AButtonHeldWhenTheListOpensDoesNotCloseIt) {
  Start();
  TextList list{};
  RunModes(list, 1);
  HeadlessMouseMove(200, 150);
  HeadlessButtonDown(kMouseLeft);
  // Polls once so that Button already reads 1 when the list opens; the assertion below makes sure
  // the case is really set up.
  MouseButton();
  ASSERT_EQ(Button, 1);
  // Still held over the box when it opens, let go later, then an entry is clicked.
  Script().Release().Click(250, kRowY[3]);
  int16_t chosen = 0, newTicks = 0;
  CheckListM(3, "Run Mode:", "(Make selection)", 0, 0, 0, list, chosen, newTicks);
  EXPECT_EQ(chosen, 3);
  DisposeTextItems(list);
}

// The scrolled list, driven one event at a time as the file chooser drives it.
class ScrolledList : public ToolkitTest {
 protected:
  // Draws the list at (100, 50) and leaves it open, with no event loop running. rows is the most
  // lines shown at once, and a bar is wanted only when n exceeds it.
  void Open(int n, int rows = 8) {
    Start();
    InitScrollColors(0);
    lists::Numbered(list_, n);
    scroll_ = n > rows;
    if (!scroll_) list_.visible = static_cast<int16_t>(n);
    DrawCheckM(100, 50, rows_, list_, "Pick:", "", 0, static_cast<int16_t>(rows), rect_, sw_);
  }
  void TearDown() override {
    DisposeMenu(rows_);
    DisposeTextItems(list_);
    ToolkitTest::TearDown();
  }
  // Puts the key straight into KeyStatus instead of the event queue and lets the list handle that
  // one key. hit is cleared afterwards, since a key left pending would hide the next mouse press.
  int16_t Key(uint8_t scan, int16_t code) {
    KeyStatus = KeyRec{1, 0, scan, code};
    int16_t result = 0;
    DoCheckMenu(rows_, list_, sw_, scroll_, 0, result);
    KeyStatus.hit = 0;
    return result;
  }
  // A press at (x, y) handed to the list; the script says what follows it.
  int16_t Press(int x, int y, int holdMs = 30) {
    HeadlessMouseMove(x, y);
    HeadlessButtonDown(kMouseLeft);
    // The release is scheduled before the list gets the press, because DoCheckMenu may itself wait
    // for the button to go up.
    HeadlessButtonUp(kMouseLeft, static_cast<int64_t>(HeadlessNow()) + holdMs);
    MouseButton();
    int16_t result = 0;
    DoCheckMenu(rows_, list_, sw_, scroll_, 0, result);
    // Waits out the hold, so that the next Press begins with the button up.
    WaitForNot(1);
    return result;
  }
  std::string Row(int j) const { return rows_.item[j]; }

  TextList list_{};
  // Holds just the lines on show: item[1] is the top line, whichever entry of list_ stands there.
  MenuRec rows_{};
  ScrollWin sw_{};
  Rect rect_{};
  uint8_t scroll_ = 0;
};

// With 20 entries and 8 lines the last possible top is 20 - 8 + 1 = 13. Page Down goes from 1 to 9
// and then, as 17 is too far, to 13; Page Up goes from 13 to 5 and then, as -3 is too far, to 1.
TEST_F(ScrolledList, PageKeysHomeAndEndShowTheRightEntries) {
  Open(20);
  EXPECT_EQ(list_.visible, 8);
  // vSize and vPos are whole percentages of the list: 8 of 20 entries show, which is 40, and top 9
  // has 8 entries above it, again 40.
  EXPECT_EQ(sw_.vSize, 40);
  EXPECT_EQ(sw_.vPos, 0);
  EXPECT_EQ(Row(1), "entry 1");
  EXPECT_EQ(Row(8), "entry 8");
  EXPECT_EQ(Key(0x51, KeyPgDn), kCheckNothing);
  EXPECT_EQ(list_.top, 9);
  EXPECT_EQ(Row(1), "entry 9");
  EXPECT_EQ(Row(8), "entry 16");
  EXPECT_EQ(sw_.vPos, 40);
  // Writes a picture of the list for viewing when LISTS_PNG names a file; the checks do not depend
  // on it.
  if (const char* png = std::getenv("LISTS_PNG")) writescreenpng(png);
  Key(0x51, KeyPgDn);
  EXPECT_EQ(list_.top, 13);
  EXPECT_EQ(Row(8), "entry 20");
  Key(0x47, KeyHome);
  EXPECT_EQ(list_.top, 1);
  EXPECT_EQ(Row(1), "entry 1");
  Key(0x4F, KeyEnd);
  EXPECT_EQ(list_.top, 13);
  Key(0x49, KeyPgUp);
  EXPECT_EQ(list_.top, 5);
  Key(0x49, KeyPgUp);
  EXPECT_EQ(list_.top, 1);
  EXPECT_EQ(Key(0x01, KeyEsc), kCheckOtherKey);
  EXPECT_EQ(MenuMode, 0) << "keys put the menus in keyboard mode";
}

TEST_F(ScrolledList, ATrackPressBelowTheThumbPagesToTheEnd) {
  Open(20);
  // The box (100, 50)-(232, 174), its list area (100, 73)-(200, 169): the bar from x 201 to 221,
  // the track from y 92 to 150, the thumb from 92 to 115.
  EXPECT_TRUE(sw_.vTrack.left == 201 && sw_.vTrack.top == 92 && sw_.vTrack.bottom == 150);
  // The track is 58 pixels high, and 40 percent of that, rounded down, is 23: from 92 to 115.
  EXPECT_TRUE(sw_.vThumb.top == 92 && sw_.vThumb.bottom == 115);
  EXPECT_TRUE(rect_.left == 100 && rect_.top == 50 && rect_.right == 232 && rect_.bottom == 174);
  const int x = 211;
  EXPECT_EQ(Press(x, 140), kCheckScrolled);
  EXPECT_EQ(list_.top, 13) << "9, and then, since a further page would pass the end, 13";
  EXPECT_EQ(Row(8), "entry 20");
  EXPECT_EQ(sw_.vPos, 60);
  // 60 * 58 / 100 is 34 in whole numbers, so the thumb now starts at 126 and the next press, at y
  // 100, falls above it.
  EXPECT_EQ(sw_.vThumb.top, 92 + 60 * 58 / 100);
  EXPECT_EQ(Press(x, 100), kCheckScrolled);
  EXPECT_EQ(list_.top, 5);
  // At top 5 vPos is 20 and the thumb starts at 92 + 11 = 103, so y 95 is still on the track above
  // it.
  EXPECT_EQ(Press(x, 95), kCheckScrolled);
  EXPECT_EQ(list_.top, 1) << "a page up short of the start goes to the start";
  EXPECT_EQ(Press(x, 160), kCheckScrolled);  // the down arrow
  EXPECT_EQ(list_.top, 2);
  EXPECT_EQ(Press(x, 80), kCheckScrolled);  // the up arrow
  EXPECT_EQ(list_.top, 1);
  EXPECT_EQ(Press(x, 80), kCheckScrolled);
  EXPECT_EQ(list_.top, 1) << "nothing above the first entry";
}

// The button goes up after 700 ms, and the loop hands the list the held button until then.
// Reaching top 5 takes at least four steps; the limit on steps catches an arrow that repeats
// without pausing, as the calls would go on counting after the list had reached its end.
TEST_F(ScrolledList, AHeldArrowRepeatsUntilLetGo) {
  Open(20);
  HeadlessMouseMove(211, 160);
  HeadlessButtonDown(kMouseLeft);
  HeadlessButtonUp(kMouseLeft, static_cast<int64_t>(HeadlessNow()) + 700);
  int16_t result = 0;
  int steps = 0;
  for (;;) {
    QueryCursor(MouseX, MouseY, Level, Button);
    if (Button != 1) break;
    DoCheckMenu(rows_, list_, sw_, scroll_, 0, result);
    ++steps;
  }
  EXPECT_GE(list_.top, 5) << "a first pause, then steps in quick succession";
  EXPECT_LE(list_.top, 13);
  EXPECT_LE(steps, 13);
}

TEST_F(ScrolledList, DraggingTheThumbToTheBottomShowsTheLastPage) {
  Open(20);
  const int64_t t = static_cast<int64_t>(HeadlessNow());
  HeadlessMouseMove(211, 100);
  HeadlessButtonDown(kMouseLeft);
  // The move and the release are timed ahead, since the whole drag is followed inside the one
  // DoCheckMenu call. y 300 is far below the track's end at 150, so the thumb has to stop at the
  // bottom.
  HeadlessMouseMove(211, 300, t + 20);
  HeadlessButtonUp(kMouseLeft, t + 40);
  MouseButton();
  int16_t result = 0;
  DoCheckMenu(rows_, list_, sw_, scroll_, 0, result);
  EXPECT_EQ(result, kCheckScrolled);
  EXPECT_EQ(list_.top, 13);
  // After a drag vPos tells where the thumb was left, 100 at the bottom; paging to the same top of
  // 13 gives 60.
  EXPECT_EQ(sw_.vPos, 100);
  EXPECT_EQ(Row(8), "entry 20");
}

TEST_F(ScrolledList, AListThatFitsHasNoBarAndIgnoresPaging) {
  Open(5);
  EXPECT_EQ(sw_.vertical, 0);
  EXPECT_EQ(list_.visible, 5);
  // "entry 5" has 7 characters, and the sum has no share for a bar.
  EXPECT_EQ(rect_.right, 100 + 2 * GapX + 7 * StringWidthX + 16 + GapX);
  Key(0x51, KeyPgDn);
  EXPECT_EQ(list_.top, 1);
  Key(0x4F, KeyEnd);
  EXPECT_EQ(list_.top, 1);
}

TEST_F(ScrolledList, AClickTogglesTheEntryUnderItWhereverTheListStands) {
  Open(20);
  // Entry 9 is now on row 1, so row 3, picked from y 99 to 110, is entry 9 + 3 - 1 = 11. The
  // presses at y 104 must give the entry's number in the list, not the row's.
  Key(0x51, KeyPgDn);
  // Rows from y 73: row j picked from 77 + 11 (j - 1) to 77 + 11 j, its tick bending at
  // (112, 77 + 11 j).
  EXPECT_EQ(Press(150, 104), 11);
  EXPECT_EQ(list_.mark[11], 1);
  EXPECT_EQ(Px(112, 110), static_cast<unsigned>(CheckMarkColor));
  EXPECT_EQ(Press(150, 104), 11);
  EXPECT_EQ(list_.mark[11], 0);
  // Unticking must also paint the tick over, not just clear the mark.
  EXPECT_EQ(Px(112, 110), static_cast<unsigned>(RectColor));
  EXPECT_EQ(Press(102, 60), kCheckOutside) << "the title line is neither the rows nor the bar";
  EXPECT_EQ(Press(400, 300), kCheckOutside);
}

// Past entry 328 the number of entries above the top, times 100, exceeds 32767, the limit of a
// 16-bit integer. The percentage has to be worked out in a wider type, or the thumb would jump to
// a wrong place.
TEST_F(ScrolledList, TheThumbOfAListOfFiveHundredIsRightPastEntry328) {
  Open(500);
  // 8 * 100 / 500 is 1 in whole numbers, and one percent of the track is less than a pixel, hence
  // the least height checked next.
  EXPECT_EQ(sw_.vSize, 1);
  EXPECT_GE(sw_.vThumb.bottom - sw_.vThumb.top, 2 * bevdrag + 2) << "a thumb that can be seen and grabbed";
  Key(0x4F, KeyEnd);
  EXPECT_EQ(list_.top, 493);
  // 492 entries lie above the top: 49200 / 500 is 98, never 100, yet the thumb must still touch
  // the end of the track.
  EXPECT_EQ(sw_.vPos, 98);
  EXPECT_EQ(sw_.vThumb.bottom, sw_.vTrack.bottom);
  EXPECT_EQ(Row(8), "entry 500");
  for (int i = 0; i < 20; ++i) Key(0x49, KeyPgUp);
  // Twenty pages of 8 up from 493 give 333. The 332 entries above it make 33200 / 500 = 66, a
  // product already beyond 16 bits.
  EXPECT_EQ(list_.top, 333);
  EXPECT_EQ(sw_.vPos, 66);
  const int h = sw_.vTrack.bottom - sw_.vTrack.top;
  EXPECT_EQ(sw_.vThumb.top, sw_.vTrack.top + 66 * h / 100);
}

// Every way the list leaves, on every screen and in both save-area modes, the screen is as before.
class CheckListScreens : public ToolkitTest, public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(CheckListScreens, TheListLeavesTheScreenAsItFoundIt) {
  Start(std::get<0>(GetParam()), std::get<1>(GetParam()));
  InitScrollColors(0);
  setcolor(5);
  bar(100, 100, 400, 300);  // something under the list
  TextList list{};
  lists::Numbered(list, 20);
  list.mark[15] = 1;
  PointerAt(200, 150);
  const auto before = Screen();
  Script().Key(kScanPgDn).Click(150, 200).Esc();
  int16_t chosen = 0, newTicks = 0;
  CheckListM(8, "Pick:", "(several)", 0, 0, 1, list, chosen, newTicks);
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(SaveIndex, 1);
  EXPECT_GE(list.top, 1);
  DisposeTextItems(list);
}

// Three screens times the two save-area modes make six runs.
INSTANTIATE_TEST_SUITE_P(Screens, CheckListScreens,
                         ::testing::Combine(::testing::Values("vga", "ega", "herc"), ::testing::Bool()));

TEST_F(CheckLists, ALongListOpensScrolledToItsTickAndStaysOnTheScreen) {
  Start();
  TextList list{};
  lists::Numbered(list, 30);
  list.mark[20] = 1;
  // Close to the bottom right corner of the 640 x 480 screen, so a box opened at the pointer would
  // run off both edges.
  PointerAt(630, 470);
  lists::FirstWait shown;
  Script().Esc();
  int16_t chosen = 0, newTicks = 0;
  CheckListM(8, "Pick one:", "", 0, 0, 0, list, chosen, newTicks);
  // Entries 16 to 23 show, with entry 20 on the fifth of the eight lines.
  EXPECT_EQ(list.top, 16) << "the ticked entry centred";
  // The box went left and up to stay on the screen: its frame ends on the last column and row.
  const auto At = lists::FirstWait::At;
  EXPECT_EQ(At(639, 470), static_cast<unsigned>(MenuBrdColor));
  EXPECT_EQ(At(600, 479), static_cast<unsigned>(MenuBrdColor));
  EXPECT_EQ(At(600, 470), static_cast<unsigned>(RectColor));
  DisposeTextItems(list);
}

TEST_F(CheckLists, AnEmptyListOrAStaleTopBreaksNothing) {
  Start();
  TextList empty{};
  PointerAt(200, 150);
  const auto before = Screen();
  // Paging, moving and ticking must all find nothing to act on; Esc then ends the list.
  Script().Key(kScanPgDn).Key(kScanDown).Enter().Esc();
  int16_t chosen = 0, newTicks = 9;
  CheckListM(0, "Nothing:", "", 0, 0, 0, empty, chosen, newTicks);
  EXPECT_EQ(newTicks, 0);
  EXPECT_EQ(Screen(), before);

  TextList list{};
  RunModes(list, 1);
  // With three entries the only valid top is 1. If 7 were kept, the click on row 3 would pick
  // entry 9, which does not exist.
  list.top = 7;  // left from some other use
  PointerAt(200, 150);
  Script().Click(250, kRowY[3]);
  CheckListM(3, "Run Mode:", "(Make selection)", 0, 0, 0, list, chosen, newTicks);
  EXPECT_EQ(list.top, 1);
  EXPECT_EQ(chosen, 3);
  DisposeTextItems(list);
}

// The width is counted in characters. "abcd" and "wxyz" are both 4 long, and the index, counted
// from 1, must be that of the earlier one.
TEST_F(CheckLists, GetMaxCharWidthFindsTheFirstLongest) {
  Start();
  TextList list{};
  lists::Fill(list, {"ab", "abcd", "x", "wxyz"});
  int16_t index = 0;
  EXPECT_EQ(GetMaxCharWidth(list, index), 4);
  EXPECT_EQ(index, 2);
  DisposeTextItems(list);
}

}  // namespace
