// The text sources of the game's data files (assets/*.txt), read into the files' bytes.
//
//   palette  "INDEX KEY #RRGGBB [name]" per line                 -> 768 bytes, RGB per colour
//   tiles    "tile N [name]" and 16 rows of 16 keys, or "tile N [name] mirror M"
//                                                                 -> count (16-bit), 256 per tile
//   font     "glyph C" and 8 rows of 8 cells ('#' set, '.' clear) -> 38 glyphs of 8 bytes
//   map      "legend", "KEY TILE [name]" lines, "map", rows of keys
//                                                                 -> width, height (16-bit), cells
//
// A line whose first character other than a blank is '#' is a comment (except inside a tile's
// or a glyph's rows, and after "map"). A mistake is reported with the line it is on.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notation/text_source.h"

namespace gamedata {

using Bytes = std::vector<std::uint8_t>;

// What is wrong with a source, and on which line (0: the file as a whole). Bytes of the file
// quoted in `what` are escaped.
using Mistake = text_source::Mistake;

template <class T>
struct Parsed {
  std::optional<T> value;  // nothing when there is a mistake
  Mistake mistake;
};

struct Palette {
  std::array<std::uint8_t, 768> rgb{};  // colours not listed are black
  std::map<char, int> index_of_key;     // the character that stands for a colour in tile art
};

Parsed<Palette> parse_palette(std::string_view text);
Parsed<Bytes> parse_tiles(const Palette& palette, std::string_view text);
Parsed<Bytes> parse_font(std::string_view text);
Parsed<Bytes> parse_map(std::string_view text);

}  // namespace gamedata
