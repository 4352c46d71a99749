// Whole sessions of the program on the headless screen: input is given one gesture at a time,
// each when the program waits for the user and the previous one is used up.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../toolkit/fixture.h"

class Session : public ToolkitTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // One gesture of the user: queues its input events when it is its turn.
  using Gesture = std::function<void()>;
  void Then(Gesture g) { script_.push_back(std::move(g)); }
  // Keys: printable characters are typed (key and text); "\n" is Enter, "\x1b" Esc, "\b" Backspace.
  void Keys(const std::string& keys);
  // The key of one character as the window gives it.
  static void TypeChar(char c);
  static void Extended(uint8_t scan);
  void Click(int x, int y);
  // Press at (x0, y0), move to (x1, y1) in a few steps, release there.
  void Drag(int x0, int y0, int x1, int y1);
  // Something to look at when the program reaches that point (no input is given for it).
  void Check(std::function<void()> look);

  // With AVALANCHE_TEST_PNGS=dir set, a picture of the screen as it is then, dir/name.png.
  void Shot(const std::string& name);

  // Picks a pull-down item with the keyboard: the bar item's letter, the item's letter, Enter.
  void Menu(char bar, char item) { Keys(std::string(1, bar) + std::string(1, item) + "\n"); }
  // The size dialog answered with these sizes and Yes.
  void Sizes(int in, int mid, int xo, int yo);
  // File, Quit: the script's usual end.
  void QuitProgram() { Menu('f', 'q'); }

  // Starts the program in video mode and plays the script to its end; the program's result.
  int Play(const char* video = "vga", bool ems = true);

  static void CopyExample(const std::string& name);
  static std::vector<uint8_t> ReadFile(const std::string& name);
  static bool Exists(const std::string& name);

  // Whether the program asked for more input after the script ran out (a script that did not end
  // the program, or a dialog that did not take its input).
  bool ranOut_ = false;
  std::vector<Gesture> script_;
  size_t next_ = 0;
  std::vector<std::string> messages_;  // what message boxes said, in order
};

// What the sessions' tests share: a small data file, files written and read, messages looked up,
// and the batch runner run beside the program.
namespace sessions {

// Three input units, a 2 by 2 grid, three patterns.
inline constexpr const char* kThree = "1 3 2 2 3\n1 0.5 0\n1 0 0 1\n0 1 1 0\n1 1 0 0\n";

void WriteText(const std::string& name, const std::string& text);
// The file's bytes as text ("" when there is none).
std::string Text(const std::string& name);
bool Contains(const std::vector<std::string>& said, const std::string& message);
int Count(const std::vector<std::string>& said, const std::string& message);
// The blocks of a report file.
int Blocks(const std::string& report);
// The batch runner with these arguments in the working directory: what it printed, or "failed: "
// and what it printed.
std::string Batch(const std::string& args);
// A network of 3 input units, 3 avalanche units and a 2 by 2 grid with kThree read: the title's key,
// New network, the sizes, set Input.
void DefineAndRead(Session& s);

}  // namespace sessions
