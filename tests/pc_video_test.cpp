// The video BIOS: mode set, the default palette, the colour-register block, the teletype.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/pc_support.h"

namespace {

using pc::Machine;
using pc_test::quiet_config;
using pc_test::run_ok;

// INT 10h takes the function in AH and the mode in AL. A mode below 100h leaves AH at 0, which is
// the mode-set function: 13h gives AX = 0013h.
void set_mode(int mode) {
  pc::REGS r{};
  r.x.ax = static_cast<std::uint16_t>(mode);
  pc::int86(0x10, &r, &r);
}

// The palette is flat, three components to a colour, so colour 14 is at 42 to 44. As ints the
// values print as numbers when a check fails.
std::array<int, 3> colour(const pc::Frame& f, int i) {
  return {f.palette[i * 3], f.palette[i * 3 + 1], f.palette[i * 3 + 2]};
}

TEST(PcVideo, Mode13ClearsTheFrameBufferAndLoadsTheDefaultPalette) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    // The buffer is filled with a nonzero value first, so that the 64000 zero pixels (320 by 200)
    // can only come from the mode set.
    pc::_fmemset(pc::far_ptr<void>(0xA000, 0), 9, 64000);
    set_mode(0x13);
    const pc::Frame f = m.snapshot();
    ASSERT_TRUE(f.graphics);
    EXPECT_EQ(std::count(f.pixels.begin(), f.pixels.end(), 0), 64000);
    EXPECT_EQ(colour(f, 0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(colour(f, 1), (std::array<int, 3>{0, 0, 42}));
    // Brown is the exception among the first sixteen: green is halved to 21, where the regular
    // pattern would give a dark yellow of 42, 42, 0.
    EXPECT_EQ(colour(f, 6), (std::array<int, 3>{42, 21, 0}));
    EXPECT_EQ(colour(f, 14), (std::array<int, 3>{63, 63, 21}));
    EXPECT_EQ(colour(f, 15), (std::array<int, 3>{63, 63, 63}));
    EXPECT_EQ(colour(f, 16), (std::array<int, 3>{0, 0, 0}));
    // Colours 16 to 31 are a grey ramp from black to white; this one is inside it and the next
    // check is its end.
    EXPECT_EQ(colour(f, 24), (std::array<int, 3>{28, 28, 28}));
    EXPECT_EQ(colour(f, 31), (std::array<int, 3>{63, 63, 63}));
    EXPECT_EQ(colour(f, 32), (std::array<int, 3>{0, 0, 63}));
    EXPECT_EQ(colour(f, 40), (std::array<int, 3>{63, 0, 0}));
    EXPECT_EQ(colour(f, 44), (std::array<int, 3>{63, 63, 0}));
    EXPECT_EQ(colour(f, 48), (std::array<int, 3>{0, 63, 0}));
    // The hues come in groups of 72 (three saturations of 24 hues), so the second, darker group
    // starts at 32 + 72 = 104 with a peak of 28 instead of 63. Three groups end at 247, and the
    // rest is black.
    EXPECT_EQ(colour(f, 104), (std::array<int, 3>{0, 0, 28}));
    EXPECT_EQ(colour(f, 247), (std::array<int, 3>{11, 12, 16}));
    for (int i = 248; i < 256; ++i) EXPECT_EQ(colour(f, i), (std::array<int, 3>{0, 0, 0})) << i;
  });
}

TEST(PcVideo, Mode3ClearsTheTextBuffer) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    set_mode(0x13);
    // A white-on-blue 'A' put into text memory while in graphics mode: the switch back has to
    // remove both its character and its attribute.
    pc::poke(0xB800, 0, 0x1F41);
    set_mode(3);
    const pc::Frame f = m.snapshot();
    ASSERT_FALSE(f.graphics);
    // 80 columns by 25 rows, two bytes to a cell.
    ASSERT_EQ(f.text.size(), 4000u);
    EXPECT_EQ(f.text[0], 0x20);
    EXPECT_EQ(f.text[1], 0x07);
    // The BIOS keeps the current mode in its data area at 0040:0049, where programs read it
    // directly.
    EXPECT_EQ(pc::peekb(0x40, 0x49), 3);
  });
}

