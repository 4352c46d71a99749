// Expanded memory through the manager's interrupt.
#include "toolkit/isems.h"

#include <cstdio>
#include <cstring>

#include "platform/ems.h"

uint8_t EmmInstalled = 0;
uint16_t EmmSeg = 0;
uint16_t EmmTotal = 0;
uint16_t EmmMaxAvail = 0;
uint8_t EmmVer = 0;
uint16_t EMMhmh = 0;
uint8_t EMMerrorByte = 0;
char EMSerrorstring[80] = "";

namespace {

uint8_t lastStatus = 0;

EmsRegs Call(uint8_t function, uint8_t al = 0, uint16_t bx = 0, uint16_t dx = 0) {
  EmsRegs r;
  r.ax = static_cast<uint16_t>(function << 8 | al);
  r.bx = bx;
  r.dx = dx;
  Int67(r);
  lastStatus = static_cast<uint8_t>(r.ax >> 8);
  CheckEMSerror();
  return r;
}

const char* const kTexts[16] = {
    "internal EMM s/w error. Possible memory corrution.",
    "EMM h/w error.",
    "EMM busy.",
    "invalid EMM handle.",
    "invalid EMM function.",
    "No more EMM handles.",
    "Can't save or  restore EMM registers.",
    "Out of phys pages - none allocated.",
    "Out of pages - none allocated.",
    "Attempt to alloc no pages.",
    "Range error for logical page.",
    "Invalid phys page - not 0-3",
    "Save area is full.",
    "Already saved for that handle.",
    "Cant find restore for that handle.",
    "invalid EMM sub-function.",
};

}  // namespace

void CheckEMSerror() {
  EMMerrorByte = lastStatus;
  if (EMMerrorByte >= 0x80 && EMMerrorByte <= 0x8F)
    std::snprintf(EMSerrorstring, sizeof EMSerrorstring, "%s", kTexts[EMMerrorByte - 0x80]);
}

uint8_t EmmError() { return EMMerrorByte != 0; }

void EMS_status() { Call(0x40); }
void EMS_getpageframe(uint16_t& segment) { segment = Call(0x41).bx; }

void EMS_getnumofpages(uint16_t& total, uint16_t& free) {
  const EmsRegs r = Call(0x42);
  total = r.dx;
  free = r.bx;
}

void EMS_allocate(uint16_t pages, uint16_t& handle) { handle = Call(0x43, 0, pages).dx; }
void EMS_mappage(uint8_t physical, uint16_t logical, uint16_t handle) { Call(0x44, physical, logical, handle); }
void EMS_release(uint16_t handle) { Call(0x45, 0, 0, handle); }
void EMS_version(uint8_t& version) { version = static_cast<uint8_t>(Call(0x46).ax & 0xFF); }
void EMS_howmanyhandles(uint16_t& count) { count = Call(0x4B).bx; }

uint8_t EMS_exists() { return std::memcmp(EmsVectorSegment() + 0x0A, "EMMXXXX0", 8) == 0; }

void EMS_init() {
  if (!EMS_exists()) {
    EmmInstalled = 0;
    return;
  }
  EMS_status();
  EmmInstalled = EMMerrorByte == 0;
  if (!EmmInstalled) return;
  EMS_getnumofpages(EmmTotal, EmmMaxAvail);
  EMS_getpageframe(EmmSeg);
  EMS_version(EmmVer);
  EMS_howmanyhandles(EMMhmh);
}

uint8_t* EMS_frame(uint16_t seg) { return EmsSegmentAddress(seg); }
