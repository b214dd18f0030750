// gamepreview: pictures of the game's data files, for whoever draws the tiles and the map.
//
//   gamepreview DATA_DIR OUT_DIR [SCALE]
//
// Reads PALETTE.PLT, SAMPLE.PAT, ENG.FNT and MAP01.MAP from DATA_DIR and writes, as indexed
// PNGs in OUT_DIR: start.png (the screen as the game first shows it, drawn here from the files
// alone), map.png (the whole map, one tile per cell, the hero at his start) and tiles.png (every
// tile in a grid ten tiles wide, on grey), each pixel SCALE pixels wide and high (default 1).
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open file\n", p.string().c_str());
    std::exit(1);
  }
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Picture {
  int width = 0, height = 0;
  Bytes pixels;
  Picture(int w, int h, std::uint8_t fill) : width(w), height(h), pixels(w * h, fill) {}
  void put(int x, int y, std::uint8_t c) { pixels[y * width + x] = c; }
};

struct Data {
  Bytes palette;             // 768 bytes, 8-bit
  std::vector<Bytes> tiles;  // 200 tiles, missing ones white
  Bytes font;                // 304 bytes
  int width = 0, height = 0;
  Bytes cells;
};

Data load(const std::filesystem::path& dir) {
  Data d;
  d.palette = slurp(dir / "PALETTE.PLT");
  d.palette.resize(768, 0);
  Bytes pat = slurp(dir / "SAMPLE.PAT");
  int count = pat.size() >= 2 ? static_cast<std::int16_t>(pat[0] | pat[1] << 8) : 0;
  d.tiles.assign(200, Bytes(256, 15));
  for (int t = 0; t < count && t < 200 && 2 + (t + 1) * 256 <= static_cast<int>(pat.size()); ++t)
    d.tiles[t].assign(pat.begin() + 2 + t * 256, pat.begin() + 2 + (t + 1) * 256);
  d.font = slurp(dir / "ENG.FNT");
  d.font.resize(304, 0);
  Bytes map = slurp(dir / "MAP01.MAP");
  d.width = static_cast<std::int16_t>(map[0] | map[1] << 8);
  d.height = static_cast<std::int16_t>(map[2] | map[3] << 8);
  d.cells.assign(map.begin() + 4, map.end());
  d.cells.resize(static_cast<std::size_t>(d.width) * d.height, 0);
  return d;
}

void tile(Picture& pic, const Bytes& t, int x0, int y0) {
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) pic.put(x0 + c, y0 + r, t[r * 16 + c]);
}

// Ground tile `ground` with sprite `sprite` over it, colour 248 transparent.
Bytes compose(const Data& d, int ground, int sprite) {
  Bytes out = d.tiles[ground];
  for (int i = 0; i < 256; ++i)
    if (d.tiles[sprite][i] != 248) out[i] = d.tiles[sprite][i];
  return out;
}

void text(Picture& pic, const Data& d, int x, int y, const std::string& s, std::uint8_t colour) {
  for (char ch : s) {
    int g = ch >= 'A' && ch <= 'Z' ? ch - 'A' : ch >= '.' && ch <= '9' ? ch - 20 : -1;
    for (int r = 0; g >= 0 && r < 8; ++r)
      for (int k = 0; k < 8; ++k)
        if (d.font[g * 8 + r] & (0x80 >> k)) pic.put(x + k, y + r, colour);
    x += 8;
  }
}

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
  text(pic, d, 0, 164, "H.P 000/000  EXP 00000/00000  GOLD 01000", 15);
  text(pic, d, 0, 176, "PLAYER", 15);
  box(pic, 60, 176, 319, 183, 14);
  text(pic, d, 0, 188, "ENEMY", 32);
  box(pic, 60, 188, 319, 195, 15);
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 18; ++k) {
      int cell = d.cells[i * d.width + 10 + k];
      bool hero = (10 + k == 19 && i == 5);
      bool hidden = cell >= 14 && cell <= 19;
      tile(pic, hero && !hidden ? compose(d, cell, 25) : d.tiles[cell], 16 * (k + 1), 16 * (i + 1));
    }
  return pic;
}

Picture whole_map(const Data& d) {
  Picture pic(d.width * 16, d.height * 16, 0);
  for (int n = 0; n < d.height; ++n)
    for (int m = 0; m < d.width; ++m) {
      int cell = d.cells[n * d.width + m];
      tile(pic, m == 19 && n == 5 ? compose(d, cell, 25) : d.tiles[cell], m * 16, n * 16);
    }
  return pic;
}

Picture tile_sheet(const Data& d, int count) {
  Picture pic(10 * 18, ((count + 9) / 10) * 18, 19);
  for (int t = 0; t < count; ++t) tile(pic, d.tiles[t], (t % 10) * 18 + 1, (t / 10) * 18 + 1);
  return pic;
}

Picture scaled(const Picture& pic, int scale) {
  Picture out(pic.width * scale, pic.height * scale, 0);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      out.put(x, y, pic.pixels[(y / scale) * pic.width + x / scale]);
  return out;
}

void write_png(const std::filesystem::path& p, const Picture& pic, const Bytes& palette) {
  FILE* f = std::fopen(p.string().c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "%s: cannot write file\n", p.string().c_str());
    std::exit(1);
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, pic.width, pic.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 256> pal{};
  // The adapter keeps 6 bits per component; show what it shows.
  for (int i = 0; i < 256; ++i)
    pal[i] = {static_cast<png_byte>((palette[3 * i] / 4) * 255 / 63),
              static_cast<png_byte>((palette[3 * i + 1] / 4) * 255 / 63),
              static_cast<png_byte>((palette[3 * i + 2] / 4) * 255 / 63)};
  png_set_PLTE(png, info, pal.data(), 256);
  png_write_info(png, info);
  for (int y = 0; y < pic.height; ++y)
    png_write_row(png, const_cast<png_bytep>(pic.pixels.data() + y * pic.width));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: gamepreview DATA_DIR OUT_DIR [SCALE]\n");
    return 2;
  }
  Data d = load(argv[1]);
  std::filesystem::path out = argv[2];
  std::filesystem::create_directories(out);
  Bytes pat = slurp(std::filesystem::path(argv[1]) / "SAMPLE.PAT");
  int count = static_cast<std::int16_t>(pat[0] | pat[1] << 8);
  int scale = argc == 4 ? std::max(1, std::atoi(argv[3])) : 1;
  write_png(out / "start.png", scaled(start_frame(d), scale), d.palette);
  write_png(out / "map.png", scaled(whole_map(d), scale), d.palette);
  write_png(out / "tiles.png", scaled(tile_sheet(d, count), scale), d.palette);
  return 0;
}
