// The toolkit's settings (colours, margins, shadows, buttons, bevels, flags), the colour scheme
// chosen by colour count, the optional colour file gmcolors.cfg, and the shared error word.
#pragma once
#include <cstdint>
#include <cstdio>

// ---- Shared state ----

// The error out-parameter for callers that do not look; restores also leave their outcome here.
extern int16_t err;
// Save areas may go to expanded memory; cleared at start-up when there is none.
extern uint8_t AllowEMS;
// Non-zero: CloseGraphics prints no warning about expanded-memory handles left behind.
extern int16_t NoEMSwarn;
// GM_init starts the mouse with the cursor file "Rarrow.CUR".
extern uint8_t AutoInitMouse;

// ---- Colours set by InitMenuColors ----

extern int16_t BackGnd, TitleText, HiLiteColor, PmtStringColor, ShortMsgTxtClr, ShortMsgBckClr;
extern int16_t MenuBrdColor, RectColor, MenuTxtColor, ScreenColor, TitleColor, TitleBackColor;
extern int16_t MenIconColor, MarkerColor, GapX, GapY, GapX1, GapY1, BorderWidth;
extern int16_t ButtonColor, ButtonEmptyColor, ButtonFillColor, InsideColr, TxtColor, BorderTextColr;
extern int16_t ScrollColor, CapLetterColor, MenuDisColor, ColorRulerLine, ColorMajorTicks;
extern int16_t ColorMinorTicks, ColorRulerLabel, ColorRulerMeasure, ColorTitle, ColorMenuBack;
extern int16_t ShadowColor;

// ---- Settings InitMenuColors leaves alone ----

extern int16_t ShadowX, ShadowY;
extern int16_t CheckMarkColor;
extern int16_t grayfill;  // fill handed to the greying of a hot letter on 2-colour screens
extern int16_t graydiv;   // StringWidthX / graydiv is the spacing of the hatch of greyed items
extern int16_t OuterButRad, InnerButRad;
extern int16_t MenuButSq, MenuButRd, MenuTxtBut;
extern int16_t ButExtraY;
extern uint8_t AllowDrag, NoDrag;
extern char ULicon[2], URicon[2];
extern char twospaces[3];
extern int16_t GlobalTxtGapX, GlobalTxtGapY;
extern int16_t bevsize, bevsize1, bevline, bevdarkcolor, bevlightcolor;
extern int16_t btncolor, btnbkcolor, btnbrdcolor, btntxtcolor;
extern int16_t btnbkpat, btnbkpat1, btnpat, btnbkfill;
extern char pat1[8], pat2[8];
extern int16_t bevdrag;

// ---- The colour scheme ----

// The colour file's name, looked for in the working directory.
inline constexpr const char* kColorFileName = "gmcolors.cfg";

// Sets the colours for count colours (0: the screen's), then lets gmcolors.cfg override them:
// record 1 on 16 and 256 colours, records 1 and 2 on 4, records 1 to 3 on 2 colours, each read
// over the one before. A word the file does not hold leaves its setting as it was. Last
// CurColor = CapLetterColor.
void InitMenuColors(int16_t count);
// The same with the colour file already open (or null): the scheme, the records, CurColor.
void InitMenuColorsFrom(int16_t count, std::FILE* file);
// Reads one record of 27 little-endian words into the colour settings, in the file's order.
void ReadColorFile(std::FILE* file);
// Reads one little-endian word into setting; at the end of the file the setting is kept.
void ReadColor(std::FILE* file, int16_t& setting);

// Every setting back to its value at program start (start-up and tests).
void ResetToolkitSettings();
