/*
 * Draws three pictures from the game's data files and writes them as indexed PNGs. load reads and
 * checks the files into one Data, which the drawing functions then read without changing it.
 * Pixels are palette indices throughout; the palette itself is applied at encoding. All three
 * pictures are drawn and measured before the output folder is touched, then scaled, encoded and
 * written one after another. A problem found on the way is thrown as Unusable and becomes
 * write_previews' returned message.
 */
#include "game_preview/preview.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/png.h"
#include "host/core/screenshot.h"
#include "shell/files.h"
#include "shell/output_file.h"

namespace game_preview {

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMostFileBytes = 1 << 20;       // far more than any data file holds
constexpr std::size_t kMostPicturePixels = 1u << 28;  // a picture's bytes in memory
constexpr int kTiles = 200;
// start_frame reads map columns 10 to 27 and rows 0 to 7, so a smaller map would make it read
// outside the cells.
constexpr int kMinMapWidth = 28, kMinMapHeight = 8;  // the window the game shows first
constexpr long kMostMapCells = 32767;

// Why the preview cannot be made: "PATH: what is wrong".
struct Unusable {
  std::string message;
};

Bytes slurp(const fs::path& p) {
  std::string error;
  auto bytes = shell::read_input(p, kMostFileBytes, error);
  if (!bytes) throw Unusable{shell::escaped(error)};
  if (bytes->empty()) throw Unusable{shell::escaped(p.string()) + ": empty"};
  return Bytes(bytes->begin(), bytes->end());
}

[[noreturn]] void damaged(const fs::path& p, const std::string& what) {
  throw Unusable{shell::escaped(p.string()) + ": " + what};
}

struct Picture {
  int width = 0, height = 0;
  Bytes pixels;
  // The product is an int: an unscaled map has at most 32767 x 256 = 8,388,352 pixels, and
  // check_size limits a scaled picture before it is made.
  Picture(int w, int h, std::uint8_t fill) : width(w), height(h), pixels(w * h, fill) {}
  // Checks no bounds: an x past the width would land in the next row, so callers must keep to the
  // picture.
  void put(int x, int y, std::uint8_t c) { pixels[y * width + x] = c; }
};

struct Data {
  Bytes palette;             // 768 bytes, 8-bit
  std::vector<Bytes> tiles;  // 200 tiles, missing ones white
  int tile_count = 0;        // as the tile file says, at most 200
  Bytes font;                // 304 bytes
  int width = 0, height = 0;
  Bytes cells;

  // The tile for a map cell; cells past the 200 tiles show white, as missing tiles do.
  const Bytes& cell_tile(int cell) const { return tiles[cell < kTiles ? cell : kTiles]; }
};

Data load(const fs::path& dir) {
  Data d;
  d.palette = slurp(dir / "PALETTE.PLT");
  // Cuts a longer file and pads a shorter one with zeros, so png_bytes can read all 768 bytes.
  d.palette.resize(768, 0);
  const fs::path pat_path = dir / "SAMPLE.PAT";
  Bytes pat = slurp(pat_path);
  // The count is a signed little-endian 16-bit number, so FF FF reads as -1 and is refused below;
  // a one-byte file counts as 0.
  const int count = pat.size() >= 2 ? static_cast<std::int16_t>(pat[0] | pat[1] << 8) : 0;
  if (count < 1) damaged(pat_path, "holds no tile");
  d.tile_count = std::min(count, kTiles);
  d.tiles.assign(kTiles + 1, Bytes(256, 15));  // and one white tile past the end
  // A tile is copied when all its 256 bytes are there: a 600-byte file yields tiles 0 and 1, as
  // tile 2 would end at byte 770, and the others stay white.
  for (int t = 0; t < count && t < kTiles && 2 + (t + 1) * 256 <= static_cast<int>(pat.size()); ++t)
    d.tiles[t].assign(pat.begin() + 2 + t * 256, pat.begin() + 2 + (t + 1) * 256);
  d.font = slurp(dir / "ENG.FNT");
  d.font.resize(304, 0);
  const fs::path map_path = dir / "MAP01.MAP";
  Bytes map = slurp(map_path);
  if (map.size() < 4) damaged(map_path, "not a map: shorter than its 4-byte size");
  d.width = static_cast<std::int16_t>(map[0] | map[1] << 8);
  d.height = static_cast<std::int16_t>(map[2] | map[3] << 8);
  const long cells = static_cast<long>(d.width) * d.height;
  // Negative sizes fail the minimum tests, so two negatives with a positive product do not pass.
  if (d.width < kMinMapWidth || d.height < kMinMapHeight || cells > kMostMapCells) {
    damaged(map_path, "a map of " + std::to_string(d.width) + " x " + std::to_string(d.height) +
                          " cells; the game takes at least 28 x 8 and at most 32767 cells");
  }
  if (static_cast<long>(map.size()) - 4 < cells) {
    damaged(map_path, "cut short: " + std::to_string(map.size() - 4) + " of its " +
                          std::to_string(cells) + " cells");
  }
  d.cells.assign(map.begin() + 4, map.begin() + 4 + cells);
  return d;
}

void tile(Picture& pic, const Bytes& t, int x0, int y0) {
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) pic.put(x0 + c, y0 + r, t[r * 16 + c]);
}

