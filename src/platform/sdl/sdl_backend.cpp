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
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/graphics.h"
#include "platform/keymap.h"
#include "platform/sdl/x11_wait.h"
#include "platform/settings.h"
#include "platform/window_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point started = Clock::now();

struct Window {
  SDL_Window* window = nullptr;
  // With a graphics processor the picture goes through a renderer and a texture; with a software
  // rasteriser (a virtual display, a remote desktop) straight into the window's surface, so that
  // only what changed is sent to the display.
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  SDL_Texture* enlarged = nullptr;  // the sharp scale's whole-factor picture
  SDL_Surface* surface = nullptr;
  int width = 0, height = 0, colors = 16;
  int scale = 1;
  std::deque<InputEvent> pending;
  iconv_t toCp850 = reinterpret_cast<iconv_t>(-1);
  std::string error;
  std::string caption = "Avalanche network simulator";
};
Window win;

// What the window shows now, to find what a present has to change.
struct Shown {
  bool valid = false;
  std::vector<uint8_t> frame;
  uint32_t palette[16] = {};
  bool pointer = false;
  int pointerX = 0, pointerY = 0;
  uint8_t square[16][16] = {};
  SDL_Surface* surface = nullptr;  // the window surface it was drawn into
  int surfaceW = 0, surfaceH = 0;
};
Shown shown;

// The sharp scale's maps for the rectangle they were made for, and its working rows.
struct SharpMaps {
  DestRect rect{0, 0, 0, 0};
  int width = 0, height = 0;
  AxisMap across, down;
  std::vector<uint8_t> shown;
  std::vector<uint32_t> rows;
};
SharpMaps sharp;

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

int LargestScaleThatFits(int logicalW, int logicalH) {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
  // Room for the window's title bar and frame.
  const int s = std::min(usable.w / logicalW, (usable.h - 48) / logicalH);
  return std::max(s, 1);
}

int ChooseScale(int logicalW, int logicalH) {
  const char* env = SettingValue("AVALANCHE_SCALE");
  long asked = 0;
  if (env && PlainWholeNumber(env, 1, 16, asked)) return static_cast<int>(asked);
  const int fits = LargestScaleThatFits(logicalW, logicalH);
  if (env)
    SettingRefused("AVALANCHE_SCALE", env, "a whole number from 1 to 16",
                   std::to_string(fits) + ", the largest that fits the desktop");
  return fits;
}

// Whether the renderer draws with the processor: the software renderer, or OpenGL on a software
// rasteriser. Such a renderer redraws and sends the whole window at every present.
bool SoftwareRasterizer() {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(win.renderer, &info) != 0) return false;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  if (!info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
  // The renderer's context is current: ask it who draws.
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(0x1F01) : nullptr;  // GL_RENDERER
  if (!name) return false;
  const char* n = reinterpret_cast<const char*>(name);
  return std::strstr(n, "llvmpipe") || std::strstr(n, "softpipe") || std::strstr(n, "Software Rasterizer") ||
         std::strstr(n, "swrast");
}

// Gives up the renderer for the window's own surface, which shows changed rectangles alone.
// Keeps the renderer when the surface cannot be had or is not of 32-bit pixels.
void UseWindowSurface() {
  SDL_DestroyTexture(win.texture);
  SDL_DestroyRenderer(win.renderer);
  win.texture = nullptr;
  win.renderer = nullptr;
  // The surface straight to the display, not through another renderer of SDL's own.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  win.surface = SDL_GetWindowSurface(win.window);
  if (win.surface && win.surface->format->BytesPerPixel == 4) return;
  win.surface = nullptr;
  win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_ACCELERATED);
  if (!win.renderer) win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
  if (win.renderer)
    win.texture =
        SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, win.width, win.height);
}

