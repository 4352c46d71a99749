// The expanded-memory manager (interrupt 67h), in the program's own memory.
//
// 16 KB logical pages owned by handles, reached through a 64 KB page frame of four physical
// pages. Present by default with 1024 pages; AVALANCHE_EMS=0 makes it absent and
// AVALANCHE_EMS_PAGES=N gives it N pages (read when it is first used and by EmsReset).
#pragma once
#include <cstdint>

// The registers of one call: AH the function, AL and BX, CX, DX its arguments; on return AH is
// the status (0 or 80h..8Fh) and the others carry the results.
struct EmsRegs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};
// Issues one manager call. Without a manager every call answers 84h (invalid function).
void Int67(EmsRegs& regs);

// The segment the interrupt 67h vector points into: at least 18 bytes, whose offset 0Ah holds the
// 8-byte device name of the manager's driver header ("EMMXXXX0" while one is installed).
const uint8_t* EmsVectorSegment();

// The page frame's segment as the manager reports it, and the memory behind a segment: the 64 KB
// frame for that segment, null for any other.
inline constexpr uint16_t kEmsFrameSegment = 0xD000;
uint8_t* EmsSegmentAddress(uint16_t segment);

inline constexpr uint32_t kEmsPageBytes = 16384;
inline constexpr uint16_t kEmsDefaultPages = 1024;

// Starts the manager afresh from the environment: every handle released, the frame cleared.
void EmsReset();
// Starts it afresh as given (tests): present or not, with that many pages.
void EmsConfigure(bool present, uint16_t pages);
