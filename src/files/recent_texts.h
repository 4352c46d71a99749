// The texts of recently formatted floats, kept by their bits: most values a run writes out (its
// patterns, 0 and 1, a decaying stimulus) come back again and again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

class RecentTexts {
 public:
  static constexpr size_t kLongest = 16;

  // The slot of a value's bits: the top 12 bits of a multiplicative hash.
  static size_t SlotOf(uint32_t bits) { return (bits * 2654435761u) >> 20; }

  // Copies the text kept for bits in slot into out, which has room for kLongest characters, and
  // returns its length; 0 when another value or none is kept there.
  size_t Find(uint32_t bits, size_t slot, char* out) const {
    if (length_[slot] == 0 || bits_[slot] != bits) return 0;
    std::memcpy(out, text_[slot], kLongest);
    return length_[slot];
  }
  // Keeps text (when it fits) in slot for bits, in place of whatever was kept there.
  void Keep(uint32_t bits, size_t slot, const char* text, size_t length) {
    if (length == 0 || length > kLongest) return;
    bits_[slot] = bits;
    length_[slot] = static_cast<uint8_t>(length);
    std::memcpy(text_[slot], text, length);
  }

 private:
  static constexpr size_t kSlots = 4096;
  uint32_t bits_[kSlots] = {};
  uint8_t length_[kSlots] = {};
  char text_[kSlots][kLongest] = {};
};
