// The wide kernels' body at sixteen lanes, on primitives emulated in plain C++.
#pragma once
#include "network/wide_kernels.h"

const WideKernels* EmulatedWide16Kernels();
