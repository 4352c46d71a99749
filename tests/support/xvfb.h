// A private X server for the tests that open a real window.
#pragma once
#include <sys/types.h>

#include <string>

struct PrivateXServer {
  pid_t pid = 0;
  std::string display;  // ":N" once it runs

  // Xvfb from PATH, or empty when this machine has none.
  static std::string Find();
  // Starts Xvfb on a free display with one screen of the given size ("1280x1024x24"); false when
  // it is missing or would not start.
  bool Start(const char* screen);
  void Stop();
};
