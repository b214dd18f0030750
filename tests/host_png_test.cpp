// Screenshots: indexed PNGs whose pixels are the frame-buffer bytes and whose palette is the
// colour registers scaled from 6 to 8 bits.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/core/png.h"
#include "host/core/screenshot.h"

namespace {

// Only builds the path. The tests share one folder, so each file needs a name of its own.
std::filesystem::path temp_file(const char* name) {
  return std::filesystem::path(testing::TempDir()) / name;
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  // Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty vector.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A pseudo-random byte sequence, the same on every run.
std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on any platform. The top
    // byte is used because the low bits of such a generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(seed >> 24);
  }
  return v;
}

TEST(HostPng, ARoundTripKeepsEveryPixelAndPaletteEntry) {
  host::IndexedImage image;
  image.width = 320;
  image.height = 200;
  image.pixels = noise(320 * 200, 1);
  // 256 entries of three bytes each.
  const auto palette = noise(768, 2);
  std::copy(palette.begin(), palette.end(), image.palette.begin());
  const auto path = temp_file("roundtrip.png");
  // The writer returns an error text; an empty one means success.
  ASSERT_EQ(host::write_indexed_png(path, image), "");

  const auto back = host::read_indexed_png(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 320);
  EXPECT_EQ(back->height, 200);
  EXPECT_EQ(back->pixels, image.pixels);
  EXPECT_EQ(back->palette, image.palette);

  // The file itself: IHDR says 8 bits per pixel, colour type 3 (palette), and PLTE holds 256
  // entries.
  const auto bytes = file_bytes(path);
  // The 8-byte signature and the 25-byte IHDR chunk end at 33, and the next chunk's length and
  // type end at 41. Within IHDR the type is at 12, width and height fill 16 to 23, and depth and
  // colour type follow at 24 and 25.
  ASSERT_GT(bytes.size(), 41u);
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
  EXPECT_EQ(bytes[24], 8);
  EXPECT_EQ(bytes[25], 3);
  const std::string text(bytes.begin(), bytes.end());
  const auto plte = text.find("PLTE");
  ASSERT_NE(plte, std::string::npos);
  // A chunk's length is the four bytes before its type, high byte first: 00 00 03 00 is 3 << 8 =
  // 768. Widening each byte first keeps the shift by 24 out of signed arithmetic.
  const auto length = (std::uint32_t{bytes[plte - 4]} << 24) |
                      (std::uint32_t{bytes[plte - 3]} << 16) |
                      (std::uint32_t{bytes[plte - 2]} << 8) | bytes[plte - 1];
  EXPECT_EQ(length, 768u);
}

TEST(HostPng, BadInputIsRefused) {
  host::IndexedImage image;
  image.width = 4;
  image.height = 4;
  // One pixel short of 4 x 4; the writer must check the count against the size. With 16 pixels the
  // image is good, so the next failure comes from the path alone.
  image.pixels.resize(15);
  EXPECT_NE(host::write_indexed_png(temp_file("short.png"), image), "");
  image.pixels.resize(16);
  EXPECT_NE(host::write_indexed_png("/nonexistent/dir/x.png", image), "");
  EXPECT_FALSE(host::read_indexed_png("/nonexistent/x.png"));
  std::ofstream(temp_file("not.png")) << "not a picture";
  EXPECT_FALSE(host::read_indexed_png(temp_file("not.png")));
}

TEST(HostScreenshot, ColourRegistersScaleFrom6To8BitsRounded) {
  // The result is value * 255 / 63, rounded: 31 gives 125.48, so 125, and 32 gives 129.52, so 130.
  // A plain shift by two would turn 63 into 252 and full white would be lost.
  const std::pair<int, int> cases[] = {{0, 0},    {1, 4},    {2, 8},    {21, 85},
                                       {31, 125}, {32, 130}, {62, 251}, {63, 255}};
  for (const auto& [six, eight] : cases) {
    EXPECT_EQ(host::dac_to_8bit(static_cast<std::uint8_t>(six)), eight) << six;
  }
}

TEST(HostScreenshot, AFrameIsSavedAsItsBytesAndPalette) {
  pc::Frame frame;
  frame.graphics = true;
  frame.pixels = noise(64000, 3);
  frame.palette.resize(768);
  // Colour registers hold 6 bits, so the ramp starts again at 64. Byte 64 + 32 therefore holds 32
  // and must read back as 130.
  for (std::size_t i = 0; i < 768; ++i) frame.palette[i] = static_cast<std::uint8_t>(i % 64);
  const auto path = temp_file("frame.png");
  ASSERT_EQ(host::save_frame_png(path, frame), "");
  const auto back = host::read_indexed_png(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, frame.pixels);
  EXPECT_EQ(back->palette[0], 0);
  EXPECT_EQ(back->palette[1], 4);
  EXPECT_EQ(back->palette[63], 255);
  EXPECT_EQ(back->palette[64 + 32], 130);

  // The pixels and palette stay valid, so the refusal depends on this flag alone, and it must come
  // before a file is created.
  frame.graphics = false;
  EXPECT_NE(host::save_frame_png(temp_file("text.png"), frame), "");
  EXPECT_FALSE(std::filesystem::exists(temp_file("text.png")));
}

}  // namespace
