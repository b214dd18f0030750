// Fuzzes gamedata's readers of the asset sources. The first byte picks the reader, the rest is
// the source: 0 palette, 1 tiles (on the shipped palette), 2 font, 3 map, 4 palette and tiles
// (split at the first zero byte). A result must have its format's shape; a mistake names a line
// of the source and quotes no raw control byte.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "game/walk.h"
#include "gamedata/gamedata_text.h"

namespace {

// Parsed once, on the first call, and kept for the later inputs; a shipped palette that doesn't
// parse aborts, since the tiles reader can't be tried without one.
const gamedata::Palette& shipped_palette() {
  static const gamedata::Palette pal = [] {
    std::ifstream in(WALKDEMO_SOURCE_DIR "/assets/palette.txt", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const auto parsed = gamedata::parse_palette(text);
    if (!parsed.value) std::abort();
    return *parsed.value;
  }();
  return pal;
}

// A last line without its newline still counts: "a\nb" gives 2, "a\n" gives 1 and empty text 0.
int line_count(std::string_view text) {
  int n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) {
    const std::size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  return n;
}

void check_mistake(const gamedata::Mistake& m, std::string_view text) {
  if (m.what.empty() || m.line < 0 || m.line > line_count(text)) std::abort();
  for (unsigned char c : m.what)
    if (c < 0x20 || c > 0x7E) std::abort();
}

// The value is signed, as the game reads it: bytes FF FF give -1. The caller checks first that
// both bytes exist.
int le16(const gamedata::Bytes& b, std::size_t at) {
  return static_cast<std::int16_t>(b[at] | b[at + 1] << 8);
}

void check_tiles(const gamedata::Parsed<gamedata::Bytes>& r, std::string_view text) {
  if (!r.value) return check_mistake(r.mistake, text);
  const auto& b = *r.value;
  if (b.size() < 2 + 256) std::abort();
  const int count = le16(b, 0);
  // The range test comes first because a negative count would turn into a huge unsigned number in
  // the product.
  if (count < 1 || count > 200 || b.size() != 2 + 256u * count) std::abort();
}

void check_map(const gamedata::Parsed<gamedata::Bytes>& r, std::string_view text) {
  if (!r.value) return check_mistake(r.mistake, text);
  const auto& b = *r.value;
  if (b.size() < 4) std::abort();
  const int w = le16(b, 0), h = le16(b, 2);
  // The game's window is 18 cells wide and starts at column 10, hence 28 columns; its 16-bit cell
  // index sets the upper limit of 32767.
  if (w < 28 || h < 8 || static_cast<long>(w) * h > 32767) std::abort();
  if (b.size() != 4u + static_cast<std::size_t>(w) * h) std::abort();
  // Cells start after the 4 header bytes; the game's store holds 200 tiles, so 199 is the last
  // valid number.
  for (std::size_t i = 4; i < b.size(); ++i)
    if (b[i] > 199) std::abort();
  if (!game::passable_tile(b[4 + game::kStartRow * w + game::kStartColumn])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {
      const auto pal = gamedata::parse_palette(text);
      if (!pal.value) check_mistake(pal.mistake, text);
      break;
    }
    case 1:
      check_tiles(gamedata::parse_tiles(shipped_palette(), text), text);
      break;
    case 2: {
      const auto font = gamedata::parse_font(text);
      // 38 glyphs of 8 bytes each, the size of the game's EF table.
      if (font.value ? font.value->size() != 304 : false) std::abort();
      if (!font.value) check_mistake(font.mistake, text);
      break;
    }
    case 3:
      check_map(gamedata::parse_map(text), text);
      break;
    case 4: {
      // Each part is checked against its own text, so line numbers in the tiles part start again
      // after the zero byte.
      const std::size_t cut = text.find('\0');
      if (cut == std::string_view::npos) break;
      const auto pal = gamedata::parse_palette(text.substr(0, cut));
      if (!pal.value) {
        check_mistake(pal.mistake, text.substr(0, cut));
        break;
      }
      check_tiles(gamedata::parse_tiles(*pal.value, text.substr(cut + 1)), text.substr(cut + 1));
      break;
    }
  }
  return 0;
}
