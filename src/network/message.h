// Where the messages of the network and its files go: the one who runs the network decides.
#pragma once

// A message in up to three pieces, shown joined; b and c may be null. The sink shows it and
// returns once it has been seen: the program points it at its message box (and the wait for the
// button's release), the batch runner at standard error. context is what SetMessageSink was given.
using MessageSink = void (*)(const char* a, const char* b, const char* c, void* context);

// Null puts back the default: one line on standard error.
void SetMessageSink(MessageSink sink, void* context = nullptr);

void ShowMessage(const char* text);
void ShowMessage2(const char* a, const char* b);
void ShowMessage3(const char* a, const char* b, const char* c);
