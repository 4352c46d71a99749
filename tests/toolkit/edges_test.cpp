// The toolkit at its boundaries: boxes whose shadow alone crosses the screen's edge, check lists
// just past it, buttons toggled back, a message dragged on an almost full stack, and choosers of
// exactly eight names, of names of 80 characters and of a new folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "lists_support.h"
#include "menus_support.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "toolkit/toolkit.h"

namespace {

using Edges = ToolkitTest;

void Touch(const std::string& name) { std::ofstream(name) << "x"; }

std::vector<std::string> Texts(const TextList& list) {
  std::vector<std::string> t;
  for (int i = 1; i <= list.count; ++i) t.push_back(list.text[i]);
  return t;
}

// A box of two items of ten characters is 100 pixels wide and 30 high; its shadow reaches 5
// further right and down. Only where the shadow would leave the 640 by 480 screen does it move.
TEST_F(Edges, AChoiceBoxInsideTheScreenMovesInWhenItsShadowAloneWouldCrossAnEdge) {
  Start();
  struct Case {
    Point origin, placed;
  };
  for (const Case c : {Case{{536, 100}, {534, 100}}, Case{{535, 100}, {534, 100}}, Case{{534, 100}, {534, 100}},
                       Case{{100, 446}, {100, 444}}, Case{{100, 445}, {100, 444}}, Case{{100, 444}, {100, 444}},
                       Case{{538, 448}, {534, 444}}, Case{{530, 440}, {530, 440}}}) {
    MenuRec m{};
    menus::Fill(m, {"ABCDEFGHIJ", "abcdefghij"});
    m.shadow = 1;
    m.origin = c.origin;
    DrawChoiceBox(m, 1);
    EXPECT_EQ(m.box.left, c.placed.x) << "from " << c.origin.x << "," << c.origin.y;
    EXPECT_EQ(m.box.top, c.placed.y) << "from " << c.origin.x << "," << c.origin.y;
    EXPECT_LE(m.box.right + ShadowX, sR.right);
    EXPECT_LE(m.box.bottom + ShadowY, sR.bottom);
    int16_t status = 0;
    PopRect(status);
    DisposeMenu(m);
  }
  EXPECT_EQ(SaveIndex, 1);
}

// The run-mode list opened at the pointer: 190 pixels wide from the pointer's x - 15. Past the
// right edge by any amount it moves fully on, its frame on the last column.
TEST_F(Edges, ACheckListJustPastTheRightEdgeMovesFullyOn) {
  Start();
  for (int past : {-3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 30}) {
    TextList list{};
    lists::Fill(list, {"run Continuously", "Decay all activity", "run one Pass"});
    list.mark[1] = 1;
    KeyStatus.hit = 0;
    HeadlessMouseMove(464 + past, 150);
    MouseButton();
    lists::FirstWait shown;
    lists::Script().Esc();
    int16_t chosen = 0, ticks = 0;
    CheckListM(3, "Run Mode:", "(Make selection)", 0, 0, 0, list, chosen, ticks);
    const int right = past <= 0 ? 639 + past : 639;
    const auto At = lists::FirstWait::At;
    EXPECT_EQ(At(right, 160), static_cast<unsigned>(MenuBrdColor)) << past << " past: the right frame";
    EXPECT_EQ(At(right - 190, 160), static_cast<unsigned>(MenuBrdColor)) << past << " past: the left frame";
    EXPECT_EQ(At(right - 1, 160), static_cast<unsigned>(RectColor)) << past << " past";
    EXPECT_EQ(SaveIndex, 1);
    DisposeTextItems(list);
  }
}

// Toggled twice, every kind of button is off again and looks as it did.
TEST_F(Edges, AButtonToggledTwiceIsOffAgainAndLooksAsBefore) {
  Start();
  for (const int16_t style : {MenuTxtBut, MenuButSq, MenuButRd}) {
    MenuRec m{};
    menus::Fill(m, {"Sound", "Light"});
    m.btnStyle = style;
    m.origin = Point{300, 200};
    m.btnPos[1] = Point{10, 40};
    m.btnPos[2] = Point{10, 80};
    m.shadow = 0;
    DrawButtonMenu(m, 0);
    const std::vector<uint8_t> off = Screen();
    // On the first button: a text button hangs below its position, a marker's label sits on it.
    if (style == MenuTxtBut) HeadlessMouseMove(320, 245);
    else HeadlessMouseMove(310 + OuterButRad + GapX + 20, 236);
    GetInvertButton(m);
    EXPECT_EQ(m.selected[1], 1) << style;
    EXPECT_NE(Screen(), off) << style;
    GetInvertButton(m);
    EXPECT_EQ(m.selected[1], 0) << style << ": off again";
    EXPECT_EQ(m.selected[2], 0) << style;
    EXPECT_EQ(Screen(), off) << style << ": drawn off again";
    DisposeMenu(m);
  }
}

// With room for one save area a message box saves its box but not its title strip, so it cannot be
// dragged: a press on the strip closes it, putting back what it saved and leaving the areas below
// alone.
class FullStack : public Edges, public ::testing::WithParamInterface<bool> {};

TEST_P(FullStack, AMessageBoxDraggedWithRoomForOneAreaLeavesAllAsItWas) {
  Start("vga", GetParam());
  menus::Scribble(7);
  int16_t status = 0;
  for (int i = 0; i < 58; ++i) PushRect(Rect{static_cast<int16_t>(i), 0, static_cast<int16_t>(i + 3), 3}, status);
  ASSERT_EQ(SaveIndex, 59);
  const std::vector<uint8_t> before = Screen();
  // "Hello": its strip lies above the middle line, across the 184 pixels of the hint.
  const int x0 = (sR.right - 184) / 2, y0 = sR.bottom / 2;
  HeadlessMouseMove(x0 + 40, y0 - 7, menus::At(10));
  HeadlessButtonDown(kMouseLeft, menus::At(10));
  HeadlessMouseMove(x0 + 60, y0 + 40, menus::At(20));
  HeadlessMouseMove(x0 + 80, y0 + 80, menus::At(30));
  HeadlessButtonUp(kMouseLeft, menus::At(40));
  MenuMsg("Hello");
  EXPECT_EQ(SaveIndex, 59);
  for (int i = 1; i <= 58; ++i) ASSERT_EQ(SaveAreas[i].free, 0) << i;
  // Everything comes back but the title strip, which found no room to be saved.
  const std::vector<uint8_t> after = Screen();
  const int stripTop = y0 - GapY - FontHeight;
  for (int y = 0; y <= sR.bottom; ++y) {
    if (y >= stripTop && y <= y0) continue;
    for (int x = 0; x <= sR.right; ++x) ASSERT_EQ(menus::At(after, x, y), menus::At(before, x, y)) << x << "," << y;
  }
  PopAll();
}

INSTANTIATE_TEST_SUITE_P(SaveAreas, FullStack, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ExpandedMemory" : "FarHeap"; });

// ---- The file chooser ----

// ChooseFile's list on the 640 by 480 screen: row j picked at y 66 + 11 (j - 1), from x 379.
int RowY(int j) { return 66 + 11 * (j - 1); }

struct Chosen {
  int16_t status = 9;
  std::string name;
};
Chosen Choose() {
  char name[80] = "junk";
  Chosen c;
  ChooseFile("Select network file:", "*.net", name, c.status);
  c.name = name;
  return c;
}

TEST_F(Edges, AChooserOfExactlyEightNamesShowsThemAllWithoutABar) {
  Start();
  for (int i = 1; i <= 8; ++i) Touch("n" + std::to_string(i) + ".net");
  TextList list{};
  char spec[64] = "*.net", path[64] = "";
  int16_t chosen = 0, ticks = 0;
  lists::FirstWait shown;
  lists::Script().Click(380, RowY(8));
  FileChooser("Select network file:", "", 320, 33, spec, path, "", 0, 1, 1, 1, 0, list, chosen, ticks);
  EXPECT_EQ(list.visible, 8);
  EXPECT_EQ(list.top, 1);
  EXPECT_EQ(chosen, 8);
  EXPECT_STREQ(ListedFileName(list, chosen), "n8.net");
  // No bar: the box ends 22 pixels left of where the bar of nine names ends it.
  const auto At = lists::FirstWait::At;
  EXPECT_EQ(At(500, 100), static_cast<unsigned>(MenuBrdColor));
  EXPECT_EQ(At(522, 100), static_cast<unsigned>(ScreenColor));
  ForgetListedFiles(list);
  DisposeTextItems(list);
}

// The program keeps file names in 80 characters with their end: 79 fit, 80 and more are refused
// rather than cut to a name of some other file.
TEST_F(Edges, AChosenNameOfEightyCharactersOrMoreIsRefused) {
  Start();
  for (const size_t length : {79u, 80u, 81u}) {
    const std::string name = std::string(length - 4, 'q') + ".net";
    Touch(name);
    lists::Script s;
    s.Click(380, RowY(1));
    if (length >= 80) s.Enter();  // the message
    const Chosen c = Choose();
    EXPECT_EQ(c.status, length < 80 ? 0 : -1) << length;
    EXPECT_EQ(c.name, length < 80 ? name : "") << length;
    EXPECT_EQ(HeadlessPending(), 0u) << length;
    std::remove(name.c_str());
  }
}

TEST_F(Edges, ANewPathInTheChoosersOptionsListsThatFoldersFiles) {
  Start();
  Touch("here.net");
  std::filesystem::create_directory("sub");
  Touch("sub/x.net");
  Touch("sub/y.net");
  TextList list{};
  char spec[64] = "*.net", path[64] = "";
  int16_t chosen = 0, ticks = 0;
  // Ctrl-O, Path, the new folder, then Esc.
  lists::Script().Key(0x18, kModCtrl, 'o').Text("p").Enter().Text("sub/").Enter().Esc();
  FileChooser("Files:", "", 100, 50, spec, path, "", 0, 1, 1, 1, 1, list, chosen, ticks);
  EXPECT_STREQ(path, "sub/");
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"x.net", "y.net"}));
  EXPECT_EQ(HeadlessPending(), 0u);
  EXPECT_EQ(SaveIndex, 1);
  ForgetListedFiles(list);
  DisposeTextItems(list);
}

}  // namespace
