// gamedata: turns the editable sources in assets/ into the game's data files.
//
//   gamedata palette PALETTE.TXT OUT.PLT          768 bytes, 8-bit red, green, blue per colour
//   gamedata tiles PALETTE.TXT TILES.TXT OUT.PAT  tile count (16-bit) and 256 bytes per tile
//   gamedata font FONT.TXT OUT.FNT                38 glyphs of 8 bytes
//   gamedata map MAP.TXT OUT.MAP                  width, height (16-bit) and one byte per cell
//
// Each source is plain text; a line whose first character other than a blank is '#' is a comment
// (except inside a tile's or a glyph's rows, and after "map"). A mistake stops the tool with
// "FILE:LINE: what is wrong" and exit status 1, and no output file is written.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Line {
  int number = 0;
  std::string text;
};

class Source {
 public:
  explicit Source(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) fail(0, "cannot open file");
    std::string s;
    int n = 0;
    while (std::getline(in, s)) {
      ++n;
      if (!s.empty() && s.back() == '\r') s.pop_back();
      lines_.push_back({n, s});
    }
  }
  [[noreturn]] void fail(int line, const std::string& what) const {
    if (line > 0)
      std::fprintf(stderr, "%s:%d: %s\n", path_.c_str(), line, what.c_str());
    else
      std::fprintf(stderr, "%s: %s\n", path_.c_str(), what.c_str());
    std::exit(1);
  }
  const std::vector<Line>& lines() const { return lines_; }
  int last_line() const { return lines_.empty() ? 0 : lines_.back().number; }

 private:
  std::string path_;
  std::vector<Line> lines_;
};

// The words of a line; none for a comment line.
std::vector<std::string> words(const std::string& text) {
  auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos || text[first] == '#') return {};
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool blank(const std::string& text) {
  return words(text).empty();
}

std::optional<long> number(const std::string& w) {
  if (w.empty()) return std::nullopt;
  char* end = nullptr;
  long v = std::strtol(w.c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  return v;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "%s: cannot write file\n", path.c_str());
    std::exit(1);
  }
}

void put16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// ---- palette: "INDEX KEY #RRGGBB [name]" per line; KEY is the character that stands for the
// colour in tile art. Colours not listed are black.
struct Palette {
  std::array<std::uint8_t, 768> rgb{};
  std::map<char, int> index_of_key;
};

Palette read_palette(const std::string& path) {
  Source src(path);
  Palette pal;
  std::array<bool, 256> seen{};
  for (const Line& l : src.lines()) {
    auto w = words(l.text);
    if (w.empty()) continue;
    if (w.size() < 3) src.fail(l.number, "expected INDEX KEY #RRGGBB");
    auto idx = number(w[0]);
    if (!idx || *idx < 0 || *idx > 255) src.fail(l.number, "colour index must be 0 to 255");
    if (seen[*idx]) src.fail(l.number, "colour " + w[0] + " is listed twice");
    seen[*idx] = true;
    if (w[1].size() != 1) src.fail(l.number, "key must be one character");
    char key = w[1][0];
    if (pal.index_of_key.count(key))
      src.fail(l.number, std::string("key '") + key + "' is used twice");
    pal.index_of_key[key] = static_cast<int>(*idx);
    const std::string& hex = w[2];
    if (hex.size() != 7 || hex[0] != '#') src.fail(l.number, "colour must be #RRGGBB");
    char* end = nullptr;
    unsigned long v = std::strtoul(hex.c_str() + 1, &end, 16);
    if (*end != '\0') src.fail(l.number, "colour must be #RRGGBB");
    pal.rgb[*idx * 3 + 0] = static_cast<std::uint8_t>(v >> 16);
    pal.rgb[*idx * 3 + 1] = static_cast<std::uint8_t>(v >> 8);
    pal.rgb[*idx * 3 + 2] = static_cast<std::uint8_t>(v);
  }
  return pal;
}

// ---- tiles: "tile N [name]" then 16 rows of 16 keys, or "tile N [name] mirror M" (tile M
// flipped left to right). Tiles are numbered 0, 1, 2 ... without gaps, at most 200.
std::vector<std::uint8_t> read_tiles(const Palette& pal, const std::string& path) {
  Source src(path);
  std::vector<std::array<std::uint8_t, 256>> tiles;
  const auto& lines = src.lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto w = words(lines[i].text);
    if (w.empty()) continue;
    int at = lines[i].number;
    if (w[0] != "tile" || w.size() < 2) src.fail(at, "expected \"tile N\"");
    auto n = number(w[1]);
    if (!n || *n != static_cast<long>(tiles.size()))
      src.fail(at, "tiles are numbered in order: expected tile " + std::to_string(tiles.size()));
    if (*n >= 200) src.fail(at, "the tile store holds 200 tiles (0 to 199)");
    std::array<std::uint8_t, 256> t{};
    if (w.size() >= 4 && w[w.size() - 2] == "mirror") {
      auto m = number(w.back());
      if (!m || *m < 0 || *m >= *n) src.fail(at, "mirror needs an earlier tile");
      for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) t[r * 16 + c] = tiles[*m][r * 16 + 15 - c];
      tiles.push_back(t);
      continue;
    }
    for (int r = 0; r < 16; ++r) {
      ++i;
      if (i >= lines.size()) src.fail(src.last_line(), "tile " + w[1] + " needs 16 rows");
      const std::string& row = lines[i].text;
      if (row.size() < 16) src.fail(lines[i].number, "a tile row has 16 keys");
      for (int c = 0; c < 16; ++c) {
        auto k = pal.index_of_key.find(row[c]);
        if (k == pal.index_of_key.end())
          src.fail(lines[i].number, std::string("key '") + row[c] + "' is not in the palette");
        t[r * 16 + c] = static_cast<std::uint8_t>(k->second);
      }
      if (!blank(row.substr(16))) src.fail(lines[i].number, "a tile row has 16 keys");
    }
    tiles.push_back(t);
  }
  std::vector<std::uint8_t> out;
  put16(out, static_cast<int>(tiles.size()));
  for (const auto& t : tiles) out.insert(out.end(), t.begin(), t.end());
  return out;
}

