// The learning curve of a run (--curve): one recall on a copy after every N-th sequence and after
// the last, a CSV line each, the file replaced as a whole once the run is over.
#pragma once
#include <cstdint>
#include <string>

#include "network/recall.h"

// The header line, then one line a recall:
//   sequence,recall_error,recall_error_cued,identified,chain_broken_at
// the sequence of the run after which the recall was made (from 1), the recall error and the
// recall error cued (the shortest decimal that reads back to the same double; nan), the identified
// steps among the cued ones, and the first step whose winners differ (empty: the chain is intact).
extern const char* const kCurveHeader;
std::string CurveLine(int32_t sequence, const RecallScore& score);

// Opens a temporary file beside name for the curve and writes the header. 0, or -1 after its
// message (name, and the system's reason) went to the message sink.
int16_t OpenCurve(const char* name);
// Adds a line. 0, or -1 after its message: the curve can no longer be written (it is then
// abandoned: nothing half-written is kept).
int16_t AddCurveLine(int32_t sequence, const RecallScore& score);
// Writes what is left and puts the curve in place of any earlier file of that name. 0, or -1 after
// its message, with nothing left behind.
int16_t CloseCurve();
// Drops the curve being written, leaving any earlier file of that name as it was.
void AbandonCurve();
bool CurveOpen();
