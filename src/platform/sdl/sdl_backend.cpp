// The window backend: the screen in a real window, its keyboard, mouse and sound.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/graphics.h"
#include "platform/keymap.h"
#include "platform/window_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point started = Clock::now();

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0, colors = 16;
  int scale = 1;
  std::deque<InputEvent> pending;
  iconv_t toCp850 = reinterpret_cast<iconv_t>(-1);
  std::string error;
};
Window win;

// The speaker: a square wave whose frequency the audio thread reads.
std::atomic<int> toneHz{0};
bool audioTried = false;
SDL_AudioDeviceID audio = 0;
double phase = 0;
int audioRate = 44100;

void FillAudio(void*, Uint8* stream, int len) {
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  const int n = len / 2;
  const int hz = toneHz.load();
  for (int i = 0; i < n; ++i) {
    if (hz <= 0) {
      out[i] = 0;
      continue;
    }
    phase += static_cast<double>(hz) / audioRate;
    if (phase >= 1.0) phase -= static_cast<int>(phase);
    out[i] = phase < 0.5 ? 3000 : -3000;
  }
}

int ChooseScale(int logicalW, int logicalH) {
  if (const char* env = std::getenv("AVALANCHE_SCALE")) {
    const int s = std::atoi(env);
    if (s >= 1 && s <= 16) return s;
  }
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
  // Room for the window's title bar and frame.
  const int s = std::min(usable.w / logicalW, (usable.h - 48) / logicalH);
  return std::max(s, 1);
}

int Open(int width, int height, int colors) {
  win.error.clear();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    win.error = SDL_GetError();
    return grNoDisplay;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  const int logicalW = width, logicalH = width * 3 / 4;
  win.scale = ChooseScale(logicalW, logicalH);
  win.window = SDL_CreateWindow("Avalanche network simulator", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                logicalW * win.scale, logicalH * win.scale,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (win.window) win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_ACCELERATED);
  if (win.window && !win.renderer) win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
  if (win.renderer)
    win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!win.texture) {
    win.error = SDL_GetError();
    if (win.renderer) SDL_DestroyRenderer(win.renderer);
    if (win.window) SDL_DestroyWindow(win.window);
    win.renderer = nullptr;
    win.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return grNoDisplay;
  }
  win.width = width;
  win.height = height;
  win.colors = colors;
  win.pending.clear();
  if (win.toCp850 == reinterpret_cast<iconv_t>(-1)) win.toCp850 = iconv_open("CP850", "UTF-8");
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  return grOk;
}

void Close() {
  if (!win.window) return;
  SDL_StopTextInput();
  SDL_DestroyTexture(win.texture);
  SDL_DestroyRenderer(win.renderer);
  SDL_DestroyWindow(win.window);
  win.texture = nullptr;
  win.renderer = nullptr;
  win.window = nullptr;
  win.pending.clear();
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

DestRect CurrentRect() {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(win.renderer, &w, &h);
  return PictureRect(w, h, win.width, win.height, 0);
}

// Palette conversion into the texture, then the scaled copy into the back buffer.
void Render() {
  const uint8_t* frame = screenpixels();
  if (!frame) return;
  uint32_t palette[16];
  screenpalette(palette);
  for (uint32_t& c : palette) c |= 0xFF000000u;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(win.texture, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < win.height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch);
    const uint8_t* src = frame + static_cast<size_t>(y) * win.width;
    for (int x = 0; x < win.width; ++x) row[x] = palette[src[x] & 15];
  }
  // The pointer over the converted picture, never into the framebuffer.
  uint8_t square[16][16];
  int x0, y0;
  if (ComposePointer(square, x0, y0)) {
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) {
        const int x = x0 + c, y = y0 + r;
        if (x < 0 || y < 0 || x >= win.width || y >= win.height) continue;
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * pitch)[x] =
            palette[square[r][c] & 15];
      }
  }
  SDL_UnlockTexture(win.texture);
  const DestRect r = CurrentRect();
  const SDL_Rect dst{r.x, r.y, r.w, r.h};
  SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
  SDL_RenderClear(win.renderer);
  SDL_RenderCopy(win.renderer, win.texture, nullptr, &dst);
}

void Present() {
  if (!win.window) return;
  Render();
  SDL_RenderPresent(win.renderer);
}

uint16_t Mods(Uint16 m) {
  uint16_t mods = 0;
  if (m & KMOD_SHIFT) mods |= kModShift;
  if (m & KMOD_CTRL) mods |= kModCtrl;
  if (m & KMOD_ALT) mods |= kModAlt;
  if (m & KMOD_CAPS) mods |= kModCapsLock;
  if (m & KMOD_NUM) mods |= kModNumLock;
  return mods;
}

