// The shortest decimal of a float or a double as std::to_chars writes it, made with printf and
// strtod alone, for a standard library without floating-point to_chars (the web build's).
#pragma once
#include <cstddef>

// value finite; out holds 48 characters. Returns the length written.
size_t ShortestByPrintf(float value, char* out);
size_t ShortestByPrintf(double value, char* out);
