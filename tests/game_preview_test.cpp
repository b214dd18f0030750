// gamepreview's pictures: the palette is the adapter's 6-bit colours (PALETTE.PLT's bytes over
// 4) scaled to 8 bits with rounding, as the host's screenshots have them, and every picture
// shows it.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game_preview/preview.h"
#include "host/core/png.h"

namespace {

namespace fs = std::filesystem;

struct ColourCase {
  int index;            // the palette entry
  unsigned char file;   // its bytes in PALETTE.PLT
  unsigned char shown;  // its components in the PNG's palette
};

TEST(GamePreview, PaletteIsTheAdaptersColoursRounded) {
  // 6-bit 32 is 129.5 on the 8-bit scale and 33 is 133.6: truncation gives 129 and 133. The
  // adapter keeps no more than 6 bits: 83h shows as 80h does.
  const std::array<ColourCase, 6> cases{
      {{0, 0x00, 0}, {1, 0x04, 4}, {2, 0x80, 130}, {3, 0x84, 134}, {4, 0x83, 130}, {5, 0xFC, 255}}};
  const fs::path dir = fs::path(testing::TempDir()) / "game_preview";
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  for (const char* name : {"SAMPLE.PAT", "ENG.FNT", "MAP01.MAP"}) {
    fs::copy_file(fs::path(WALKDEMO_DATA_DIR) / name, dir / "data" / name);
  }
  std::vector<char> palette(768, 0);
  for (const auto& c : cases) {
    for (int k = 0; k < 3; ++k) palette[3 * c.index + k] = static_cast<char>(c.file);
  }
  std::ofstream(dir / "data" / "PALETTE.PLT", std::ios::binary)
      .write(palette.data(), static_cast<std::streamsize>(palette.size()));

  ASSERT_EQ(game_preview::write_previews(dir / "data", dir / "out", 2), std::nullopt);
  for (const char* name : {"start.png", "map.png", "tiles.png"}) {
    const auto image = host::read_indexed_png(dir / "out" / name);
    ASSERT_TRUE(image) << name;
    for (const auto& c : cases) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(image->palette[3 * c.index + k], c.shown)
            << name << ": entry " << c.index << " from byte " << int{c.file};
      }
    }
  }
  const auto start = host::read_indexed_png(dir / "out" / "start.png");
  EXPECT_EQ(start->width, 640);
  EXPECT_EQ(start->height, 400);
}

}  // namespace
