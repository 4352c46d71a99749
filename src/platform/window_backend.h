// The platform's own screen for the interactive program: a window on the desktop, the page's
// canvas in the web build. The program calls this before starting the toolkit and needs to know
// nothing else of either.
#pragma once

void UseWindowBackend();