// One text row of a frame, trailing blanks dropped; its attributes in `attributes`.
std::string row_text(const pc::Frame& f, int row, std::string* attributes = nullptr) {
  std::string text;
  for (int c = 0; c < 80; ++c) {
    // The character is the even byte of a cell and the attribute the odd one: row 1, column 2 is
    // at (80 + 2) * 2 = 164.
    text.push_back(static_cast<char>(f.text[static_cast<std::size_t>((row * 80 + c) * 2)]));
    if (attributes) {
      attributes->push_back(
          static_cast<char>(f.text[static_cast<std::size_t>((row * 80 + c) * 2 + 1)]));
    }
  }
  // On a blank row the search finds nothing and returns npos; adding 1 wraps to 0, which gives an
  // empty string. The attributes are not trimmed, so they cover all 80 cells.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The BIOS cursor: row << 8 | column.
int cursor() {
  // The word is little-endian with the column in the low byte, so 0104h is row 1, column 4.
  return pc::peek(0x40, 0x50);
}

TEST(PcTeletype, PrintfWritesIntoTheTextBufferAndMovesTheCursor) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    pc::printf("%lu BYTES FREE\n", 588000ul);
    pc::printf("%lu BYTES FREE\n", 536784ul);
    const pc::Frame f = m.snapshot();
    std::string attributes;
    EXPECT_EQ(row_text(f, 0, &attributes), "588000 BYTES FREE");
    // The attributes of the blank cells count too: the whole row must be 07h, not just the part
    // with text.
    EXPECT_EQ(attributes, std::string(80, '\x07'));
    EXPECT_EQ(row_text(f, 1), "536784 BYTES FREE");
    EXPECT_EQ(row_text(f, 2), "");
    EXPECT_EQ(cursor(), 0x0200);
    EXPECT_EQ(f.cursor_row, 2);
    EXPECT_EQ(f.cursor_column, 0);
  });
  EXPECT_EQ(m.console_output(), "588000 BYTES FREE\n536784 BYTES FREE\n");
}

// Characters through the BIOS teletype (INT 10h AH = 0Eh), one at a time.
void bios_print(const std::string& text) {
  for (const char c : text) {
    pc::REGS r{};
    // The cast to an unsigned byte comes first: a char of 80h or more may be negative, and its
    // sign bits would overwrite the 0Eh in AH.
    r.x.ax = static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(c));
    pc::int86(0x10, &r, &r);
  }
}

// Text printed on a fresh screen, with the first two rows expected after it, trailing blanks
// dropped, and the place the cursor ends at.
struct TeletypeCase {
  const char* name;
  const char* text;
  const char* row0;
  const char* row1;
  int cursor;  // row << 8 | column
};

class PcTeletypeControl : public ::testing::TestWithParam<TeletypeCase> {};

TEST_P(PcTeletypeControl, MovesTheCursorAsTheBiosDoes) {
  const TeletypeCase& c = GetParam();
  Machine m(quiet_config());
  run_ok(m, [&] {
    bios_print(c.text);
    const pc::Frame f = m.snapshot();
    EXPECT_EQ(row_text(f, 0), c.row0);
    EXPECT_EQ(row_text(f, 1), c.row1);
    EXPECT_EQ(cursor(), c.cursor);
  });
}

// Backspace moves the cursor and erases nothing: in "ab\bc" the c lands on the b. Line feed goes
// down in the same column, so "ab\ncd" puts cd at columns 2 and 3 of row 1 and ends at 0104h. In
// the last case 80 characters fill row 0 and xyz goes on in row 1.
INSTANTIATE_TEST_SUITE_P(
    Controls, PcTeletypeControl,
    ::testing::Values(TeletypeCase{"backspace", "ab\bc", "ac", "", 0x0002},
                      TeletypeCase{"backspace_at_column_0", "\bx", "x", "", 0x0001},
                      TeletypeCase{"carriage_return", "abc\rX", "Xbc", "", 0x0001},
                      TeletypeCase{"line_feed_keeps_the_column", "ab\ncd", "ab", "  cd", 0x0104},
                      TeletypeCase{"cr_lf", "ab\r\ncd", "ab", "cd", 0x0102},
                      TeletypeCase{"bell_writes_nothing", "a\ab", "ab", "", 0x0002},
                      TeletypeCase{"tab_is_a_character", "a\tb", "a\tb", "", 0x0003},
                      TeletypeCase{"wrap_at_column_80",
                                   "0123456789012345678901234567890123456789"
                                   "0123456789012345678901234567890123456789xyz",
                                   "0123456789012345678901234567890123456789"
                                   "0123456789012345678901234567890123456789",
                                   "xyz", 0x0103}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PcTeletype, PrintfTabsToTheNextMultipleOf8) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    // Unlike the BIOS teletype, printf expands tabs on the screen: b lands in column 8, the next
    // tabs go to 16 and 24, and c is in column 24. The console text keeps the tabs as written.
    pc::printf("a\tb\t\tc");
    EXPECT_EQ(row_text(m.snapshot(), 0), "a       b               c");
  });
  EXPECT_EQ(m.console_output(), "a\tb\t\tc");
}

TEST(PcTeletype, ScrollsUpAtTheBottom) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    pc::poke(0xB800, 0, 0x1F41);  // a coloured cell on the top line scrolls away
    for (int i = 1; i <= 26; ++i) pc::printf("line %d\n", i);
    const pc::Frame f = m.snapshot();
    EXPECT_EQ(row_text(f, 0), "line 3");
    EXPECT_EQ(row_text(f, 23), "line 26");
    std::string attributes;
    EXPECT_EQ(row_text(f, 24, &attributes), "");
    EXPECT_EQ(attributes, std::string(80, '\x07'));
    EXPECT_EQ(cursor(), 0x1800);
  });
}

