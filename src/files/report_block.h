// The report block of a step as text, built in memory so that it can be written in one call.
#pragma once
#include <cstddef>
#include <cstdint>

// The longest block the largest network can make: the fixed lines, eight parameters and the
// noise level, and four grids of up to 100 values of " %7.4f " (a value beyond the fast range takes
// printf's digits: up to 47 characters each).
inline constexpr size_t kReportBlockCapacity = 1024 + 340 * 50;

// Writes the block of step p (the report's formats exactly, as printf makes them) into out;
// returns its length.
size_t FormatReportBlock(int16_t p, char* out);
