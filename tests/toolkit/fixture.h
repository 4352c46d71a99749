// A fresh toolkit on the headless screen for each test, in a scratch working directory.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Each test starts with the start-up values of every setting, an empty input queue, a fresh
// expanded-memory manager (or none) and its own empty working directory.
class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the toolkit on a video mode ("vga", "ega", "herc", "cga"); ems: whether expanded
  // memory is there, with pages pages.
  void Start(const char* video = "vga", bool ems = true, uint16_t pages = 1024);
  void Stop();

  static void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> Screen();

  std::string scratch_, home_;
  bool started_ = false;
};