TEST(PcTeletype, DosAndBiosOutputServicesReachTheScreen) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    pc::REGS r{};
    // Function 02h prints the character in DL; function 06h below does the same for any DL but
    // FFh, which asks for input.
    r.x.ax = 0x0200;
    r.x.dx = 'A';
    pc::int86(0x21, &r, &r);
    r.x.ax = 0x0600;
    r.x.dx = 'B';
    pc::int86(0x21, &r, &r);
    // Function 09h prints up to the dollar sign, so neither it nor the E may appear.
    const char dollar[] = {'C', 'D', '$', 'E'};
    // The service takes its string at DS:DX, so the host array first needs a segment and an
    // offset.
    const pc::far_ptr<void> t = pc::far_data(dollar, sizeof dollar);
    pc::SREGS s{};
    s.ds = t.seg();
    r.x.dx = t.off();
    r.x.ax = 0x0900;
    pc::int86x(0x21, &r, &r, &s);
    r.x.ax = 0x0E00 | 'F';
    pc::int86(0x10, &r, &r);
    EXPECT_EQ(row_text(m.snapshot(), 0), "ABCDF");
    EXPECT_EQ(cursor(), 0x0005);
  });
  EXPECT_EQ(m.console_output(), "ABCD");  // the BIOS teletype is the screen's only
}

TEST(PcTeletype, ClrscrClearsAndGotoxyMovesTheCursor) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    pc::printf("some text\nmore");
    // Cell 81 is row 1, column 1. Its colour shows that clrscr resets attributes as well as
    // characters.
    pc::poke(0xB800, 2 * 81, 0x1F41);
    pc::clrscr();
    pc::Frame f = m.snapshot();
    for (std::size_t i = 0; i < f.text.size(); i += 2) {
      ASSERT_EQ(f.text[i] | f.text[i + 1] << 8, 0x0720) << i;
    }
    EXPECT_EQ(cursor(), 0);
    // gotoxy takes the column first and counts from 1, while the BIOS cursor counts from 0: (10,
    // 5) becomes row 4, column 9.
    pc::gotoxy(10, 5);
    EXPECT_EQ(cursor(), 0x0409);
    pc::printf("hi");
    f = m.snapshot();
    EXPECT_EQ(row_text(f, 4), "         hi");
    EXPECT_EQ(f.cursor_row, 4);
    EXPECT_EQ(f.cursor_column, 11);
    pc::gotoxy(81, 1);  // outside the screen: the cursor stays
    EXPECT_EQ(cursor(), 0x040B);
  });
}

TEST(PcTeletype, Mode3HomesTheCursorAndMode13DrawsNoText) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    pc::printf("before\nthe switch");
    set_mode(0x13);
    pc::printf("in graphics");
    const pc::Frame g = m.snapshot();
    EXPECT_TRUE(g.graphics);
    // No pixel may change: text printed in graphics mode leaves the frame buffer as the mode set
    // cleared it.
    EXPECT_EQ(std::count(g.pixels.begin(), g.pixels.end(), 0), 64000);
    set_mode(3);
    EXPECT_EQ(cursor(), 0);
    const pc::Frame f = m.snapshot();
    EXPECT_EQ(row_text(f, 0), "");
    EXPECT_EQ(row_text(f, 1), "");
    pc::printf("after");
    EXPECT_EQ(row_text(m.snapshot(), 0), "after");
  });
}

TEST(PcVideo, BlockOfColourRegistersIsMaskedToSixBits) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    set_mode(0x13);
    const std::uint8_t table[6] = {1, 2, 3, 0xFF, 0x40, 63};
    const pc::far_ptr<void> t = pc::far_data(table, sizeof table);
    pc::REGS r{};
    pc::SREGS s{};
    // Function 1012h loads CX colours from the table at ES:DX, starting at colour BX: here 254 and
    // 255.
    r.x.ax = 0x1012;
    r.x.bx = 254;
    r.x.cx = 2;
    s.es = t.seg();
    r.x.dx = t.off();
    pc::int86x(0x10, &r, &r, &s);
    const pc::Frame f = m.snapshot();
    EXPECT_EQ(colour(f, 253), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(colour(f, 254), (std::array<int, 3>{1, 2, 3}));
    // Each component keeps its low six bits: FFh becomes 63, 40h becomes 0 and 63 stays.
    EXPECT_EQ(colour(f, 255), (std::array<int, 3>{63, 0, 63}));
  });
}

TEST(PcVideo, ColourRegistersThroughThePorts) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    pc::outportb(0x3C8, 7);
    // The index moves on after three components, so the fourth value is the red of colour 8. The
    // read index set through 3C7h moves in the same way.
    for (const int v : {10, 20, 30, 40}) pc::outportb(0x3C9, static_cast<std::uint8_t>(v));
    pc::outportb(0x3C7, 7);
    EXPECT_EQ(pc::inportb(0x3C9), 10);
    EXPECT_EQ(pc::inportb(0x3C9), 20);
    EXPECT_EQ(pc::inportb(0x3C9), 30);
    EXPECT_EQ(pc::inportb(0x3C9), 40);  // colour 8's red
    // A port with no device behind it reads as all ones.
    EXPECT_EQ(pc::inportb(0x1234), 0xFF);
  });
}

}  // namespace
