// The window backend: a real window, keyboard, mouse and sound. No SDL type leaves src/platform/sdl.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/placement.h"

// Makes initgraph open a window (call before initgraph).
void UseSdlBackend();

// Whether the window system's video driver of that name shows a window: every one but the
// off-screen and dummy drivers, which count only when asked for by name (asked: SDL_VIDEODRIVER,
// one name or a list separated by commas).
bool SdlDriverShowsWindow(const char* driver, const char* asked);

// The last presented window contents, 0x00RRGGBB row by row; false when no window is open.
bool SdlReadWindow(std::vector<uint32_t>& pixels, int& width, int& height);
// Asks the window system for a window of this size and shows the picture in it, for tests.
bool SdlResizeWindow(int width, int height);
// Synthetic input through the window system's own event queue, for tests: a key by its USB HID
// usage number (4 = A, 40 = Enter, 82 = Up ...) with Alt held or not, typed UTF-8 text, the
// pointer moved or a button pressed at a window position in pixels, the window closed.
bool SdlPushKey(int usage, bool down, bool alt = false);
bool SdlPushText(const char* utf8);
bool SdlPushMouse(int windowX, int windowY, int button = -1, bool down = false);
bool SdlPushClose();

// The scale in use (AVALANCHE_SCALE or the largest that fits the desktop).
int SdlScale();
