// The shortest decimal that reads back to the same float or double, as the trace, the summaries and
// the manifests write numbers.
#pragma once
#include <cstddef>

// The shortest decimal that reads back to the same value (nan, inf, -inf for the others); returns
// the length written into out, which must hold 32 characters.
size_t FormatShortest(float value, char* out);
size_t FormatShortest(double value, char* out);
