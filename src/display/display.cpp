// The layer views, the grey-scale legend, the captions and the status panel of the main screen.
#include "display/display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "network/state.h"
#include "platform/graphics.h"
#include "toolkit/ismouse.h"

// Draws the main screen straight from the network's global state with the graphics library's
// calls. clearDisplay must run first: it paints the work area and computes displayLeft, statusTop
// and statusMid, which the legend, the captions and the status panel place themselves by. showAll
// then fills in the views and captions, while showStatus repaints the lower panels by itself. The
// drawing functions do nothing while graphics is off, and they hide the mouse cursor as they draw
// so that it is not painted over; writeLine leaves both to its caller.
int16_t screenLeft = 0, screenTop = 20, screenRight = 639, screenBottom = 479;
int16_t displayLeft = 0, statusTop = 0, statusMid = 0;

namespace {

// Twenty fill patterns from empty to solid; pattern k stands for activities k * 0.05 up to
// (k + 1) * 0.05.
const char grayPatterns[20][8] = {
    {'\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00'},
    {'\x00', '\x00', '\x10', '\x00', '\x00', '\x44', '\x00', '\x00'},
    {'\x00', '\x42', '\x00', '\x10', '\x08', '\x00', '\x42', '\x00'},
    {'\x40', '\x10', '\x04', '\x20', '\x08', '\x02', '\x10', '\x40'},
    {'\x92', '\x00', '\x24', '\x00', '\x92', '\x00', '\x24', '\x00'},
    {'\x44', '\x11', '\x44', '\x11', '\x44', '\x11', '\x44', '\x11'},
    {'\x24', '\x92', '\x24', '\x92', '\x24', '\x92', '\x24', '\x92'},
    {'\x92', '\x49', '\x24', '\x92', '\x49', '\x24', '\x92', '\x49'},
    {'\x49', '\x92', '\x49', '\x92', '\x49', '\x92', '\x49', '\x92'},
    {'\x49', '\xAA', '\x92', '\x55', '\x49', '\xAA', '\x92', '\x55'},
    {'\xAA', '\x55', '\xAA', '\x55', '\xAA', '\x55', '\xAA', '\x55'},
    {'\xB6', '\x55', '\x6D', '\xAA', '\xB6', '\x55', '\x6D', '\xAA'},
    {'\xB6', '\x6D', '\xB6', '\x6D', '\xB6', '\x6D', '\xB6', '\x6D'},
    {'\x6D', '\xB6', '\xDB', '\x6D', '\xB6', '\xDB', '\x6D', '\xB6'},
    {'\xDB', '\x6D', '\xDB', '\x6D', '\xDB', '\x6D', '\xDB', '\x6D'},
    {'\xBB', '\xEE', '\xBB', '\xEE', '\xBB', '\xEE', '\xBB', '\xEE'},
    {'\x6D', '\xFF', '\xDB', '\xFF', '\x6D', '\xFF', '\xDB', '\xFF'},
    {'\xFF', '\xBD', '\xFF', '\xEF', '\xF7', '\xFF', '\xBD', '\xFF'},
    {'\xFF', '\xBD', '\xFF', '\xEF', '\xF7', '\xFF', '\xBD', '\xFF'},
    {'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'},
};

// The pattern for a magnitude already in 0..0.99. A NaN (which a run or a data file can produce)
// compares false everywhere, so it is caught here and shown as pattern 0, like an inactive unit.
int GrayIndex(float v) {
  // For example, 0.37 gives 7.4 and so pattern 7, while 0.99 gives 19.8 and pattern 19. The upper
  // bound keeps the index inside the table even if the legend's running sum rounds up.
  const double k = v * 20.0;
  if (!(k >= 0.0)) return 0;
  return std::min(static_cast<int>(k), 19);
}

// What showActivity needs to draw one view: the grid size, the values stored column after column,
// and the centre x of the first column.
struct View {
  int16_t columns, rows;
  const float* values;
  int x0;
};

// An unknown type returns false and leaves view unset, so the caller must test the result before
// using it. Types 3 and 4 share one grid size, because the external pattern is laid out like the
// output layer.
bool ViewOf(int16_t type, View& view) {
  switch (type) {
    case 1: view = {x_in, y_in, activity1, 85}; return true;
    case 2: view = {x_mid, y_mid, activity2, 225}; return true;
    case 3: view = {x_out, y_out, activity3, 365}; return true;
    case 4: view = {x_out, y_out, extPattern, 505}; return true;
    default: return false;
  }
}

// The light grey behind the views and the panel. A two-colour screen shows every colour but 0 as
// its one ink, so there the background is 0, to keep the blue outlines and texts readable.
int Background() { return getmaxcolor() < 15 ? 0 : 7; }

}  // namespace

