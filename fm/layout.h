// Where the 18 operator slots sit in the register map and in the channels.
#pragma once

#include <array>
#include <cstdint>

namespace fm::layout {

// Operator-register offset (low 5 bits of 20h+, 40h+, 60h+, 80h+, E0h+) → slot, −1 for none.
inline constexpr std::array<int, 32> kOffsetSlot = {0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,
                                                    9,  10, 11, -1, -1, 12, 13, 14, 15, 16, 17,
                                                    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

inline constexpr std::array<std::uint8_t, 18> kSlotChannel = {0, 1, 2, 0, 1, 2, 3, 4, 5,
                                                              3, 4, 5, 6, 7, 8, 6, 7, 8};

inline constexpr bool is_carrier(int slot) {
  return (slot / 3) % 2 == 1;
}

inline constexpr int modulator_slot(int ch) {
  return 6 * (ch / 3) + ch % 3;
}
inline constexpr int carrier_slot(int ch) {
  return modulator_slot(ch) + 3;
}

// Rhythm mode: the slots and their key bits in BDh.
inline constexpr int kBassDrumMod = 12;
inline constexpr int kHiHat = 13;
inline constexpr int kTomTom = 14;
inline constexpr int kBassDrumCar = 15;
inline constexpr int kSnareDrum = 16;
inline constexpr int kTopCymbal = 17;

inline constexpr std::uint8_t drum_key_bit(int slot) {
  switch (slot) {
    case kBassDrumMod:
    case kBassDrumCar:
      return 0x10;
    case kSnareDrum:
      return 0x08;
    case kTomTom:
      return 0x04;
    case kTopCymbal:
      return 0x02;
    case kHiHat:
      return 0x01;
    default:
      return 0;
  }
}

}  // namespace fm::layout
