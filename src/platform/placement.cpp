// The picture's place in a window and its scaling there, shared by the window and page backends.
#include "platform/placement.h"

#include <algorithm>
#include <cstring>

DestRect PictureRect(int winW, int winH, int modeW, int modeH, int scale) {
  (void)modeH;  // every mode is shown at 4:3 of its width
  const int logicalW = modeW, logicalH = modeW * 3 / 4;
  if (winW <= 0 || winH <= 0 || logicalW <= 0 || logicalH <= 0) return {0, 0, 0, 0};
  int s = std::min(winW / logicalW, winH / logicalH);
  if (scale > 0) s = std::min(s, scale);
  // Whole pixels are the crispest; but a factor of 1 where 1.6 would fit wastes the screen, so
  // below 2 (unless a scale was asked for) the picture takes all the room it has.
  const bool whole = scale > 0 ? s >= 1 : s >= 2;
  int w, h;
  if (whole) {
    w = logicalW * s;
    h = logicalH * s;
  } else if (static_cast<long long>(winW) * logicalH <= static_cast<long long>(winH) * logicalW) {
    w = winW;
    h = static_cast<int>(static_cast<long long>(winW) * logicalH / logicalW);
  } else {
    h = winH;
    w = static_cast<int>(static_cast<long long>(winH) * logicalW / logicalH);
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  return {(winW - w) / 2, (winH - h) / 2, w, h};
}

bool SharpScaled(const DestRect& r, int modeW, int modeH) {
  (void)modeH;
  if (r.w <= 0 || r.h <= 0 || modeW <= 0) return false;
  return r.w % modeW != 0 || r.h != modeW * 3 / 4 * (r.w / modeW);
}

void WindowToScreen(const DestRect& r, int modeW, int modeH, int wx, int wy, int& sx, int& sy) {
  const long long x = r.w > 0 ? (static_cast<long long>(wx) - r.x) * modeW / r.w : 0;
  const long long y = r.h > 0 ? (static_cast<long long>(wy) - r.y) * modeH / r.h : 0;
  // Left of or above the picture the division rounds toward zero, so clamping covers it too.
  sx = static_cast<int>(std::clamp<long long>(wx < r.x ? -1 : x, 0, modeW - 1));
  sy = static_cast<int>(std::clamp<long long>(wy < r.y ? -1 : y, 0, modeH - 1));
}

namespace {
// The most screen pixels one window pixel mixes; a window so small that it would mix more (a
// seventh of the screen's size) shows the nearest pixel instead.
constexpr int kMaxTaps = 8;
}  // namespace

void MapAxis(int n, int m, bool sharp, AxisMap& map) {
  map.first.assign(static_cast<size_t>(std::max(m, 0)), 0);
  map.count.assign(map.first.size(), 1);
  map.at.assign(map.first.size(), 0);
  map.weight.clear();
  if (n <= 0 || m <= 0) return;
  const long long S = n, D = m;
  if (S > (kMaxTaps - 2) * D) sharp = false;
  for (long long d = 0; d < D; ++d) {
    const size_t i = static_cast<size_t>(d);
    map.at[i] = static_cast<int>(map.weight.size());
    if (!sharp) {
      map.first[i] = static_cast<int>(d * S / D);
      map.weight.push_back(256);
      continue;
    }
    // In units of 1 / D of a screen pixel (so 1 / S of a window pixel): the window pixel covers
    // [d S, (d + 1) S), screen pixel k covers [k D, (k + 1) D). Each weight is the share of the
    // covered stretch up to its pixel, less the share up to the one before, so they add up to 256.
    const long long lo = d * S, hi = (d + 1) * S;
    long long k = lo / D;
    const long long last = (hi - 1) / D;
    long long covered = 0, given = 0;
    int first = -1, count = 0;
    for (; k <= last; ++k) {
      covered += std::min(hi, (k + 1) * D) - std::max(lo, k * D);
      const long long upTo = covered * 256 / S;
      const long long w = upTo - given;
      given = upTo;
      // (A sliver at the start stays, with no weight, so that the first pixel is always the one
      // the mouse maps the window pixel to.)
      if (first < 0) first = static_cast<int>(k);
      map.weight.push_back(static_cast<uint16_t>(w));
      ++count;
    }
    while (count > 1 && map.weight.back() == 0) {  // a sliver at the end goes
      map.weight.pop_back();
      --count;
    }
    map.first[i] = first;
    map.count[i] = static_cast<uint8_t>(count);
  }
}

namespace {

// Two channels at a time: red and blue in one word, green and alpha in the other, each channel
// at most 255 x 256 + 128, so none carries into the next.
inline uint32_t Mix(const uint32_t* const* rows, const uint16_t* w, int n, int d) {
  uint32_t rb = 0x00800080u, ga = 0x00800080u;
  for (int k = 0; k < n; ++k) {
    const uint32_t c = rows[k][d];
    rb += (c & 0x00FF00FFu) * w[k];
    ga += (c >> 8 & 0x00FF00FFu) * w[k];
  }
  return (rb >> 8 & 0x00FF00FFu) | (ga & 0xFF00FF00u);
}

// The screen rows scaled across, the few last asked for kept: a window row mixes at most a few
// neighbouring screen rows, and the next window row mostly the same ones.
struct RowCache {
  static constexpr int kSlots = kMaxTaps;
  std::vector<uint32_t> rows[kSlots];
  int screenRow[kSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int next = 0;
};

const uint32_t* ScaledRow(RowCache& cache, const uint8_t* screen, int w, int sy, const uint32_t colours[16],
                          const AxisMap& xs) {
  for (int s = 0; s < RowCache::kSlots; ++s)
    if (cache.screenRow[s] == sy) return cache.rows[s].data();
  const int slot = cache.next;
  cache.next = (cache.next + 1) % RowCache::kSlots;
  std::vector<uint32_t>& row = cache.rows[slot];
  const size_t m = xs.first.size();
  row.resize(m);
  cache.screenRow[slot] = sy;
  const uint8_t* src = screen + static_cast<size_t>(sy) * w;
  for (size_t d = 0; d < m; ++d) {
    const int n = xs.count[d];
    const int first = xs.first[d];
    if (n == 1) {
      row[d] = colours[src[first] & 15];
      continue;
    }
    uint32_t c[kMaxTaps];
    const uint32_t* taps[kMaxTaps];
    const int used = std::min(n, kMaxTaps);
    for (int k = 0; k < used; ++k) {
      c[k] = colours[src[first + k] & 15];
      taps[k] = &c[k];
    }
    row[d] = Mix(taps, &xs.weight[static_cast<size_t>(xs.at[d])], used, 0);
  }
  return row.data();
}

}  // namespace

void ScalePicture(const uint8_t* screen, int w, int h, const uint32_t colours[16], const AxisMap& xs, const AxisMap& ys,
                  int y0, int y1, uint32_t* out) {
  (void)h;
  RowCache cache;
  const size_t m = xs.first.size();
  for (int y = y0; y < y1; ++y) {
    uint32_t* dst = out + static_cast<size_t>(y - y0) * m;
    const size_t yi = static_cast<size_t>(y);
    const int n = ys.count[yi];
    if (n == 1) {
      std::memcpy(dst, ScaledRow(cache, screen, w, ys.first[yi], colours, xs), m * sizeof *dst);
      continue;
    }
    const uint32_t* rows[kMaxTaps];
    const int used = std::min(n, kMaxTaps);
    for (int k = 0; k < used; ++k) rows[k] = ScaledRow(cache, screen, w, ys.first[yi] + k, colours, xs);
    const uint16_t* wt = &ys.weight[static_cast<size_t>(ys.at[yi])];
    for (size_t d = 0; d < m; ++d) dst[d] = Mix(rows, wt, used, static_cast<int>(d));
  }
}

void WindowRowsOf(const AxisMap& ys, int top, int bottom, int& y0, int& y1) {
  const int m = static_cast<int>(ys.first.size());
  y0 = 0;
  while (y0 < m && ys.first[static_cast<size_t>(y0)] + ys.count[static_cast<size_t>(y0)] - 1 < top) ++y0;
  y1 = y0;
  while (y1 < m && ys.first[static_cast<size_t>(y1)] <= bottom) ++y1;
}
