// The message sink of the network and its files; by default a line on standard error.
#include "network/message.h"

#include <cstdio>

namespace {

void LineToStandardError(const char* a, const char* b, const char* c, void*) {
  std::fprintf(stderr, "%s%s%s\n", a ? a : "", b ? b : "", c ? c : "");
  std::fflush(stderr);
}

MessageSink sink = LineToStandardError;
void* sinkContext = nullptr;

}  // namespace

void SetMessageSink(MessageSink to, void* context) {
  sink = to ? to : LineToStandardError;
  sinkContext = to ? context : nullptr;
}

void ShowMessage(const char* text) { sink(text, nullptr, nullptr, sinkContext); }
void ShowMessage2(const char* a, const char* b) { sink(a, b, nullptr, sinkContext); }
void ShowMessage3(const char* a, const char* b, const char* c) { sink(a, b, c, sinkContext); }
