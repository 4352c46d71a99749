// The command loop and the commands of the four pull-downs.
#include "app/dispatch.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/explainpanel.h"
#include "app/menutree.h"
#include "app/rundriver.h"
#include "app/sizenet.h"
#include "display/display.h"
#include "files/fileio.h"
#include "network/avalanche.h"
#include "network/state.h"
#include "platform/backend.h"
#include "platform/panel.h"
#include "toolkit/ischeck.h"
#include "toolkit/isfile.h"
#include "toolkit/isglobal.h"
#include "toolkit/isheap.h"
#include "toolkit/ishmenu.h"
#include "toolkit/ismnumsg.h"
#include "toolkit/ismouse.h"
#include "toolkit/isprompt.h"
#include "toolkit/isvmenu.h"

int16_t Hitem = 0;
int16_t TrackStatus = 0;
int16_t VertItem = -1;
uint8_t allDone = 0;
void (*MenuBarWaitHook)() = nullptr;

namespace {

constexpr int kText = 80;

// The layout of the data file last read: a network of other sizes cannot use its patterns.
struct DataLayout {
  int16_t xi = 0, yi = 0, xo = 0, yo = 0;
};
DataLayout dataLayout;

// What each command does to the greyed items: on, off, or (blank) unchanged.
enum State : int8_t { _ = -1, off = 0, on = 1 };
struct ItemStates {
  State close, save, saveAs, report, closeReport, defineSize, redefine, training, start, pause, initialize;
};
//                                    Close Save As  Rep  cLo  Def  Redef Train Start Pause Init
constexpr ItemStates kAfterNew{on, off, on, _, _, off, on, _, on, off, on};
constexpr ItemStates kAfterOpen{on, on, on, _, _, off, on, _, on, _, on};
constexpr ItemStates kAfterClose{off, off, off, _, _, on, off, _, off, off, off};
constexpr ItemStates kAfterSaveAs{_, on, _, _, _, _, _, _, _, _, _};
constexpr ItemStates kAfterInput{_, _, _, _, _, _, _, _, on, _, _};
constexpr ItemStates kAfterReport{_, _, _, off, on, _, _, _, _, _, _};
constexpr ItemStates kAfterCloseReport{_, _, _, on, off, _, _, _, _, _, _};
constexpr ItemStates kAfterDefine{on, off, on, _, _, off, on, on, on, _, on};
constexpr ItemStates kAfterRedefine{_, _, _, _, _, off, on, _, _, _, _};
constexpr ItemStates kDuringRun{_, _, _, _, _, _, _, _, off, on, _};
constexpr ItemStates kAfterRun{_, _, _, _, _, _, _, _, on, off, _};
constexpr ItemStates kAfterPause{_, _, _, _, _, _, _, _, on, off, _};

void Set(MenuRec& m, int16_t i, State state) {
  if (state != _) m.enabled[i] = static_cast<uint8_t>(state);
}

void Apply(const ItemStates& s) {
  Set(Q_File, kFileClose, s.close);
  Set(Q_File, kFileSave, s.save);
  Set(Q_File, kFileSaveAs, s.saveAs);
  Set(Q_File, kFileReport, s.report);
  Set(Q_File, kFileCloseReport, s.closeReport);
  Set(Q_Define, kDefineSize, s.defineSize);
  Set(Q_Define, kDefineRedefine, s.redefine);
  Set(Q_Run, kRunTraining, s.training);
  Set(Q_Run, kRunStart, s.start);
  Set(Q_Run, kRunPause, s.pause);
  Set(Q_Run, kRunInitialize, s.initialize);
}

void ClosePullDown() {
  int16_t status = 0;
  PopMenu(status);
}

void EndCommand() {
  WaitForNot(1);
  ClosePullDown();
}

// A network whose input or grid differs from the data file's would read its patterns with the
// wrong layout: the data file then no longer counts as read.
void ForgetDataOfOtherLayout() {
  if (inputDefined &&
      (x_in != dataLayout.xi || y_in != dataLayout.yi || x_out != dataLayout.xo || y_out != dataLayout.yo))
    inputDefined = 0;
}

// The path prefix and a name; false (into unchanged) when they do not fit, rather than naming another
// file by a cut name.
bool Join(char* into, const char* prefix, const char* name) {
  const std::string joined = std::string(prefix) + name;
  if (joined.size() >= static_cast<size_t>(kText)) return false;
  std::memcpy(into, joined.c_str(), joined.size() + 1);
  return true;
}

// Typed names stay in the working directory, where the chooser and every other file live.
bool InWorkingDirectory(const char* name) {
  if (std::strchr(name, '/')) {
    MenuMsg("All files must be in current directory.");
    WaitForNot(1);
    return false;
  }
  return true;
}

// The value prompt of the noise level and the eight parameters. Returns the answer as typed.
float AskValue(const char* message, float current, char (&answer)[kText]) {
  float v = current;
  for (;;) {
    char initial[kText];
    ValueText(v, initial, sizeof initial);
    PromptString(message, answer, initial);
    WaitForNot(1);
    v = ReadValue(answer);
    if (v >= 0.0f && v < 1.0f) return v;
  }
}

// A network's new weights, then its layer views and status panel, as the network asks of its caller.
void InitializeAndShow() {
  InitializeNet();
  showAll();
  showStatus();
}

// ---- File ----

void NewNetwork() {
  netDefined = 0;
  SizeNet();
  Apply(kAfterNew);
  ForgetDataOfOtherLayout();
  InitializeAndShow();
  EndCommand();
}

void OpenNetwork() {
  char name[kText] = "";
  int16_t status = 0;
  ChooseFile("Select network file:", "*.net", name, status);
  if (status != 0) {
    MenuMsg("No file selected");
  } else {
    clearDisplay();
    // A file that fails to open or read leaves the name of the network in hand, which Save writes.
    char previous[sizeof netFile];
    std::memcpy(previous, netFile, sizeof previous);
    if (Join(netFile, pathFile, name) && OpenFile(1) == 0 && ReadNetFile() == 0) {
      Apply(kAfterOpen);
      netDefined = 1;
      ForgetDataOfOtherLayout();
    } else {
      std::memcpy(netFile, previous, sizeof previous);
    }
  }
  WaitForNot(1);
  EndCommand();
}

void CloseNetwork() {
  Apply(kAfterClose);
  netDefined = 0;
  clearDisplay();
  EndCommand();
}

void SaveNetwork() {
  if (OpenFile(3) == 0) WriteNetFile();
  EndCommand();
}

void SaveNetworkAs() {
  char typed[kText] = "";
  PromptString("Please enter the file name: ", typed, ".net");
  WaitForNot(1);
  char name[kText];
  WithExtension(typed, ".net", name, sizeof name);
  // The name as typed: "../x" would be cut at its dot first.
  if (InWorkingDirectory(typed) && Join(netFile, pathFile, name)) {
    if (OpenFile(3) == 0 && WriteNetFile() == 0) {
      MenuMsg2("Saved to file ", netFile);
      WaitForNot(1);
      Apply(kAfterSaveAs);
    }
  }
  EndCommand();
}

void SetInput() {
  char name[kText] = "";
  int16_t status = 0;
  ChooseFile("Select input data file:", "*.dat", name, status);
  WaitForNot(1);
  if (!Join(dataFile, pathFile, name)) status = -1;
  MenuMsg2("Selected data file is: ", dataFile);
  WaitForNot(1);
  if (status == 0) {
    if (OpenFile(2) == 0 && ReadDataFile()) {
      Apply(kAfterInput);
      inputDefined = 1;
      dataLayout = DataLayout{x_in, y_in, x_out, y_out};
    }
  } else {
    MenuMsg("No file selected");
  }
  PopAll();
  EndCommand();
}

void ReportFile() {
  char typed[kText];
  PromptString("Enter report file name: ", typed, reportFile);
  if (InWorkingDirectory(typed)) {
    WithExtension(typed, ".rpt", reportFile, sizeof reportFile);
    MenuMsg2("All net output recorded in file ", reportFile);
    WaitForNot(1);
    if (OpenFile(4) == 0) {
      MenuMsg("Report file ready; it works in ALL modes!");
      WaitForNot(1);
      Apply(kAfterReport);
    }
  }
  EndCommand();
}

void CloseReportFile() {
  CloseReport();
  MenuMsg("Report file is now closed.");
  Apply(kAfterCloseReport);
  EndCommand();
}

void FilePath() {
  MenuMsg("All files must be in current directory.");
  if (netDefined) showStatus();
  EndCommand();
}

void Quit() {
  allDone = 1;
  if (reportFileOpen) CloseReport();
  EndCommand();
}

void FileCommand(int16_t item) {
  switch (item) {
    case kFileNew: NewNetwork(); break;
    case kFileOpen: OpenNetwork(); break;
    case kFileClose: CloseNetwork(); break;
    case kFileSave: SaveNetwork(); break;
    case kFileSaveAs: SaveNetworkAs(); break;
    case kFileInput: SetInput(); break;
    case kFileReport: ReportFile(); break;
    case kFileCloseReport: CloseReportFile(); break;
    case kFilePath: FilePath(); break;
    case kFileQuit: Quit(); break;
    default: EndCommand(); break;
  }
}

// ---- Define ----

void DefineCommand(int16_t item) {
  if (item == kDefineSize) {
    SizeNet();
    netDefined = 1;
    ForgetDataOfOtherLayout();
    InitializeAndShow();
    Apply(kAfterDefine);
    EndCommand();
  } else if (item == kDefineRedefine) {
    char answer[kText] = "";
    PromptString("Enter 'Y' to confirm deletion of network:", answer, "N");
    WaitForNot(1);
    if (answer[0] == 'Y' || answer[0] == 'y') {
      SizeNet();
      ForgetDataOfOtherLayout();
      InitializeAndShow();
      Apply(kAfterRedefine);
    }
    ClosePullDown();
  } else {
    EndCommand();
  }
}

// ---- Set ----

struct Parameter {
  const char* item;
  const char* prompt;
  float* value;
};

const Parameter kParameters[11] = {
    {"*** AVALANCHE LAYER ***", nullptr, nullptr},
    {"*** AVALANCHE LAYER ***", nullptr, nullptr},
    {"Activity avalanche", "Avalanche activity decay (0.00 to 0.99):", &Activity},
    {"Threshold avalanche", "Avalanche threshold (0.00 to 0.99):", &Threshold},
    {"Forgetting avalanche", "Avalanche forgetting (0.00 to 0.99):", &Forgetting},
    {"Learning avalanche", "Avalanche learning (0.00 to 0.99):", &Gain},
    {"*** OUTPUT GRID LAYER ***", nullptr, nullptr},
    {"aCtivity output", "Output activity decay (0.00 to 0.99):", &Activity2},
    {"tHreshold output", "Output threshold (0.00 to 0.99):", &Threshold2},
    {"foRgetting output", "Output forgetting (0.00 to 0.99):", &Forgetting2},
    {"lEarning output", "Output learning (0.00 to 0.99):", &Gain2},
};

void SetParameters() {
  NewItems(10, Q_Sub, err);
  for (int16_t i = 1; i <= 10; ++i) SetItemText(Q_Sub, i, kParameters[i].item);
  AlignVertMenu2(Q_Set, Q_Sub);
  DrawChoiceBox(Q_Sub, 1);
  int16_t choice = 0;
  DoVmenu(Q_Sub, choice, NoDrag);
  if (choice >= 1 && choice <= 10 && kParameters[choice].value) {
    char answer[kText];
    *kParameters[choice].value = AskValue(kParameters[choice].prompt, *kParameters[choice].value, answer);
    PopAll();
    if (netDefined) showStatus();
  } else {
    // A heading, or no choice: both menus close.
    PopAll();
  }
  DisposeMenu(Q_Sub);
}

void SetCommand(int16_t item) {
  if (item == kSetNoiseLevel) {
    char answer[kText];
    const float v = AskValue("Enter noise level (range 0.00 to 0.99):", noiseLevel, answer);
    MenuMsg2("Noise level set to ", answer);
    noiseLevel = v;
    WaitForNot(1);
    ClosePullDown();
    if (netDefined) showStatus();
  } else if (item == kSetNoise) {
    noiseOn = noiseOn ? 0 : 1;
    SetItemText(Q_Set, kSetNoise, noiseOn ? "turn Noise OFF" : "turn Noise ON");
    WaitForNot(1);
    ClosePullDown();
    if (netDefined) showStatus();
  } else if (item == kSetParameters) {
    SetParameters();
  } else {
    EndCommand();
  }
}

// ---- Run ----

// A check list of the three modes with the current one ticked; the mode the user ticks anew.
void ChooseMode(TextList& list, const char* const (&texts)[3], const char* title, const char* subtitle, int16_t& mode,
                const char* unchanged) {
  NewTextItems(3, list, err);
  for (int i = 1; i <= 3; ++i) {
    std::snprintf(list.text[i], kEntryTextSize, "%s", texts[i - 1]);
    list.mark[i] = mode == i;
  }
  int16_t choice = 1, count = 0;
  WaitForNot(1);
  CheckListM(3, title, subtitle, 0, 0, 0, list, choice, count);
  WaitForNot(1);
  DisposeTextItems(list);
  if (choice == mode || count <= 0 || choice < 1 || choice > 3) MenuMsg(unchanged);
  else mode = choice;
}

void RunCommand(int16_t item) {
  static const char* const kRunModes[3] = {"run Continuously", "Decay all activity", "run one Pass"};
  static const char* const kUpdateModes[3] = {"Every pattern", "every Pass", "only on Keypress"};
  switch (item) {
    case kRunMode:
      ChooseMode(Q_Mode, kRunModes, "Run Mode:", "(Make selection)", runMode, "No change to run mode");
      if (netDefined) showStatus();
      EndCommand();
      break;
    case kRunUpdate:
      ChooseMode(Q_Updatedis, kUpdateModes, "Update Mode:", "", updateMode, "No change to update mode");
      doUpdateFlag = updateMode == 3 ? 0 : 1;
      if (netDefined) showStatus();
      ClosePullDown();
      break;
    case kRunTraining:
      trainOn = trainOn ? 0 : 1;
      SetItemText(Q_Run, kRunTraining, trainOn ? "Turn Training OFF" : "Turn Training ON");
      if (netDefined) showStatus();
      ClosePullDown();
      break;
    case kRunStart: {
      Apply(kDuringRun);
      ClosePullDown();
      const bool reporting = reportFileOpen;
      DoAvalanche();
      Apply(kAfterRun);
      // A report that could not take a block was closed by the run, after its message.
      if (reporting && !reportFileOpen) Apply(kAfterCloseReport);
      WaitForNot(1);
      break;
    }
    case kRunPause:
      stopFlag = 1;
      Apply(kAfterPause);
      EndCommand();
      break;
    case kRunInitialize:
      InitializeAndShow();
      EndCommand();
      break;
    default: EndCommand(); break;
  }
}

MenuRec& PullDown(int16_t bar) {
  switch (bar) {
    case 1: return Q_File;
    case 2: return Q_Define;
    case 3: return Q_Set;
    default: return Q_Run;
  }
}

void OpenPullDown(int16_t bar) {
  MenuRec& menu = PullDown(bar);
  AlignVertMenu(Hmenu, menu);
  DrawChoiceBox(menu, 1);
  TrackHorizMenu(Hmenu, menu, TrackStatus);
  if (TrackStatus < 0) {
    ClosePullDown();
  } else {
    GetChoiceBoxItem(VertItem, menu);
    if (VertItem == -1) {
      ClosePullDown();
    } else if (!OKitem(VertItem, menu)) {
      // A separator, or an item greyed since it was last chosen: nothing to carry out.
      EndCommand();
    } else {
      switch (bar) {
        case 1: FileCommand(VertItem); break;
        case 2: DefineCommand(VertItem); break;
        case 3: SetCommand(VertItem); break;
        default: RunCommand(VertItem); break;
      }
    }
  }
  if (bar == 3) ClosePullDown();
  MenuInvertRect(Hmenu);
  if (bar == 1) {
    clearDisplay();
    if (netDefined) {
      showAll();
      showStatus();
    } else {
      showGrayScale();
    }
  } else if (bar == 4 && VertItem == kRunStart) {
    DrawHorizMenu(Hmenu, 0);
  }
}

// The page's one step, taken at the menu bar like a command (a report that could not take its
// block was closed by it, after its message).
void StepForThePage() {
  const bool reporting = reportFileOpen;
  OneStepForThePage();
  if (reporting && !reportFileOpen) Apply(kAfterCloseReport);
}

}  // namespace

