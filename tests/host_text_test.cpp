// The text screen: the font's glyphs in their cells, the 16 colours, blinking and the cursor.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/font.h"
#include "host/core/text_screen.h"
#include "pc/machine.h"

namespace {

// Integer division rounds this down to 14285714 ns.
constexpr std::uint64_t kRetraceNs = 1'000'000'000ull / 70;

// A text frame of blank 0720h cells with `text` from (row, column) in `attribute`.
pc::Frame text_frame(const std::string& text, int row = 0, int column = 0,
                     std::uint8_t attribute = 0x07) {
  pc::Frame f;
  // Each cell is two bytes, the character and then its attribute, so the 2000 cells make 4000
  // bytes.
  for (int i = 0; i < 80 * 25; ++i) {
    f.text.push_back(' ');
    f.text.push_back(0x07);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Cell (1, 0) starts at byte 160. Text longer than its row runs on into the next, and it must
    // end within the 25 rows.
    const std::size_t at = (static_cast<std::size_t>(row * 80 + column) + i) * 2;
    f.text[at] = static_cast<std::uint8_t>(text[i]);
    f.text[at + 1] = attribute;
  }
  f.cursor_row = 24;  // out of the way unless a test moves it
  f.cursor_column = 79;
  return f;
}

// The cell (row, column) of a rendered picture as glyph rows: bit 7 where the pixel is `ink`;
// every other pixel must be `paper`.
host::Glyph cell_bits(const std::vector<std::uint32_t>& pixels, int row, int column,
                      std::uint32_t ink, std::uint32_t paper) {
  host::Glyph bits{};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Cells are 8 by 16 pixels in rows of 640: the top left pixel of cell (1, 17) is 16 * 640 +
      // 17 * 8 = 10376.
      const std::uint32_t p =
          pixels[static_cast<std::size_t>((row * 16 + y) * 640 + column * 8 + x)];
      EXPECT_TRUE(p == ink || p == paper)
          << "cell " << row << "," << column << " pixel " << x << "," << y << ": " << std::hex << p;
      // The leftmost pixel sets 80h and the rightmost 01h, the bit order of the font's glyph rows.
      if (p == ink) bits[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80 >> x);
    }
  }
  return bits;
}

constexpr std::uint32_t kGrey = 0xFFAAAAAAu;
constexpr std::uint32_t kBlack = 0xFF000000u;

TEST(HostText, RendersTheLineOfFreeMemoryWithTheFontInItsCells) {
  const std::string line = "588000 BYTES FREE";
  const pc::Frame f = text_frame(line, 1, 0);
  std::vector<std::uint32_t> pixels;
  host::render_text(f, pixels);
  // 80 cells of 8 pixels by 25 cells of 16. It is asserted first because cell_bits indexes without
  // a bounds check.
  ASSERT_EQ(pixels.size(), 640u * 400u);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const int column = static_cast<int>(i);
    EXPECT_EQ(cell_bits(pixels, 1, column, kGrey, kBlack),
              host::glyph(static_cast<std::uint8_t>(line[i])))
        << "'" << line[i] << "'";
  }
  EXPECT_EQ(cell_bits(pixels, 0, 0, kGrey, kBlack), host::Glyph{});   // the row above: blank
  // The line has 17 characters in columns 0 to 16, so column 17 is the first cell after it.
  EXPECT_EQ(cell_bits(pixels, 1, 17, kGrey, kBlack), host::Glyph{});  // after the text
}

TEST(HostText, EveryPrintableCharacterHasInkAndTheyDiffer) {
  for (int c = 0x21; c <= 0x7E; ++c) {
    const host::Glyph& g = host::glyph(static_cast<std::uint8_t>(c));
    int ink = 0;
    for (const std::uint8_t row : g) ink += __builtin_popcount(row);
    EXPECT_GT(ink, 0) << static_cast<char>(c);
    // Looking only at lower codes compares each pair once.
    for (int d = 0x21; d < c; ++d) {
      EXPECT_NE(g, host::glyph(static_cast<std::uint8_t>(d)))
          << static_cast<char>(c) << " and " << static_cast<char>(d);
    }
  }
  EXPECT_EQ(host::glyph(' '), host::Glyph{});
  EXPECT_EQ(host::glyph(0x00), host::Glyph{});
  EXPECT_EQ(host::glyph(0xDB), host::Glyph{});
}

TEST(HostText, AttributesGiveForegroundAndBackgroundColours) {
  struct Case {
    std::uint8_t attribute;
    std::uint32_t ink, paper;
  };
  // The low four bits choose the ink and the next three the paper: 1Eh is colour 14, yellow, on
  // colour 1, blue. Bit 7 is clear in every case, because it makes the character blink.
  for (const Case c : {Case{0x07, 0xFFAAAAAAu, 0xFF000000u}, Case{0x1E, 0xFFFFFF55u, 0xFF0000AAu},
                       Case{0x4F, 0xFFFFFFFFu, 0xFFAA0000u}, Case{0x70, 0xFF000000u, 0xFFAAAAAAu},
                       Case{0x68, 0xFF555555u, 0xFFAA5500u}}) {
    std::vector<std::uint32_t> pixels;
    host::render_text(text_frame("A", 3, 5, c.attribute), pixels);
    EXPECT_EQ(cell_bits(pixels, 3, 5, c.ink, c.paper), host::glyph('A')) << int{c.attribute};
  }
}

