// The main screen drawn off-screen and saved as a picture, for runs without a window.
#pragma once
#include <cstdio>

// Draws the layer views and the status panel of the current network into a 640x480 16-colour
// screen of its own and writes it to path as PNG. Only while graphics is off (it starts and
// closes its own). False with a sentence in *why on failure.
bool WriteDisplayPng(const char* path, const char** why);
// The same picture written to an open stream, which stays open.
bool WriteDisplayPngTo(FILE* out, const char** why);