void clearDisplay() {
  if (!graphicsactive()) return;
  HideCursor();
  setwritemode(COPY_PUT);
  setbkcolor(7);
  displayLeft = screenLeft;
  // Integer arithmetic: on a 640 by 480 screen, 479 * 2 / 3 is 319 and 639 / 2 is also 319.
  // showStatus repeats the first formula, so the two must change together.
  statusTop = static_cast<int16_t>(getmaxy() * 2 / 3);
  statusMid = static_cast<int16_t>(getmaxx() / 2);
  setcolor(1);
  setfillstyle(SOLID_FILL, Background());
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  bar(screenLeft, screenTop, screenRight, screenBottom);
  bar3d(screenLeft, statusTop, statusMid, screenBottom, 0, 0);
  bar3d(statusMid, statusTop, screenRight, screenBottom, 0, 0);
  ShowCursor();
  // Called after ShowCursor because the legend hides and shows the cursor itself, and after
  // displayLeft is set because it starts its background there.
  showGrayScale();
}

void showGrayScale() {
  if (!graphicsactive()) return;
  HideCursor();
  setwritemode(COPY_PUT);
  setcolor(1);
  setfillstyle(SOLID_FILL, Background());
  settextjustify(LEFT_TEXT, BOTTOM_TEXT);
  bar(displayLeft, 20, 85, 300);
  float v = 0.0f;
  // With screenTop at 20 the first box starts at 30. Each box is 12 pixels high and the next
  // begins on its lower edge.
  int y = screenTop + 10;
  char label[80];
  while (v < 1.0f) {
    const int k = GrayIndex(v);
    setfillpattern(grayPatterns[k], 5);
    bar3d(2, y, 27, y + 12, 0, 0);
    std::snprintf(label, sizeof label, "%.2g", static_cast<double>(v));
    outtextxy(32, y + 10, label);
    y += 12;
    v = v + 0.05f;
  }
  // Replaces the user pattern left by the last box, since the fill setting stays in force for
  // later drawing calls.
  setfillstyle(SOLID_FILL, 5);
  ShowCursor();
}

// Draws one ellipse per unit. Each column moves 12 pixels right and 4 up, each row 18 down, so the
// grid looks slanted: in view 1, column 2 and row 3 lie at x = 85 + 24 = 109 and y = 90 + 54 - 8 =
// 136.
void showActivity(int16_t type) {
  View view;
  if (!graphicsactive() || !ViewOf(type, view)) return;
  HideCursor();
  setwritemode(COPY_PUT);
  setcolor(1);
  rectangle(screenLeft, screenTop, screenRight, screenBottom);
  setcolor(5);
  // The arrays hold at most 10 by 10 units; sizes outside that are never read past them.
  const int columns = std::clamp<int>(view.columns, 0, kMaxGridSide);
  const int rows = std::clamp<int>(view.rows, 0, kMaxGridSide);
  for (int i = 0; view.values && i < columns; ++i) {
    for (int j = 0; j < rows; ++j) {
      // Rows run fastest in memory: with 8 rows, column 2 and row 3 are element 2 * 8 + 3 = 19.
      float v = view.values[i * rows + j];
      int fill = 5;
      // A negative value is drawn by its magnitude in colour 10 instead of 5, so sign and strength
      // both show.
      if (v < 0) {
        v = -v;
        fill = 10;
      }
      // Anything from 1 upward shares the solid pattern. A NaN fails this test and the one above,
      // and is left to GrayIndex.
      if (v >= 1) v = 0.99f;
      setfillpattern(grayPatterns[GrayIndex(v)], fill);
      fillellipse(view.x0 + 12 * i, 90 + 18 * j - 4 * i, 6, 9);
    }
  }
  setfillstyle(SOLID_FILL, 1);
  ShowCursor();
}

bool ViewCellAt(int16_t x, int16_t y, int16_t& type, int16_t& index) {
  // Each cell is the ellipse showActivity fills: centre (x0 + 12 i, 90 + 18 j - 4 i), radii 6 and
  // 9, so that (dx / 6)^2 + (dy / 9)^2 <= 1 inside; the nearest centre within 1.2 of that wins.
  long best = 0;
  bool found = false;
  for (int16_t t = 1; t <= 4; ++t) {
    View view;
    if (!ViewOf(t, view)) continue;
    const int columns = std::clamp<int>(view.columns, 0, kMaxGridSide);
    const int rows = std::clamp<int>(view.rows, 0, kMaxGridSide);
    for (int i = 0; i < columns; ++i) {
      for (int j = 0; j < rows; ++j) {
        const long dx = x - (view.x0 + 12 * i), dy = y - (90 + 18 * j - 4 * i);
        const long d = 81 * dx * dx + 36 * dy * dy;  // 2916 on the ellipse's edge
        if (d <= 2916 * 144 / 100 && (!found || d < best)) {
          found = true;
          best = d;
          type = t;
          index = static_cast<int16_t>(i * rows + j);
        }
      }
    }
  }
  return found;
}