// Blinking characters are shown for 16 retraces and hidden for 16, while the cursor changes every
// 8. At retrace 16 the characters have just gone and the cursor is back; at 32 both cycles start
// again.
TEST(HostText, BlinkingCharactersAndTheCursorFollowTheRetraces) {
  pc::Frame f = text_frame("AB", 0, 0, 0x87);  // blinking light grey on black
  f.text[2 * 80 * 2 + 1] = 0x1F;               // cell (2, 0): white on blue
  f.cursor_row = 2;
  f.cursor_column = 0;
  host::Glyph cursor_on = host::glyph(' ');
  // The cursor fills glyph rows 13 and 14 across the cell in its foreground colour. The cell holds
  // a space, so this is its only ink.
  cursor_on[13] = cursor_on[14] = 0xFF;
  std::vector<std::uint32_t> pixels;
  struct Phase {
    std::uint64_t retrace;
    bool characters, cursor;
  };
  for (const Phase p :
       {Phase{0, true, true}, Phase{7, true, true}, Phase{8, true, false}, Phase{15, true, false},
        Phase{16, false, true}, Phase{31, false, false}, Phase{32, true, true}}) {
    // 32 rounded-down periods fall about 9 ns short of 32/70 s. The extra 1000 ns puts the time
    // clearly inside the retrace that is meant.
    f.time_ns = p.retrace * kRetraceNs + 1000;
    host::render_text(f, pixels);
    EXPECT_EQ(cell_bits(pixels, 0, 1, kGrey, kBlack),
              p.characters ? host::glyph('B') : host::Glyph{})
        << p.retrace;
    EXPECT_EQ(cell_bits(pixels, 2, 0, 0xFFFFFFFFu, 0xFF0000AAu),
              p.cursor ? cursor_on : host::Glyph{})
        << p.retrace;
  }
}

// The window shows a frame only when it looks different from the last one shown: frames that
// same_picture() calls alike render alike, whatever moves or blinks, and the frames of a still
// screen are alike for most of a blink period.
TEST(HostText, FramesCalledAlikeRenderAlikeAndAStillScreenRests) {
  pc::Frame plain = text_frame("READY");
  pc::Frame blinking = text_frame("READY", 0, 0, 0x87);
  pc::Frame moved_cursor = plain;
  moved_cursor.cursor_column = 5;
  moved_cursor.cursor_row = 0;
  pc::Frame other_text = text_frame("READZ");
  std::vector<pc::Frame> frames;
  for (const pc::Frame& base : {plain, blinking, moved_cursor, other_text}) {
    for (std::uint64_t retrace : {0, 3, 8, 16, 24, 40}) {
      pc::Frame f = base;
      f.time_ns = retrace * kRetraceNs + 1000;
      frames.push_back(f);
    }
  }
  std::vector<std::vector<std::uint32_t>> pictures(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) host::render_text(frames[i], pictures[i]);
  int alike = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    for (std::size_t j = 0; j < frames.size(); ++j) {
      if (!host::same_picture(frames[i], frames[j])) continue;
      ++alike;
      EXPECT_EQ(pictures[i], pictures[j]) << i << " and " << j;
    }
  }
  // Each frame with itself, and with the frames in its phase: retraces 0 and 3, 8 and 24, 16
  // and 40 share the cursor's phase (and, for the blinking one, 0 and 3 only the characters').
  EXPECT_GT(alike, static_cast<int>(frames.size()));
  pc::Frame later = plain;
  later.time_ns = 3 * kRetraceNs + 1000;
  EXPECT_TRUE(host::same_picture(plain, later));

  // Mode 13h: the pixels and the colour registers, whatever the time.
  pc::Frame g;
  g.graphics = true;
  g.pixels.assign(64000, 3);
  g.palette.assign(768, 9);
  pc::Frame g_later = g;
  g_later.time_ns = 99 * kRetraceNs;
  EXPECT_TRUE(host::same_picture(g, g_later));
  pc::Frame g_pixel = g;
  g_pixel.pixels[31999] = 4;
  pc::Frame g_colour = g;
  g_colour.palette[9] = 10;
  EXPECT_FALSE(host::same_picture(g, g_pixel));
  EXPECT_FALSE(host::same_picture(g, g_colour));
  EXPECT_FALSE(host::same_picture(g, plain));
}

TEST(HostText, AFrameWithoutTextIsBlack) {
  std::vector<std::uint32_t> pixels;
  // A default frame has no cells to read, yet the picture must still come out at full size.
  host::render_text(pc::Frame{}, pixels);
  ASSERT_EQ(pixels.size(), 640u * 400u);
  for (const std::uint32_t p : pixels) ASSERT_EQ(p, kBlack);
}

}  // namespace
