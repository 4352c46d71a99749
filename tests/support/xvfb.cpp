// A private X server for the window tests: started on a free display, stopped when they end.
#include "xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

std::string PrivateXServer::Find() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

bool PrivateXServer::Start(const char* screen) {
  const std::string xvfb = Find();
  if (xvfb.empty()) return false;
  for (int n = 40 + getpid() % 500, tries = 0; tries < 20; ++n, ++tries) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    struct stat st;
    if (stat(socket.c_str(), &st) == 0 || stat(lock.c_str(), &st) == 0) continue;
    const std::string name = ":" + std::to_string(n);
    const pid_t child = fork();
    if (child == 0) {
      // Its output must not hold the test's own pipes open.
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      execl(xvfb.c_str(), "Xvfb", name.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int wait = 0; wait < 100; ++wait) {
      if (stat(socket.c_str(), &st) == 0) {
        pid = child;
        display = name;
        return true;
      }
      if (waitpid(child, nullptr, WNOHANG) == child) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  return false;
}

void PrivateXServer::Stop() {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = 0;
}
