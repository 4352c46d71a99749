// Inverting a rectangle's colours through the save-area stack.
#pragma once
#include "toolkit/bgisetr.h"

// Every pixel of the rectangle, edges included, becomes its complement (c becomes 15 - c); a
// rectangle one pixel wide or high is left alone. Twice is the identity. Leaves the colour and
// fill at solid 15 and the line write mode at exclusive or. Needs one free save area: without
// it nothing is inverted and the stack stays as it was. The pointer is the caller's to hide.
void InvertRect(const Rect& rect);
