// Message boxes. Without a running screen each message goes as one line to the message sink.
#include "toolkit/ismnumsg.h"

#include <cstdio>
#include <string>

namespace {
void LineToStandardError(const char* line) {
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
}
}  // namespace

void (*MessageLineSink)(const char* line) = LineToStandardError;

void MenuMsg(const char* text) { MessageLineSink(text); }

void MenuMsg2(const char* a, const char* b) { MessageLineSink((std::string(a) + b).c_str()); }

void MenuMsg3(const char* a, const char* b, const char* c) {
  MessageLineSink((std::string(a) + b + c).c_str());
}
