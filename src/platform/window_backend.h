// The platform's own screen for the interactive program: a window on the desktop, the page's
// canvas in the web build. The program calls this before starting the toolkit and needs to know
// nothing else of either.
#pragma once

void UseWindowBackend();

// Tells whoever watches the screen from outside what the program chose for itself: the page keeps
// it under that name for its tests (Module.webState.notes); the window has no use for it.
void WindowNote(const char* name, const char* value);