void QueueText(const char* utf8) {
  if (win.toCp850 == reinterpret_cast<iconv_t>(-1)) return;
  // One character at a time, so that one the code page lacks is dropped alone.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    size_t len = 1;
    if (*p >= 0xF0) len = 4;
    else if (*p >= 0xE0) len = 3;
    else if (*p >= 0xC0) len = 2;
    char in[4] = {};
    size_t i = 0;
    for (; i < len && p[i]; ++i) in[i] = static_cast<char>(p[i]);
    p += i;
    char out[4];
    char* inp = in;
    char* outp = out;
    size_t inLeft = i, outLeft = sizeof out;
    iconv(win.toCp850, nullptr, nullptr, nullptr, nullptr);
    if (iconv(win.toCp850, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1)) continue;
    for (char* c = out; c < outp; ++c) {
      const uint8_t ch = static_cast<uint8_t>(*c);
      if (ch < 32 || ch == 127) continue;
      InputEvent e;
      e.kind = InputKind::Text;
      e.ch = ch;
      e.time = MonotonicMillis();
      win.pending.push_back(e);
    }
  }
}

void MouseAt(int wx, int wy, int16_t& x, int16_t& y) {
  // Window coordinates are points; the renderer's output is pixels (they differ on high-DPI).
  int ww = 1, wh = 1, ow = 1, oh = 1;
  SDL_GetWindowSize(win.window, &ww, &wh);
  SDL_GetRendererOutputSize(win.renderer, &ow, &oh);
  const int px = ww > 0 ? static_cast<int>(static_cast<long long>(wx) * ow / ww) : wx;
  const int py = wh > 0 ? static_cast<int>(static_cast<long long>(wy) * oh / wh) : wy;
  int sx, sy;
  WindowToScreen(CurrentRect(), win.width, win.height, px, py, sx, sy);
  x = static_cast<int16_t>(sx);
  y = static_cast<int16_t>(sy);
}

// Turns one SDL event into ours; false for events the program does not see.
bool Translate(const SDL_Event& ev, InputEvent& e) {
  e = InputEvent{};
  e.time = MonotonicMillis();
  switch (ev.type) {
    case SDL_QUIT: e.kind = InputKind::Quit; return true;
    case SDL_WINDOWEVENT:
      switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE: e.kind = InputKind::Quit; return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // No Alt stays held after Alt+Tab.
          SDL_SetModState(static_cast<SDL_Keymod>(SDL_GetModState() & (KMOD_CAPS | KMOD_NUM)));
          e.kind = InputKind::FocusLost;
          return true;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          Present();
          return false;
        default: return false;
      }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_Scancode s = ev.key.keysym.scancode;
      const bool down = ev.type == SDL_KEYDOWN;
      if (s == SDL_SCANCODE_RETURN && (ev.key.keysym.mod & KMOD_ALT)) {
        if (down && !ev.key.repeat) {
          const bool full = SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
          SDL_SetWindowFullscreen(win.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        return false;
      }
      if (s == SDL_SCANCODE_PRINTSCREEN) {
        if (down && !ev.key.repeat) {
          char chosen[4200];
          if (writenumberedpng(".", "screen", chosen, sizeof chosen)) std::fprintf(stderr, "saved %s\n", chosen);
        }
        return false;
      }
      e.kind = down ? InputKind::KeyDown : InputKind::KeyUp;
      // SDL numbers its scan codes by USB HID usage.
      e.scan = PcScanFromUsage(static_cast<int>(s), e.extended);
      e.repeat = ev.key.repeat != 0;
      const SDL_Keycode k = ev.key.keysym.sym;
      e.key = (k >= 32 && k < 127) ? static_cast<uint8_t>(k >= 'A' && k <= 'Z' ? k - 'A' + 'a' : k) : 0;
      e.mods = Mods(ev.key.keysym.mod);
      return true;
    }
    case SDL_TEXTINPUT: QueueText(ev.text.text); return false;
    case SDL_MOUSEMOTION:
      e.kind = InputKind::MouseMove;
      MouseAt(ev.motion.x, ev.motion.y, e.x, e.y);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (ev.button.button == SDL_BUTTON_LEFT) e.button = kMouseLeft;
      else if (ev.button.button == SDL_BUTTON_RIGHT) e.button = kMouseRight;
      else if (ev.button.button == SDL_BUTTON_MIDDLE) e.button = kMouseMiddle;
      else return false;
      e.kind = ev.type == SDL_MOUSEBUTTONDOWN ? InputKind::ButtonDown : InputKind::ButtonUp;
      MouseAt(ev.button.x, ev.button.y, e.x, e.y);
      return true;
    default: return false;
  }
}