int Open(int width, int height, int colors) {
  win.error.clear();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    win.error = SDL_GetError();
    return grNoDisplay;
  }
  // Without a window system SDL falls back on a driver that shows nothing, and the program would
  // wait for ever for keys nobody can give it.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!SdlDriverShowsWindow(driver, std::getenv("SDL_VIDEODRIVER"))) {
    win.error = "no window system answered (is DISPLAY or WAYLAND_DISPLAY set?)";
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return grNoDisplay;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  const int logicalW = width, logicalH = width * 3 / 4;
  win.scale = ChooseScale(logicalW, logicalH);
  win.window =
      SDL_CreateWindow(win.caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, logicalW * win.scale,
                       logicalH * win.scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (win.window) win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_ACCELERATED);
  if (win.window && !win.renderer) win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
  if (win.renderer)
    win.texture = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
  win.width = width;
  win.height = height;
  if (win.texture && SoftwareRasterizer()) UseWindowSurface();
  if (!win.texture && !win.surface) {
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
  shown = Shown{};
  if (win.toCp850 == reinterpret_cast<iconv_t>(-1)) win.toCp850 = iconv_open("CP850", "UTF-8");
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  return grOk;
}

void Close() {
  if (!win.window) return;
  SDL_StopTextInput();
  if (win.enlarged) SDL_DestroyTexture(win.enlarged);
  win.enlarged = nullptr;
  sharp = SharpMaps{};
  if (win.texture) SDL_DestroyTexture(win.texture);
  if (win.renderer) SDL_DestroyRenderer(win.renderer);
  SDL_DestroyWindow(win.window);
  win.texture = nullptr;
  win.renderer = nullptr;
  win.surface = nullptr;
  win.window = nullptr;
  win.pending.clear();
  shown = Shown{};
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// The size of what the picture is drawn into: the renderer's output or the window's surface.
void OutputSize(int& w, int& h) {
  w = h = 0;
  if (win.renderer) SDL_GetRendererOutputSize(win.renderer, &w, &h);
  else if (win.surface) SDL_GetWindowSize(win.window, &w, &h);
}

DestRect CurrentRect() {
  int w = 0, h = 0;
  OutputSize(w, h);
  return PictureRect(w, h, win.width, win.height, 0);
}

// A region of the screen in screen pixels, right and bottom exclusive.
struct Area {
  int x0, y0, x1, y1;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

Area Clip(Area a) {
  a.x0 = std::max(a.x0, 0);
  a.y0 = std::max(a.y0, 0);
  a.x1 = std::min(a.x1, win.width);
  a.y1 = std::min(a.y1, win.height);
  return a;
}

// The framebuffer pixels that differ from what is shown: their bounding box.
Area ChangedArea(const uint8_t* frame) {
  const size_t w = static_cast<size_t>(win.width);
  Area a{win.width, win.height, 0, 0};
  for (int y = 0; y < win.height; ++y) {
    const uint8_t* now = frame + y * w;
    const uint8_t* was = shown.frame.data() + y * w;
    if (std::memcmp(now, was, w) == 0) continue;
    int l = 0, r = win.width - 1;
    while (now[l] == was[l]) ++l;
    while (now[r] == was[r]) --r;
    a.x0 = std::min(a.x0, l);
    a.x1 = std::max(a.x1, r + 1);
    a.y0 = std::min(a.y0, y);
    a.y1 = y + 1;
  }
  return a;
}

// The shown index at (x, y): the pointer's square over the framebuffer.
struct Composer {
  const uint8_t* frame;
  bool pointer;
  int px, py;
  const uint8_t (*square)[16];
  uint8_t At(int x, int y) const {
    const int c = x - px, r = y - py;
    if (pointer && c >= 0 && c < 16 && r >= 0 && r < 16) return square[r][c];
    return frame[static_cast<size_t>(y) * win.width + x];
  }
};

// Converts an area into the texture, one texel per screen pixel.
void PaintTexture(const Composer& in, const Area& a, const uint32_t palette[16]) {
  const SDL_Rect rect{a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0};
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(win.texture, &rect, &pixels, &pitch) != 0) return;
  for (int y = a.y0; y < a.y1; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y - a.y0) * pitch);
    for (int x = a.x0; x < a.x1; ++x) row[x - a.x0] = palette[in.At(x, y) & 15] | 0xFF000000u;
  }
  SDL_UnlockTexture(win.texture);
}