void doLabels() {
  if (!graphicsactive()) return;
  HideCursor();
  setwritemode(COPY_PUT);
  setcolor(1);
  setfillstyle(SOLID_FILL, 1);
  settextjustify(LEFT_TEXT, BOTTOM_TEXT);
  // Sits just above the status panel, so statusTop must be set already. The x positions below
  // repeat those in ViewOf and must move with them.
  const int y = statusTop - 10;
  outtextxy(85, y, "Input Stimulus");
  outtextxy(225, y, "Avalanche Layer");
  outtextxy(365, y, "Output Layer");
  outtextxy(505, y, "External Pattern");
  ShowCursor();
}

// The clearing comes first because it paints over the whole work area. The panel's text is not
// written here; showStatus does that.
void showAll() {
  clearDisplay();
  showGrayScale();
  showActivity(1);
  showActivity(2);
  showActivity(3);
  showActivity(4);
  doLabels();
}

// Moves y down by one and a quarter text heights, so successive calls stack lines: a height of 8
// takes y from 334 to 344. The clamp keeps the conversion back to 16 bits in range.
void writeLine(const char* text, int16_t x, int16_t& y) {
  outtextxy(x, y, text);
  const double next = y + textheight(text) * 1.25;
  y = static_cast<int16_t>(std::clamp(next, -32768.0, 32767.0));
}

namespace {

// Whole percent, truncated toward zero; a level no int can hold (NaN, huge) shows its nearest.
long Percent(float level) {
  const double p = level * 100.0;
  // A NaN would pass through the clamp unchanged, and converting it to an integer is undefined.
  if (std::isnan(p)) return 0;
  return static_cast<long>(std::clamp(p, -2147483648.0, 2147483647.0));
}

}  // namespace

void showStatus() {
  if (!graphicsactive()) return;
  HideCursor();
  setwritemode(COPY_PUT);
  settextjustify(LEFT_TEXT, BOTTOM_TEXT);
  int16_t x = static_cast<int16_t>(displayLeft + 5);
  // On a 480-line screen this is 319 + 15 = 334, so the bars below start at y - 15 = 319, the same
  // edge clearDisplay used.
  int16_t y = static_cast<int16_t>(getmaxy() * 2 / 3 + 15);
  setfillstyle(SOLID_FILL, Background());
  setcolor(1);
  bar3d(screenLeft, y - 15, statusMid, screenBottom, 0, 0);
  bar3d(statusMid, y - 15, screenRight, screenBottom, 0, 0);

  char line[80];
  writeLine("*** AVALANCHE NETWORK ***", x, y);
  std::snprintf(line, sizeof line, "Network Size: (%d,%d) (%d,%d) (%d,%d)", x_in, y_in, x_mid, y_mid, x_out, y_out);
  writeLine(line, x, y);
  if (noiseOn) {
    std::snprintf(line, sizeof line, "Noise is currently ON at %ld%%.", Percent(noiseLevel));
    writeLine(line, x, y);
  } else {
    writeLine("Noise is currently OFF.", x, y);
  }
  writeLine(trainOn ? "Training is currently ON" : "Training is currently OFF", x, y);
  // The space draws nothing but still advances y, which leaves an empty line.
  writeLine(" ", x, y);
  std::snprintf(line, sizeof line, "       Current clock time: %ld", static_cast<long>(clockTime));
  writeLine(line, x, y);
  std::snprintf(line, sizeof line, "Number of training cycles: %ld", static_cast<long>(numCycles));
  writeLine(line, x, y);
  std::snprintf(line, sizeof line, "    Avalache-layer winner: %d", winner);
  writeLine(line, x, y);

  // Restarts at the top of the right-hand panel. The lambda below captures x and y by reference,
  // so each block of parameters continues where the previous one ended.
  x = static_cast<int16_t>(getmaxx() / 2 + 5);
  y = 335;
  // A layer's four parameters on two lines.
  const auto parameters = [&](const char* title, float activity, float threshold, float forgetting, float gain) {
    writeLine(title, x, y);
    std::snprintf(line, sizeof line, "Activation: %.2g  Threshold: %.2g", static_cast<double>(activity),
                  static_cast<double>(threshold));
    writeLine(line, x, y);
    std::snprintf(line, sizeof line, "Forgetting: %.2g  Learning: %.2g", static_cast<double>(forgetting),
                  static_cast<double>(gain));
    writeLine(line, x, y);
  };
  parameters("AVALANCHE LAYER PARAMETERS", Activity, Threshold, Forgetting, Gain);
  writeLine(" ", x, y);
  parameters("OUTPUT LAYER PARAMETERS", Activity2, Threshold2, Forgetting2, Gain2);
  ShowCursor();
}
