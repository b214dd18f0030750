/*
 * Turns the text sources of the palette, tiles, font and map into the bytes of the game's data
 * files. Each parse function runs its reader through attempt; a reader stops at the first mistake
 * by throwing Stop, which attempt turns into a result holding the mistake and its line. The
 * palette has to be parsed before the tiles, since their rows are spelled in its keys; the font
 * and the map stand alone. Nothing is kept between calls.
 */
#include "gamedata/gamedata_text.h"

#include <sstream>
#include <tuple>
#include <utility>

#include "game/walk.h"
#include "notation/text_source.h"
#include "shell/files.h"

namespace gamedata {

namespace {

// Thrown inside this file only; every parse_* turns it into its result.
struct Stop {
  Mistake mistake;
};

// Callers count on this not returning: read_palette, for one, dereferences idx straight after the
// test that fails on an empty one.
[[noreturn]] void fail(int line, std::string what) {
  throw Stop{{line, std::move(what)}};
}

// A line of a source, without a final '\r'.
struct Line {
  int number = 0;
  std::string text;
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  for (const text_source::Line& line : text_source::lines(text)) {
    lines.push_back({line.number, std::string(line.content())});
  }
  return lines;
}

int last_line(const std::vector<Line>& lines) {
  return lines.empty() ? 0 : lines.back().number;
}

// The words of a line; none for a comment line.
std::vector<std::string> words(const std::string& text) {
  auto first = text.find_first_not_of(" \t");
  // '#' starts a comment where it is the first character that is not a space or tab. Further in it
  // stays part of a word, which is what lets a palette line hold #RRGGBB; a legend line, though,
  // cannot have '#' as its key.
  if (first == std::string::npos || text[first] == '#') return {};
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool blank(const std::string& text) {
  return words(text).empty();
}

// A word that is wholly a decimal number.
std::optional<long> number(const std::string& w) {
  return text_source::integer(w);
}

// A byte or a word of the file as a message quotes it.
std::string shown(char key) {
  std::string out = shell::escaped(std::string(1, key));
  out.insert(out.begin(), '\'');
  out.push_back('\'');
  return out;
}
std::string shown(const std::string& word) {
  return shell::escaped(word);
}

// Low byte first: 300 (012Ch) is written as 2C 01.
void put16(Bytes& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

template <class T, class F>
Parsed<T> attempt(F&& body) {
  Parsed<T> out;
  try {
    // value is set when the body returns; after a Stop it stays empty, which is what build in
    // gamedata_run.cpp tests. Other exceptions pass through.
    out.value = body();
  } catch (const Stop& stop) {
    out.mistake = stop.mistake;
  }
  return out;
}

// Whether a line read as a row of a tile or a glyph is where that tile's or glyph's rows stop
// early: a blank line or the next header. (Inside the rows '#' starts no comment.)
bool rows_stop_at(const std::string& text, const char* header) {
  std::istringstream in(text);
  std::string first;
  // A valid tile row cannot be mistaken for a header: palette keys are cut from words and so are
  // not spaces, which means no blank can follow the row's first four keys.
  return !(in >> first) || first == header;
}

// ---- palette

Palette read_palette(std::string_view text) {
  const auto lines = split_lines(text);
  Palette pal;
  std::array<bool, 256> seen{};
  bool any = false;
  for (const Line& l : lines) {
    auto w = words(l.text);
    if (w.empty()) continue;
    if (w.size() < 3) fail(l.number, "expected INDEX KEY #RRGGBB");
    auto idx = number(w[0]);
    if (!idx || *idx < 0 || *idx > 255) fail(l.number, "colour index must be 0 to 255");
    if (seen[*idx]) fail(l.number, "colour " + shown(w[0]) + " is listed twice");
    seen[*idx] = true;
    if (w[1].size() != 1) fail(l.number, "key must be one character");
    char key = w[1][0];
    if (pal.index_of_key.count(key)) fail(l.number, "key " + shown(key) + " is used twice");
    pal.index_of_key[key] = static_cast<int>(*idx);
    const std::string& hex = w[2];
    if (hex.size() != 7 || hex[0] != '#') fail(l.number, "colour must be #RRGGBB");
    // strtoul would stop quietly at a bad digit, so all six are checked first.
    if (hex.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
      fail(l.number, "colour must be #RRGGBB");
    // The casts keep the low byte of each shift: #0A141E gives 10, 20, 30.
    const unsigned long v = std::strtoul(hex.c_str() + 1, nullptr, 16);
    pal.rgb[*idx * 3 + 0] = static_cast<std::uint8_t>(v >> 16);
    pal.rgb[*idx * 3 + 1] = static_cast<std::uint8_t>(v >> 8);
    pal.rgb[*idx * 3 + 2] = static_cast<std::uint8_t>(v);
    any = true;
  }
  if (!any) fail(0, "the palette lists no colour");
  return pal;
}

// ---- tiles: numbered 0, 1, 2 ... without gaps, at most 200.

constexpr int kTileStore = 200;

Bytes read_tiles(const Palette& pal, std::string_view text) {
  const auto lines = split_lines(text);
  std::vector<std::array<std::uint8_t, 256>> tiles;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto w = words(lines[i].text);
    if (w.empty()) continue;
    int at = lines[i].number;
    // An extra row after a tile's 16 can end up here, taken for a header, hence the reminder once
    // a tile has been read.
    if (w[0] != "tile" || w.size() < 2)
      fail(at, tiles.empty() ? "expected \"tile N\"" : "expected \"tile N\" (a tile has 16 rows)");
    auto n = number(w[1]);
    // Requiring the next number in order rules out gaps and repeats, and lets the position in
    // tiles serve as the tile's number.
    if (!n || *n != static_cast<long>(tiles.size()))
      fail(at, "tiles are numbered in order: expected tile " + std::to_string(tiles.size()));
    if (*n >= kTileStore) fail(at, "the tile store holds 200 tiles (0 to 199)");
    std::array<std::uint8_t, 256> t{};
    // A line such as "tile 5 mirror 4" takes no rows of its own; words between the number and
    // "mirror" are accepted. The mirrored tile must be an earlier one, since later ones are not in
    // tiles yet.
    if (w.size() >= 4 && w[w.size() - 2] == "mirror") {
      auto m = number(w.back());
      if (!m || *m < 0 || *m >= *n) fail(at, "mirror needs an earlier tile");
      for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) t[r * 16 + c] = tiles[*m][r * 16 + 15 - c];
      tiles.push_back(t);
      continue;
    }
    for (int r = 0; r < 16; ++r) {
      // The next line is tested before i moves, so a short tile is reported at its own header. i
      // is shared with the outer loop, which then resumes after the last row.
      if (i + 1 >= lines.size() || rows_stop_at(lines[i + 1].text, "tile"))
        fail(at, "tile " + shown(w[1]) + " has " + std::to_string(r) + " rows; a tile has 16");
      ++i;
      const std::string& row = lines[i].text;
      if (row.size() < 16) fail(lines[i].number, "a tile row has 16 keys");
      for (int c = 0; c < 16; ++c) {
        auto k = pal.index_of_key.find(row[c]);
        if (k == pal.index_of_key.end())
          fail(lines[i].number, "key " + shown(row[c]) + " is not in the palette");
        t[r * 16 + c] = static_cast<std::uint8_t>(k->second);
      }
      // After its 16 keys a row may hold blanks or a comment, nothing else.
      if (!blank(row.substr(16))) fail(lines[i].number, "a tile row has 16 keys");
    }
    tiles.push_back(t);
  }
  if (tiles.empty()) fail(0, "the file holds no tile");
  Bytes out;
  // The count comes first, then 256 bytes a tile, so two tiles make 514 bytes.
  put16(out, static_cast<int>(tiles.size()));
  for (const auto& t : tiles) out.insert(out.end(), t.begin(), t.end());
  return out;
}

// ---- font: all 38 glyphs of A-Z . / 0-9, in any order.

int glyph_index(char c) {
  // These numbers fix the glyph order in the font file and agree with text in preview.cpp: '5' is
  // 33 in both.
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c == '.') return 26;
  if (c == '/') return 27;
  if (c >= '0' && c <= '9') return c - '0' + 28;
  return -1;
}

Bytes read_font(std::string_view text) {
  const auto lines = split_lines(text);
  Bytes out(38 * 8, 0);
  std::array<bool, 38> seen{};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto w = words(lines[i].text);
    if (w.empty()) continue;
    int at = lines[i].number;
    if (w[0] != "glyph" || w.size() != 2 || w[1].size() != 1) fail(at, "expected \"glyph C\"");
    const std::string& ch = w[1];
    int g = glyph_index(ch[0]);
    if (g < 0) fail(at, "the font has A-Z, '.', '/' and 0-9 only");
    if (seen[g]) fail(at, "glyph " + ch + " is drawn twice");
    seen[g] = true;
    for (int r = 0; r < 8; ++r) {
      if (i + 1 >= lines.size() || rows_stop_at(lines[i + 1].text, "glyph"))
        fail(at, "glyph " + ch + " has " + std::to_string(r) + " rows; a glyph has 8");
      ++i;
      const std::string& row = lines[i].text;
      if (row.size() < 8) fail(lines[i].number, "a glyph row has 8 cells");
      // Bit 7 is the leftmost cell: ".##....." becomes 60h.
      std::uint8_t bits = 0;
      for (int c = 0; c < 8; ++c) {
        if (row[c] == '#')
          bits |= static_cast<std::uint8_t>(0x80 >> c);
        else if (row[c] != '.')
          fail(lines[i].number, "glyph cells are '#' or '.'");
      }
      out[g * 8 + r] = bits;
    }
  }
  // A missing glyph is known only once the source ends, so the last line is named; number 26, for
  // instance, is '.'.
  for (int g = 0; g < 38; ++g)
    if (!seen[g])
      fail(last_line(lines), "the font lacks a glyph (number " + std::to_string(g) + ")");
  return out;
}

// ---- map: the game needs at least 28 x 8 cells and at most 32767, and a walkable start.

std::string walkable_tiles() {
  std::string out;
  for (unsigned char t : game::kPassable) out += (out.empty() ? "" : ", ") + std::to_string(t);
  return out;
}

Bytes read_map(std::string_view text) {
  const auto lines = split_lines(text);
  std::map<char, int> tile_of_key;
  std::vector<std::string> rows;
  std::vector<int> row_lines;
  enum class Section { none, legend, map } section = Section::none;
  for (const Line& l : lines) {
    // Once the map section starts it runs to the end: '#' and "legend" are plain cells here, and
    // only a wholly empty line is skipped, so a line of spaces counts as a row.
    if (section == Section::map) {
      if (l.text.empty()) continue;
      rows.push_back(l.text);
      row_lines.push_back(l.number);
      continue;
    }
    auto w = words(l.text);
    if (w.empty()) continue;
    if (w[0] == "legend" && w.size() == 1) {
      section = Section::legend;
      continue;
    }
    if (w[0] == "map" && w.size() == 1) {
      section = Section::map;
      continue;
    }
    if (section != Section::legend) fail(l.number, "expected \"legend\" or \"map\"");
    if (w[0].size() != 1 || w.size() < 2) fail(l.number, "expected KEY TILE");
    auto t = number(w[1]);
    if (!t || *t < 0 || *t > 199) fail(l.number, "tile must be 0 to 199");
    if (tile_of_key.count(w[0][0])) fail(l.number, "key " + shown(w[0][0]) + " is used twice");
    tile_of_key[w[0][0]] = static_cast<int>(*t);
  }
  if (rows.empty()) fail(last_line(lines), "the map has no rows");
  // The map's width is that of most of its rows (the widest, between as many): a row of another
  // width, a short one above all, is named at its own line, whether it comes first or later.
  std::map<std::size_t, std::size_t> rows_of_width;
  for (const std::string& row : rows) ++rows_of_width[row.size()];
  std::size_t width_cells = 0, most = 0;
  for (const auto& [cells, count] : rows_of_width) {  // in order of width
    // Widths come in ascending order, so >= hands a tie to the wider: three rows of 28 and three
    // of 30 give 30.
    if (count >= most) std::tie(width_cells, most) = std::pair{cells, count};
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != width_cells)
      fail(row_lines[r], "every map row has " + std::to_string(width_cells) + " cells");
    for (char k : rows[r])
      if (!tile_of_key.count(k)) fail(row_lines[r], "key " + shown(k) + " is not in the legend");
  }
  long width = static_cast<long>(rows[0].size());
  long height = static_cast<long>(rows.size());
  if (width < 28 || height < 8)
    fail(row_lines[0], "map is " + std::to_string(width) + " x " + std::to_string(height) +
                           " cells; at least 28 x 8 needed");
  // With the minimums above, this keeps the width to 4095 and the height to 1170, so both fit the
  // signed 16-bit numbers of the header.
  if (width * height > 32767)
    fail(row_lines[0],
         "map has " + std::to_string(width * height) + " cells; at most 32767 allowed");
  // The checks above guarantee that this row and column exist and that the key is in the legend,
  // so [] adds no entry.
  const int start = tile_of_key[rows[game::kStartRow][game::kStartColumn]];
  if (!game::passable_tile(start))
    fail(row_lines[game::kStartRow],
         "the hero's start cell (column " + std::to_string(game::kStartColumn) + ", row " +
             std::to_string(game::kStartRow) + ") holds tile " + std::to_string(start) +
             ", which blocks; the hero may stand on tiles " + walkable_tiles());
  Bytes out;
  // A 4-byte header, then one byte a cell, row by row: the smallest map, 28 x 8, makes 228 bytes.
  put16(out, static_cast<int>(width));
  put16(out, static_cast<int>(height));
  for (const auto& r : rows)
    for (char k : r) out.push_back(static_cast<std::uint8_t>(tile_of_key[k]));
  return out;
}

}  // namespace

Parsed<Palette> parse_palette(std::string_view text) {
  return attempt<Palette>([&] { return read_palette(text); });
}

Parsed<Bytes> parse_tiles(const Palette& palette, std::string_view text) {
  return attempt<Bytes>([&] { return read_tiles(palette, text); });
}

Parsed<Bytes> parse_font(std::string_view text) {
  return attempt<Bytes>([&] { return read_font(text); });
}

Parsed<Bytes> parse_map(std::string_view text) {
  return attempt<Bytes>([&] { return read_map(text); });
}

}  // namespace gamedata
