// The file chooser: the ordinary files matching a file pattern, sorted, in a check list with a
// command panel, and the options box for the file pattern, the directory and the sort.
#pragma once
#include <cstdint>

#include "toolkit/bgisetr.h"
#include "toolkit/ismenu.h"
#include "toolkit/istrec.h"

// Lets the user tick one file matching spec: status 0 and name (80 characters) the file's name,
// or status -1 and name empty when nothing matches (no message) or none was ticked.
void ChooseFile(const char* prompt, const char* spec, char* name, int16_t& status);
// The general dialog at (x, y). spec and path (64 characters each) may be rewritten by the
// options box. chosen = the check list's last result (-1 when nothing matches); ticks = names
// ticked (0 when cancelled). The list stays filled for the caller.
void FileChooser(const char* prompt, const char* subtitle, int16_t x, int16_t y, char* spec, char* path,
                 const char* pattern, uint8_t multi, uint8_t enSpec, uint8_t enPath, uint8_t enSort,
                 uint8_t withOptions, TextList& list, int16_t& chosen, int16_t& ticks);
// The command panel under the list box.
void DrawButtonM(const Rect& listRect, MenuRec& buttons, uint8_t multi, uint8_t withOptions, uint8_t save);
// The options box: sets spec, path, filter (80 characters each), the sort mode and direction,
// listChoice, and relist when a new listing is wanted.
void GetOptions(int16_t x, int16_t y, uint8_t enSpec, uint8_t enPath, uint8_t enList, uint8_t enSort,
                uint8_t& ascending, char* spec, char* path, char* filter, int16_t& sortMode, int16_t& listChoice,
                uint8_t& relist);
// A two-line notice (the message and "stand by") with a save area.
void StandBy(const char* message);
// Sort the list in place by name or by date and time, under a notice.
void SortTrec(TextList& list, uint8_t ascending);
void TimeSortTrec(TextList& list, uint8_t ascending);
// 1 when at least one ordinary file matches spec.
uint8_t IsValidName(const char* spec);
// The matching names, in lower case, in the order the search returns them; status -1 when none.
void FileListToT(const char* spec, TextList& list, int16_t& status);
// Ticks the names the pattern matches position by position ('?' any character).
void TagList(const char* pattern, TextList& list);
// The name of the file that entry i stands for, as the directory holds it (the shown name is in
// lower case and may be shortened); for an entry FileListToT did not make, its text. The names
// follow their entries through the sorts.
const char* ListedFileName(const TextList& list, int16_t i);
// The DOS date and time words entry i's file had when it was listed: 1, or 0 for an entry
// FileListToT did not make.
uint8_t ListedFileStamp(const TextList& list, int16_t i, uint16_t& date, uint16_t& time);
// Forgets the real names and stamps of the list's entries (before its texts are released).
void ForgetListedFiles(const TextList& list);
// Longest a joined file pattern (directory prefix and file pattern) may be.
inline constexpr int kSpecChars = 63;