float ReadValue(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
  if (*p == '.') {
    ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p, digits = true;
  }
  if (!digits) return 0.0f;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (std::isdigit(static_cast<unsigned char>(*q))) {
      while (std::isdigit(static_cast<unsigned char>(*q))) ++q;
      p = q;
    }
  }
  // Only the decimal number found above is converted (no hexadecimal, infinity or NaN).
  const std::string number(start, p);
  return static_cast<float>(std::strtod(number.c_str(), nullptr));
}

void ValueText(float v, char* text, int size) {
  if (v == 0.0f) std::snprintf(text, static_cast<size_t>(size), "0.00");
  else std::snprintf(text, static_cast<size_t>(size), "%.3g", static_cast<double>(v));
}

void WithExtension(const char* typed, const char* extension, char* name, int size) {
  std::string base = typed ? typed : "";
  const size_t dot = base.size() > 1 ? base.find('.', 1) : std::string::npos;
  if (dot != std::string::npos) base.resize(dot);
  // The extension always stays whole: a name too long for the buffer loses its end instead.
  const size_t room = static_cast<size_t>(size) - 1 - std::strlen(extension);
  if (base.size() > room) base.resize(room);
  std::snprintf(name, static_cast<size_t>(size), "%s%s", base.c_str(), extension);
}

void DoThisMenu() {
  DrawHorizMenu(Hmenu, 0);
  allDone = 0;
  do {
    if (MenuBarWaitHook) MenuBarWaitHook();
    TellThePageTheState();
    // Only here, with nothing open, does the program take the page's step.
    PanelResting(true);
    GetHorizMenuItem(Hitem, Hmenu);
    PanelResting(false);
    if (Hitem >= 1 && Hitem <= 4) OpenPullDown(Hitem);
    else if (Hitem == -2 && PanelTakeStep()) StepForThePage();
    // A button held off the bar items makes the bar's wait return at once: the next look at the
    // pointer waits for it to move or the button to change, rather than spinning.
    else if (Button != 0 && !KeyStatus.hit) IdleWait();
  } while (!allDone);
}
