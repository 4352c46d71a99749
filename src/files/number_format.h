// Numbers written as the report writes them: printf's "%W.Pf" of a float, exactly, but fast.
#pragma once
#include <cstddef>

// Writes value as printf("%*.*f", width, precision, value) would (precision 0 to 4) and returns the
// length written; buffer must hold at least 48 characters.
int FormatFixed(char* buffer, float value, int width, int precision);