// Ground tile `ground` with sprite `sprite` over it, colour 248 transparent.
Bytes compose(const Data& d, int ground, int sprite) {
  Bytes out = d.cell_tile(ground);
  for (int i = 0; i < 256; ++i)
    if (d.tiles[sprite][i] != 248) out[i] = d.tiles[sprite][i];
  return out;
}

void text(Picture& pic, const Data& d, int x, int y, const std::string& s, std::uint8_t colour) {
  for (char ch : s) {
    // '.', '/' and the digits are consecutive characters, 46 to 57, so less 20 they are glyphs 26
    // to 37, after the letters' 0 to 25. Other characters, such as a space, give -1: nothing is
    // drawn, but the position still advances.
    int g = ch >= 'A' && ch <= 'Z' ? ch - 'A' : ch >= '.' && ch <= '9' ? ch - 20 : -1;
    for (int r = 0; g >= 0 && r < 8; ++r)
      for (int k = 0; k < 8; ++k)
        if (d.font[g * 8 + r] & (0x80 >> k)) pic.put(x + k, y + r, colour);
    x += 8;
  }
}

// h and t are the right column and the bottom row, inclusive, not sizes: 60, 176, 319, 183 frames
// 260 x 8 pixels. The second loop skips the corners the first has drawn.
void box(Picture& pic, int x, int y, int h, int t, std::uint8_t c) {
  for (int i = x; i <= h; ++i) pic.put(i, y, c), pic.put(i, t, c);
  for (int k = y + 1; k < t; ++k) pic.put(x, k, c), pic.put(h, k, c);
}

Picture start_frame(const Data& d) {
  Picture pic(320, 200, 0);
  for (int i = 1; i <= 18; ++i)
    tile(pic, d.tiles[32], 16 * i, 0), tile(pic, d.tiles[32], 16 * i, 144);
  for (int i = 1; i <= 8; ++i)
    tile(pic, d.tiles[33], 0, 16 * i), tile(pic, d.tiles[33], 304, 16 * i);
  tile(pic, d.tiles[34], 0, 0);
  tile(pic, d.tiles[35], 304, 0);
  tile(pic, d.tiles[36], 0, 144);
  tile(pic, d.tiles[37], 304, 144);
  // 40 characters of 8 pixels fill the 320-pixel row exactly; a longer line would run into the
  // next pixel row.
  text(pic, d, 0, 164, "H.P 000/000  EXP 00000/00000  GOLD 01000", 15);
  text(pic, d, 0, 176, "PLAYER", 15);
  box(pic, 60, 176, 319, 183, 14);
  text(pic, d, 0, 188, "ENEMY", 32);
  box(pic, 60, 188, 319, 195, 15);
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 18; ++k) {
      int cell = d.cells[i * d.width + 10 + k];
      bool hero = (10 + k == 19 && i == 5);
      // On ground tiles 14 to 19 the hero is left out and the ground alone shows; otherwise he is
      // drawn at k = 9, i = 5, which is pixel 160, 96.
      bool hidden = cell >= 14 && cell <= 19;
      tile(pic, hero && !hidden ? compose(d, cell, 25) : d.cell_tile(cell), 16 * (k + 1),
           16 * (i + 1));
    }
  return pic;
}

