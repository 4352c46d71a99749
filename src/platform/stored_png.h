// A PNG encoder without compression (stored deflate blocks), for builds that have no libpng.
#pragma once
#include <cstdint>
#include <vector>

// Encodes a paletted picture of width x height indices (row by row) with colors entries (2 or
// 16) of rgb (0x00RRGGBB) and a physical-size chunk of ppuX by ppuY pixels per unit, unit
// unknown, into out. False (out emptied) when the sizes are out of range.
bool EncodeStoredPng(const uint8_t* pixels, int width, int height, int colors, const uint32_t* rgb, uint32_t ppuX,
                     uint32_t ppuY, std::vector<uint8_t>& out);
