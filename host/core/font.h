// The text screen's font: 8 x 16 glyphs of our own, drawn as text art in font.cpp, for the
// printable ASCII characters 20h-7Eh and a house at 7Fh; every other code is a blank cell.
#pragma once

#include <array>
#include <cstdint>

namespace host {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// One glyph: a byte a row, top row first, bit 7 the leftmost pixel.
using Glyph = std::array<std::uint8_t, kGlyphHeight>;

const Glyph& glyph(std::uint8_t code);

}  // namespace host