bool Poll(InputEvent& event) {
  if (!win.window) return false;
  SDL_Event ev;
  while (win.pending.empty() && SDL_PollEvent(&ev)) {
    InputEvent e;
    if (Translate(ev, e)) win.pending.push_back(e);
  }
  if (win.pending.empty()) return false;
  event = win.pending.front();
  win.pending.pop_front();
  return true;
}

void Wait(int ms) {
  if (!win.window) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  if (!win.pending.empty()) return;
  SDL_WaitEventTimeout(nullptr, ms);
}

uint64_t Millis() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
}

uint32_t StartSeconds() { return LocalStartSecondsOfDay(); }

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Tone(int hz) {
  toneHz.store(hz);
  if (hz <= 0 || audioTried) return;
  audioTried = true;
  // A machine without sound just stays silent.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  SDL_AudioSpec want{}, have{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = FillAudio;
  audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!audio) return;
  audioRate = have.freq > 0 ? have.freq : 44100;
  SDL_PauseAudioDevice(audio, 0);
}

const char* LastError() { return win.error.empty() ? nullptr : win.error.c_str(); }

const BackendOps kOps = {"sdl", Open, Close, Present, Poll, Wait, Millis, StartSeconds, Sleep, Tone, LastError};

}  // namespace

void UseSdlBackend() { InstallBackend(&kOps); }
void UseWindowBackend() { UseSdlBackend(); }

bool SdlReadWindow(std::vector<uint32_t>& pixels, int& width, int& height) {
  if (!win.window) return false;
  Render();
  SDL_GetRendererOutputSize(win.renderer, &width, &height);
  pixels.assign(static_cast<size_t>(width) * height, 0);
  const int ok = SDL_RenderReadPixels(win.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4);
  SDL_RenderPresent(win.renderer);
  if (ok != 0) return false;
  for (uint32_t& p : pixels) p &= 0x00FFFFFFu;
  return true;
}

int SdlScale() { return win.scale; }

bool SdlPushKey(int usage, bool down, bool alt) {
  if (!win.window || usage <= 0 || usage >= SDL_NUM_SCANCODES) return false;
  SDL_Event ev{};
  ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.windowID = SDL_GetWindowID(win.window);
  ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  ev.key.keysym.scancode = static_cast<SDL_Scancode>(usage);
  ev.key.keysym.sym = SDL_GetKeyFromScancode(ev.key.keysym.scancode);
  ev.key.keysym.mod = alt ? KMOD_LALT : KMOD_NONE;
  return SDL_PushEvent(&ev) == 1;
}

bool SdlPushText(const char* utf8) {
  if (!win.window || !utf8) return false;
  SDL_Event ev{};
  ev.type = SDL_TEXTINPUT;
  ev.text.windowID = SDL_GetWindowID(win.window);
  std::snprintf(ev.text.text, sizeof ev.text.text, "%s", utf8);
  return SDL_PushEvent(&ev) == 1;
}

bool SdlPushMouse(int windowX, int windowY, int button, bool down) {
  if (!win.window) return false;
  // Given in pixels; the events carry points.
  int ww = 1, wh = 1, ow = 1, oh = 1;
  SDL_GetWindowSize(win.window, &ww, &wh);
  SDL_GetRendererOutputSize(win.renderer, &ow, &oh);
  const int x = ow > 0 ? windowX * ww / ow : windowX, y = oh > 0 ? windowY * wh / oh : windowY;
  SDL_Event ev{};
  if (button < 0) {
    ev.type = SDL_MOUSEMOTION;
    ev.motion.windowID = SDL_GetWindowID(win.window);
    ev.motion.x = x;
    ev.motion.y = y;
  } else {
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.windowID = SDL_GetWindowID(win.window);
    ev.button.button = static_cast<Uint8>(button == kMouseRight ? SDL_BUTTON_RIGHT
                                          : button == kMouseMiddle ? SDL_BUTTON_MIDDLE
                                                                   : SDL_BUTTON_LEFT);
    ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.button.x = x;
    ev.button.y = y;
  }
  return SDL_PushEvent(&ev) == 1;
}

bool SdlPushClose() {
  if (!win.window) return false;
  SDL_Event ev{};
  ev.type = SDL_QUIT;
  return SDL_PushEvent(&ev) == 1;
}