// The sharp scale into the window surface: the window rows that show the area's screen rows, made
// from the shown picture (pointer included) by the placement's scaler.
void PaintSharp(const Area& a, const uint32_t mapped[16], const DestRect& r, SDL_Rect& out) {
  SharpMaps& m = sharp;
  if (m.rect.x != r.x || m.rect.y != r.y || m.rect.w != r.w || m.rect.h != r.h || m.width != win.width ||
      m.height != win.height) {
    MapAxis(win.width, r.w, true, m.across);
    MapAxis(win.height, r.h, true, m.down);
    m.rect = r;
    m.width = win.width;
    m.height = win.height;
  }
  m.shown.resize(static_cast<size_t>(win.width) * win.height);
  ComposeFrame(m.shown.data());
  int y0 = 0, y1 = 0;
  WindowRowsOf(m.down, a.y0, a.y1 - 1, y0, y1);
  if (y1 <= y0) return;
  m.rows.resize(static_cast<size_t>(r.w) * (y1 - y0));
  ScalePicture(m.shown.data(), win.width, win.height, mapped, m.across, m.down, y0, y1, m.rows.data());
  SDL_Surface* s = win.surface;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
  for (int y = y0; y < y1; ++y) {
    uint8_t* row =
        static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(r.y + y) * s->pitch + static_cast<size_t>(r.x) * 4;
    std::memcpy(row, m.rows.data() + static_cast<size_t>(y - y0) * r.w, static_cast<size_t>(r.w) * 4);
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  out = SDL_Rect{r.x, r.y + y0, r.w, y1 - y0};
}

// Converts an area into the window surface, scaled into the picture's rectangle there (each
// window pixel shows the screen pixel its position maps back to, as the renderer's copy does);
// the window rectangle it covered goes to out.
void PaintSurface(const Composer& in, const Area& a, const uint32_t mapped[16], const DestRect& r, SDL_Rect& out) {
  out = SDL_Rect{0, 0, 0, 0};
  if (r.w <= 0 || r.h <= 0) return;
  if (SharpScaled(r, win.width, win.height)) {
    PaintSharp(a, mapped, r, out);
    return;
  }
  // The first window column (row) showing screen column (row) s.
  const auto firstX = [&](int sx) {
    return r.x + static_cast<int>((static_cast<long long>(sx) * r.w + win.width - 1) / win.width);
  };
  const auto firstY = [&](int sy) {
    return r.y + static_cast<int>((static_cast<long long>(sy) * r.h + win.height - 1) / win.height);
  };
  const int wx0 = firstX(a.x0), wx1 = firstX(a.x1), wy0 = firstY(a.y0), wy1 = firstY(a.y1);
  if (wx0 >= wx1 || wy0 >= wy1) return;
  SDL_Surface* s = win.surface;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
  std::vector<int> column(static_cast<size_t>(wx1 - wx0));
  for (int wx = wx0; wx < wx1; ++wx)
    column[static_cast<size_t>(wx - wx0)] = static_cast<int>(static_cast<long long>(wx - r.x) * win.width / r.w);
  for (int wy = wy0; wy < wy1; ++wy) {
    const int sy = static_cast<int>(static_cast<long long>(wy - r.y) * win.height / r.h);
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(wy) * s->pitch);
    for (int wx = wx0; wx < wx1; ++wx) row[wx] = mapped[in.At(column[static_cast<size_t>(wx - wx0)], sy) & 15];
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  out = SDL_Rect{wx0, wy0, wx1 - wx0, wy1 - wy0};
}

// Brings the texture or the window surface up to date with the framebuffer and the pointer,
// converting only what changed since the last time; rects receives the window rectangles that
// changed (surface only), full whether the whole window must be shown again.
void Render(std::vector<SDL_Rect>* rects = nullptr, bool* full = nullptr) {
  const uint8_t* frame = screenpixels();
  if (!frame) return;
  uint32_t palette[16];
  screenpalette(palette);
  Composer in{frame, false, 0, 0, nullptr};
  uint8_t square[16][16];
  int x0 = 0, y0 = 0;
  in.pointer = ComposePointer(square, x0, y0);
  in.px = x0;
  in.py = y0;
  in.square = square;

  bool all = !shown.valid || std::memcmp(palette, shown.palette, sizeof palette) != 0;
  if (win.surface) {
    // A resized window has a new surface, with nothing in it yet.
    win.surface = SDL_GetWindowSurface(win.window);
    if (!win.surface) return;
    if (win.surface != shown.surface || win.surface->w != shown.surfaceW || win.surface->h != shown.surfaceH)
      all = true;
  }
  std::vector<Area> areas;
  if (all) {
    areas.push_back(Area{0, 0, win.width, win.height});
  } else {
    const Area changed = ChangedArea(frame);
    if (!changed.Empty()) areas.push_back(changed);
    const bool moved = in.pointer != shown.pointer || (in.pointer && (x0 != shown.pointerX || y0 != shown.pointerY));
    const bool redrawn = in.pointer && std::memcmp(square, shown.square, sizeof square) != 0;
    if (shown.pointer && (moved || redrawn)) {
      areas.push_back(Clip(Area{shown.pointerX, shown.pointerY, shown.pointerX + 16, shown.pointerY + 16}));
    }
    if (in.pointer && (moved || redrawn)) areas.push_back(Clip(Area{x0, y0, x0 + 16, y0 + 16}));
  }
  if (win.surface) {
    uint32_t mapped[16];
    for (int i = 0; i < 16; ++i)
      mapped[i] = SDL_MapRGB(win.surface->format, static_cast<Uint8>(palette[i] >> 16),
                             static_cast<Uint8>(palette[i] >> 8), static_cast<Uint8>(palette[i]));
    if (all) SDL_FillRect(win.surface, nullptr, SDL_MapRGB(win.surface->format, 0, 0, 0));
    const DestRect r = CurrentRect();
    for (const Area& a : areas) {
      if (a.Empty()) continue;
      SDL_Rect out;
      PaintSurface(in, a, mapped, r, out);
      if (rects && out.w > 0) rects->push_back(out);
    }
  } else {
    for (const Area& a : areas)
      if (!a.Empty()) PaintTexture(in, a, palette);
  }
  if (full) *full = all;

  shown.valid = true;
  const size_t size = static_cast<size_t>(win.width) * win.height;
  if (shown.frame.size() != size) shown.frame.resize(size);
  std::memcpy(shown.frame.data(), frame, size);
  std::memcpy(shown.palette, palette, sizeof palette);
  shown.pointer = in.pointer;
  shown.pointerX = x0;
  shown.pointerY = y0;
  std::memcpy(shown.square, square, sizeof square);
  shown.surface = win.surface;
  shown.surfaceW = win.surface ? win.surface->w : 0;
  shown.surfaceH = win.surface ? win.surface->h : 0;
}

// Shows the picture: the renderer copies the whole texture; the surface sends only what changed.
// Through the graphics processor: the picture in its place on the renderer's target, on black.
// Sharp-scaled: first by the next whole factor with nearest neighbour into a texture of that
// size, then from there smoothly into the rectangle.
void RenderPicture() {
  Render();
  const DestRect r = CurrentRect();
  const SDL_Rect dst{r.x, r.y, r.w, r.h};
  SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
  SDL_RenderClear(win.renderer);
  if (SharpScaled(r, win.width, win.height) && SDL_RenderTargetSupported(win.renderer)) {
    const int w = win.width * ((r.w + win.width - 1) / win.width),
              h = win.height * ((r.h + win.height - 1) / win.height);
    int tw = 0, th = 0;
    if (win.enlarged) SDL_QueryTexture(win.enlarged, nullptr, nullptr, &tw, &th);
    if (!win.enlarged || tw != w || th != h) {
      if (win.enlarged) SDL_DestroyTexture(win.enlarged);
      win.enlarged = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
      if (win.enlarged) SDL_SetTextureScaleMode(win.enlarged, SDL_ScaleModeLinear);
    }
    if (win.enlarged && SDL_SetRenderTarget(win.renderer, win.enlarged) == 0) {
      SDL_RenderCopy(win.renderer, win.texture, nullptr, nullptr);
      SDL_SetRenderTarget(win.renderer, nullptr);
      SDL_RenderCopy(win.renderer, win.enlarged, nullptr, &dst);
      return;
    }
  }
  SDL_RenderCopy(win.renderer, win.texture, nullptr, &dst);
}

void PresentWindow(bool exposed) {
  if (!win.window) return;
  if (win.surface) {
    std::vector<SDL_Rect> rects;
    bool full = false;
    Render(&rects, &full);
    if (!win.surface) return;
    if (full || exposed) SDL_UpdateWindowSurface(win.window);
    else if (!rects.empty()) SDL_UpdateWindowSurfaceRects(win.window, rects.data(), static_cast<int>(rects.size()));
    return;
  }
  RenderPicture();
  SDL_RenderPresent(win.renderer);
}

void Present() { PresentWindow(false); }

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
  OutputSize(ow, oh);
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
        case SDL_WINDOWEVENT_SIZE_CHANGED: PresentWindow(true); return false;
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
      e.kind = down ? InputKind::KeyPress : InputKind::KeyRelease;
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

uint64_t Millis();

// The window system is asked for its events at most once a millisecond: a wait and the polls
// after it would otherwise ask again and again within microseconds, each time in system calls.
uint64_t pumpedAt = 0;
bool pumped = false;

void Pumped() {
  pumpedAt = Millis();
  pumped = true;
}

bool Poll(InputEvent& event) {
  if (!win.window) return false;
  if (!pumped || Millis() != pumpedAt) {
    SDL_PumpEvents();
    Pumped();
  }
  SDL_Event ev;
  while (win.pending.empty() && SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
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
  // It asks the window system itself, last thing before it returns.
  if (!WaitOnX(win.window, ms)) SDL_WaitEventTimeout(nullptr, ms);
  Pumped();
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

void Caption(const char* text) {
  win.caption = text;
  if (win.window) SDL_SetWindowTitle(win.window, win.caption.c_str());
}

const BackendOps kOps = {"sdl",        Open,  Close, Present,   Poll,    Wait,   Millis,
                         StartSeconds, Sleep, Tone,  LastError, Caption, nullptr};

}  // namespace

void UseSdlBackend() { InstallBackend(&kOps); }

bool SdlDriverShowsWindow(const char* driver, const char* asked) {
  if (!driver) return false;
  if (SDL_strcasecmp(driver, "offscreen") != 0 && SDL_strcasecmp(driver, "dummy") != 0) return true;
  // Asked for by name, alone or in a list of names.
  const std::string list = asked ? asked : "";
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(',', start), list.size());
    if (SDL_strcasecmp(list.substr(start, end - start).c_str(), driver) == 0) return true;
    start = end + 1;
  }
  return false;
}
void UseWindowBackend() { UseSdlBackend(); }
void WindowNote(const char*, const char*) {}

bool SdlResizeWindow(int width, int height) {
  if (!win.window) return false;
  SDL_SetWindowSize(win.window, width, height);
  SDL_PumpEvents();
  PresentWindow(true);
  return true;
}

bool SdlReadWindow(std::vector<uint32_t>& pixels, int& width, int& height) {
  if (!win.window) return false;
  if (win.surface) {
    PresentWindow(false);
    SDL_Surface* s = win.surface;
    if (!s) return false;
    width = s->w;
    height = s->h;
    pixels.assign(static_cast<size_t>(width) * height, 0);
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
    for (int y = 0; y < height; ++y) {
      const uint32_t* row =
          reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch);
      for (int x = 0; x < width; ++x) {
        Uint8 r, g, b;
        SDL_GetRGB(row[x], s->format, &r, &g, &b);
        pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
      }
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    return true;
  }
  RenderPicture();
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
  OutputSize(ow, oh);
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
    ev.button.button = static_cast<Uint8>(button == kMouseRight    ? SDL_BUTTON_RIGHT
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