Picture whole_map(const Data& d) {
  Picture pic(d.width * 16, d.height * 16, 0);
  for (int n = 0; n < d.height; ++n)
    for (int m = 0; m < d.width; ++m) {
      int cell = d.cells[n * d.width + m];
      // Unlike start_frame, this marks the hero's start even on tiles 14 to 19.
      tile(pic, m == 19 && n == 5 ? compose(d, cell, 25) : d.cell_tile(cell), m * 16, n * 16);
    }
  return pic;
}

Picture tile_sheet(const Data& d, int count) {
  // An 18-pixel pitch leaves a one-pixel margin around each tile, and the row count rounds up: 11
  // tiles take 2 rows, with tile 10 at 1, 19.
  Picture pic(10 * 18, ((count + 9) / 10) * 18, 19);
  for (int t = 0; t < count; ++t) tile(pic, d.tiles[t], (t % 10) * 18 + 1, (t / 10) * 18 + 1);
  return pic;
}

Picture scaled(const Picture& pic, int scale) {
  Picture out(pic.width * scale, pic.height * scale, 0);
  // Integer division repeats each source pixel: at scale 3, columns 0 to 2 come from column 0 and
  // 3 to 5 from column 1.
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.put(x, y, pic.pixels[(y / scale) * pic.width + x / scale]);
  return out;
}

// The picture as an indexed PNG, its palette the adapter's 6-bit colours (the file's bytes over
// 4) scaled to 8 bits as the host's screenshots scale them; nothing should libpng refuse it.
std::optional<std::vector<unsigned char>> png_bytes(const Picture& pic, const Bytes& palette) {
  host::IndexedImage image;
  image.width = pic.width;
  image.height = pic.height;
  image.pixels = pic.pixels;
  for (int i = 0; i < 256 * 3; ++i) {
    image.palette[i] = host::dac_to_8bit(static_cast<std::uint8_t>(palette[i] / 4));
  }
  std::string error;
  return host::encode_indexed_png(image, error);
}

// A picture `scale` times the size of one `width` x `height`, within what memory takes.
void check_size(const char* name, int width, int height, int scale) {
  // Computed in double because the product could overflow an int. The 320 x 200 screen passes at
  // scale 64 (262,144,000 pixels) and is refused at 65 (270,400,000).
  const double pixels = static_cast<double>(width) * height * scale * scale;
  if (pixels > static_cast<double>(kMostPicturePixels)) {
    throw Unusable{std::string(name) + ": at scale " + std::to_string(scale) + " it would be " +
                   std::to_string(width * scale) + " x " + std::to_string(height * scale) +
                   " pixels, more than this tool makes"};
  }
}

}  // namespace

std::optional<std::string> write_previews(const fs::path& data_dir, const fs::path& out_dir,
                                          int scale) {
  try {
    std::error_code ec;
    if (!fs::is_directory(data_dir, ec)) {
      const auto problem = shell::input_problem(data_dir);
      throw Unusable{shell::escaped(data_dir.string()) + ": " + problem.value_or("not a folder")};
    }
    const Data d = load(data_dir);
    const Picture start = start_frame(d);
    const Picture map = whole_map(d);
    const Picture sheet = tile_sheet(d, d.tile_count);
    check_size("start.png", start.width, start.height, scale);
    check_size("map.png", map.width, map.height, scale);
    check_size("tiles.png", sheet.width, sheet.height, scale);
    if (fs::exists(out_dir, ec) && !fs::is_directory(out_dir, ec)) {
      throw Unusable{shell::escaped(out_dir.string()) + ": not a folder"};
    }
    // create_directories also returns false when the folder already exists, so a failure needs ec
    // set as well.
    if (!fs::create_directories(out_dir, ec) && ec) {
      throw Unusable{shell::escaped(out_dir.string()) +
                     ": cannot be made: " + shell::errno_text(ec.value())};
    }
    for (const auto& [name, pic] : {std::pair{"start.png", &start}, std::pair{"map.png", &map},
                                    std::pair{"tiles.png", &sheet}}) {
      const auto bytes = png_bytes(scaled(*pic, scale), d.palette);
      std::string error;
      if (!bytes) throw Unusable{std::string(name) + ": libpng refused the picture"};
      if (!shell::write_whole_file(out_dir / name, *bytes, error)) {
        throw Unusable{shell::escaped(error)};
      }
    }
  } catch (const Unusable& e) {
    return e.message;
  }
  return std::nullopt;
}

}  // namespace game_preview