// ---- font: "glyph C" then 8 rows of 8 cells, '#' set and '.' clear; all 38 glyphs of
// A-Z . / 0-9, in any order.
int glyph_index(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c == '.') return 26;
  if (c == '/') return 27;
  if (c >= '0' && c <= '9') return c - '0' + 28;
  return -1;
}

std::vector<std::uint8_t> read_font(const std::string& path) {
  Source src(path);
  std::vector<std::uint8_t> out(38 * 8, 0);
  std::array<bool, 38> seen{};
  const auto& lines = src.lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto w = words(lines[i].text);
    if (w.empty()) continue;
    int at = lines[i].number;
    if (w[0] != "glyph" || w.size() != 2 || w[1].size() != 1) src.fail(at, "expected \"glyph C\"");
    const std::string& ch = w[1];
    int g = glyph_index(ch[0]);
    if (g < 0) src.fail(at, "the font has A-Z, '.', '/' and 0-9 only");
    if (seen[g]) src.fail(at, "glyph " + ch + " is drawn twice");
    seen[g] = true;
    for (int r = 0; r < 8; ++r) {
      ++i;
      if (i >= lines.size()) src.fail(src.last_line(), "glyph " + ch + " needs 8 rows");
      const std::string& row = lines[i].text;
      if (row.size() < 8) src.fail(lines[i].number, "a glyph row has 8 cells");
      std::uint8_t bits = 0;
      for (int c = 0; c < 8; ++c) {
        if (row[c] == '#')
          bits |= static_cast<std::uint8_t>(0x80 >> c);
        else if (row[c] != '.')
          src.fail(lines[i].number, "glyph cells are '#' or '.'");
      }
      out[g * 8 + r] = bits;
    }
  }
  for (int g = 0; g < 38; ++g)
    if (!seen[g])
      src.fail(src.last_line(), "the font lacks a glyph (number " + std::to_string(g) + ")");
  return out;
}

// ---- map: a "legend" section of "KEY TILE [name]" lines, then "map" and the rows of keys,
// all of one width. The game needs at least 28 x 8 cells and at most 32767.
std::vector<std::uint8_t> read_map(const std::string& path) {
  Source src(path);
  std::map<char, int> tile_of_key;
  std::vector<std::string> rows;
  enum class Section { none, legend, map } section = Section::none;
  int first_row_line = 0;
  for (const Line& l : src.lines()) {
    if (section == Section::map) {
      if (l.text.empty()) continue;
      if (!rows.empty() && l.text.size() != rows[0].size())
        src.fail(l.number, "every map row has " + std::to_string(rows[0].size()) + " cells");
      for (char k : l.text)
        if (!tile_of_key.count(k))
          src.fail(l.number, std::string("key '") + k + "' is not in the legend");
      if (rows.empty()) first_row_line = l.number;
      rows.push_back(l.text);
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
    if (section != Section::legend) src.fail(l.number, "expected \"legend\" or \"map\"");
    if (w[0].size() != 1 || w.size() < 2) src.fail(l.number, "expected KEY TILE");
    auto t = number(w[1]);
    if (!t || *t < 0 || *t > 199) src.fail(l.number, "tile must be 0 to 199");
    if (tile_of_key.count(w[0][0])) src.fail(l.number, "key '" + w[0] + "' is used twice");
    tile_of_key[w[0][0]] = static_cast<int>(*t);
  }
  if (rows.empty()) src.fail(src.last_line(), "the map has no rows");
  long width = static_cast<long>(rows[0].size());
  long height = static_cast<long>(rows.size());
  if (width < 28 || height < 8)
    src.fail(first_row_line, "map is " + std::to_string(width) + " x " + std::to_string(height) +
                                 " cells; at least 28 x 8 needed");
  if (width * height > 32767)
    src.fail(first_row_line,
             "map has " + std::to_string(width * height) + " cells; at most 32767 allowed");
  std::vector<std::uint8_t> out;
  put16(out, static_cast<int>(width));
  put16(out, static_cast<int>(height));
  for (const auto& r : rows)
    for (char k : r) out.push_back(static_cast<std::uint8_t>(tile_of_key[k]));
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: gamedata palette PALETTE.TXT OUT\n"
               "       gamedata tiles PALETTE.TXT TILES.TXT OUT\n"
               "       gamedata font FONT.TXT OUT\n"
               "       gamedata map MAP.TXT OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "palette") {
    auto pal = read_palette(a[1]);
    write_file(a[2], std::vector<std::uint8_t>(pal.rgb.begin(), pal.rgb.end()));
  } else if (a.size() == 4 && a[0] == "tiles") {
    write_file(a[3], read_tiles(read_palette(a[1]), a[2]));
  } else if (a.size() == 3 && a[0] == "font") {
    write_file(a[2], read_font(a[1]));
  } else if (a.size() == 3 && a[0] == "map") {
    write_file(a[2], read_map(a[1]));
  } else {
    return usage();
  }
  return 0;
}
