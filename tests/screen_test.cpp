// 256CLIB on the modelled PC: pixels, rectangles, the palette, and the keyboard routine driven
// through the machine's own path (scan code -> IRQ 1 -> vector 09h -> keyCheck).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "screen/clib256.h"

namespace {

using pc::Machine;

pc::MachineConfig config() {
  pc::MachineConfig cfg;
  cfg.console_to_stdout = false;
  return cfg;
}

// Runs `body` in graphics mode with the library's globals fresh.
void in_mode13(const std::function<void(Machine&)>& body) {
  // The library's globals outlive a Machine, so without this a test would start with what the one
  // before it left.
  screen::reset_clib256();
  Machine m(config());
  const pc::RunResult r = m.run([&] {
    screen::set_video_mode(0x13);
    body(m);
  });
  // Catches a run that stopped for any reason but the body's return. An ASSERT that fails inside
  // `body` leaves only that function, so the run still returns normally and the failure is
  // reported by itself.
  ASSERT_EQ(r.how, pc::RunResult::How::returned) << r.message;
}

// Copies the picture, 320 * 200 = 64000 bytes from A000:0000, into ordinary memory, so that later
// drawing does not change what a test compares.
std::vector<std::uint8_t> screen_bytes() {
  std::vector<std::uint8_t> v(64000);
  pc::_fmemcpy(v.data(), pc::far_ptr<void>(0xA000, 0), v.size());
  return v;
}

std::uint8_t at(const std::vector<std::uint8_t>& s, int x, int y) {
  return s[static_cast<std::size_t>(y * 320 + x)];
}

// A screen with a pattern, so that a touched pixel shows.
void fill_pattern() {
  // Neighbours differ by 7 along a row and by 3 down a column, modulo 256, so a pixel written in
  // the wrong place seldom matches what was there. The last row starts at 199 * 320 = 63680, which
  // still fits the 16-bit offset.
  for (int y = 0; y < 200; ++y) {
    std::array<std::uint8_t, 320> row{};
    for (int x = 0; x < 320; ++x)
      row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x * 7 + y * 3);
    pc::_fmemcpy(pc::far_ptr<void>(0xA000, static_cast<std::uint16_t>(y * 320)), row.data(), 320);
  }
}

TEST(ScreenDraw, PutPixelWritesTheByteAtRowTimes320PlusColumn) {
  in_mode13([](Machine&) {
    screen::put_pixel(0, 0, 5);
    screen::put_pixel(319, 199, -1);  // a signed colour: only its 8 bits arrive
    screen::put_pixel(17, 3, 9);
    const auto s = screen_bytes();
    EXPECT_EQ(s[0], 5);
    EXPECT_EQ(s[63999], 255);
    EXPECT_EQ(s[3 * 320 + 17], 9);
    // Counting the zeros shows that exactly three bytes changed, not just that the three expected
    // ones did.
    EXPECT_EQ(std::count(s.begin(), s.end(), 0), 64000 - 3);
  });
}

TEST(ScreenDraw, OffsetIsSixteenBitArithmetic) {
  in_mode13([](Machine&) {
    screen::put_pixel(0, 205, 7);  // 205 * 320 = 65600, which wraps to 64
    EXPECT_EQ(pc::peekb(0xA000, 64), 7);
    // The segment runs on to FFFFh while the picture ends at 63999, so this write lands in video
    // memory that is not shown.
    screen::put_pixel(-1, 0, 8);  // offset FFFFh, beyond the picture
    EXPECT_EQ(pc::peekb(0xA000, 0xFFFF), 8);
  });
}

TEST(ScreenDraw, XorPutPixelCombinesWithTheOldValue) {
  in_mode13([](Machine&) {
    screen::put_pixel(10, 10, 0x5A);
    screen::xor_put_pixel(10, 10, 0x0F);
    EXPECT_EQ(pc::peekb(0xA000, 10 * 320 + 10), 0x55);
    // 55h ^ F0h = A5h. As a signed char F0h is -16, and only its low eight bits may take part.
    screen::xor_put_pixel(10, 10, static_cast<signed char>(0xF0));
    EXPECT_EQ(pc::peekb(0xA000, 10 * 320 + 10), 0xA5);
  });
}

TEST(ScreenDraw, DrawBoxOfThePanelTouchesOnlyItsOutline) {
  in_mode13([](Machine&) {
    screen::draw_box(60, 176, 319, 183, 14);
    const auto s = screen_bytes();
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        // The corners belong to the rows; the columns cover just rows 177 to 182 between them. In
        // the check below, ?: binds more loosely than ||, so 14 is wanted wherever either
        // condition holds.
        const bool edge_row = (y == 176 || y == 183) && x >= 60;
        const bool edge_col = (x == 60 || x == 319) && y >= 177 && y <= 182;
        ASSERT_EQ(at(s, x, y), edge_row || edge_col ? 14 : 0) << x << "," << y;
      }
    }
  });
}

TEST(ScreenDraw, XorOutlineTouchesEachPixelOnceSoTwiceRestores) {
  in_mode13([](Machine&) {
    fill_pattern();
    const auto before = screen_bytes();
    screen::xor_draw_box(5, 7, 30, 20, 0x33);
    const auto once = screen_bytes();
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        // Here the corners satisfy both halves but must be changed once. A routine that drew full
        // rows and full columns would XOR (5, 7) twice and leave it as it was.
        const bool outline = ((y == 7 || y == 20) && x >= 5 && x <= 30) ||
                             ((x == 5 || x == 30) && y >= 7 && y <= 20);
        ASSERT_EQ(at(once, x, y), outline ? (at(before, x, y) ^ 0x33) : at(before, x, y))
            << x << "," << y;
      }
    }
    screen::xor_draw_box(5, 7, 30, 20, 0x33);
    EXPECT_EQ(screen_bytes(), before);
  });
}

TEST(ScreenDraw, XorOutlineOneRowHighLeavesTheRowUnchanged) {
  in_mode13([](Machine&) {
    fill_pattern();
    const auto before = screen_bytes();
    // The top and bottom edges are the same row, so each pixel gets 7Fh twice and returns to its
    // old value, and no rows lie between them for the sides.
    screen::xor_draw_box(40, 50, 90, 50, 0x7F);
    EXPECT_EQ(screen_bytes(), before);
  });
}

TEST(ScreenDraw, XorOutlineOneColumnWideShowsOnlyTopAndBottom) {
  in_mode13([](Machine&) {
    fill_pattern();
    const auto before = screen_bytes();
    // The left and right sides fall on the same pixels in rows 51 to 59 and cancel out. The top
    // and the bottom are one pixel each, changed once.
    screen::xor_draw_box(40, 50, 40, 60, 0x7F);
    auto expected = before;
    expected[50 * 320 + 40] ^= 0x7F;
    expected[60 * 320 + 40] ^= 0x7F;
    EXPECT_EQ(screen_bytes(), expected);
  });
}

TEST(ScreenDraw, BoxFillColoursItsRectangleAndASinglePixel) {
  in_mode13([](Machine&) {
    // Both corners are inclusive: columns 100 to 103 and rows 20 to 22 make 12 pixels. That is
    // also why equal corners, as in the next call, fill one pixel and not none.
    screen::box_fill(100, 20, 103, 22, 200);
    screen::box_fill(0, 199, 0, 199, 9);
    const auto s = screen_bytes();
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool in_box = x >= 100 && x <= 103 && y >= 20 && y <= 22;
        const std::uint8_t want = in_box ? 200 : (x == 0 && y == 199 ? 9 : 0);
        ASSERT_EQ(at(s, x, y), want) << x << "," << y;
      }
    }
  });
}

TEST(ScreenPalette, LoadsColours0To254AndLeaves255Alone) {
  in_mode13([](Machine& m) {
    std::array<unsigned char, 768> table{};
    for (std::size_t i = 0; i < table.size(); ++i)
      table[i] = static_cast<unsigned char>((i * 5) % 64);
    // Set to full brightness so that loading this colour by mistake would show against the black
    // checked below.
    table[765] = table[766] = table[767] = 63;  // colour 255 in the table: never loaded
    screen::set_palette(table.data());
    const pc::Frame f = m.snapshot();
    // 255 colours of three components each are 765 bytes, indices 0 to 764.
    for (std::size_t i = 0; i < 765; ++i) ASSERT_EQ(f.palette[i], table[i]) << i;
    EXPECT_EQ(f.palette[765], 0);  // the mode's default: black
    EXPECT_EQ(f.palette[766], 0);
    EXPECT_EQ(f.palette[767], 0);
  });
}

TEST(ScreenPalette, FarTableInTheModelsMemory) {
  in_mode13([](Machine& m) {
    // This table lies in the modelled memory and is reached through a far pointer, where the test
    // above passes an ordinary array.
    const pc::far_ptr<unsigned char> pat(pc::farmalloc(768));
    for (int i = 0; i < 768; ++i) pat[i] = static_cast<unsigned char>(63 - i % 64);
    screen::set_palette(pat);
    const pc::Frame f = m.snapshot();
    EXPECT_EQ(f.palette[0], 63);
    // Index 764 is the last component loaded, the blue of colour 254: 764 % 64 is 60, so its value
    // is 3.
    EXPECT_EQ(f.palette[764], 63 - 764 % 64);
    EXPECT_EQ(f.palette[767], 0);
  });
}

TEST(ScreenMode, TextModeAgain) {
  in_mode13([](Machine& m) {
    screen::set_video_mode(3);
    EXPECT_FALSE(m.snapshot().graphics);
  });
}

// ---------------------------------------------------------------------------------------------
// The keyboard routine

// Sends one byte the way the keyboard does and lets the machine deliver it.
void send(Machine& m, std::uint8_t byte) {
  m.key_byte(byte);
  // The values read are of no interest; the calls into the model give it the chance to deliver the
  // interrupt.
  for (int i = 0; i < 3; ++i) pc::peekb(0, 0);
}

std::vector<unsigned char> tables() {
  // Indices 0 to 127 hold _KS, 128 to 255 hold _KE and 256 holds _KBHIT, so expected[1] in a test
  // means _KS[1].
  std::vector<unsigned char> v(128 + 128 + 1);
  std::copy(screen::_KS, screen::_KS + 128, v.begin());
  std::copy(screen::_KE, screen::_KE + 128, v.begin() + 128);
  v[256] = screen::_KBHIT;
  return v;
}

void with_handler(const std::function<void(Machine&)>& body) {
  screen::reset_clib256();
  Machine m(config());
  const pc::RunResult r = m.run([&] {
    screen::setNewKBDInt();
    // A failed ASSERT in `body` returns only from `body`, so the old vector is put back in that
    // case too.
    body(m);
    screen::setOldKBDInt();
  });
  ASSERT_EQ(r.how, pc::RunResult::How::returned) << r.message;
}

TEST(ScreenKeyboard, HoldRepeatAndRelease) {
  with_handler([](Machine& m) {
    // 48h is 72 and 4Bh is 75, the indices checked. A release is the same code with bit 7 set, so
    // C8h below belongs to 72 again.
    send(m, 0x48);
    EXPECT_EQ(screen::_KS[72], 1);
    EXPECT_EQ(screen::_KE[72], 1);
    EXPECT_EQ(screen::_KBHIT, 72);
    send(m, 0x4B);
    EXPECT_EQ(screen::_KBHIT, 75);
    send(m, 0x48);  // auto-repeat of the held key
    // _KBHIT stays at 75 because key 72 was already down: it follows new presses, not repeats.
    EXPECT_EQ(screen::_KBHIT, 75);
    EXPECT_EQ(screen::_KS[72], 1);
    EXPECT_EQ(screen::_KS[75], 1);  // both held
    send(m, 0xC8);
    EXPECT_EQ(screen::_KS[72], 0);
    // The release clears _KS alone; _KE keeps the record that the key was pressed.
    EXPECT_EQ(screen::_KE[72], 1);
    EXPECT_EQ(screen::_KS[75], 1);
  });
}

TEST(ScreenKeyboard, ReleaseNeverPressedClearsOnlyItsState) {
  with_handler([](Machine& m) {
    send(m, 0x1E);
    auto expected = tables();
    send(m, 0x81);  // Escape's release: it was down before the handler came
    EXPECT_EQ(tables(), expected);
    screen::_KS[1] = 1;  // as if held at install time
    expected = tables();
    expected[1] = 0;
    send(m, 0x81);
    EXPECT_EQ(tables(), expected);
  });
}

TEST(ScreenKeyboard, PrefixesCountAsBreakCodes) {
  with_handler([](Machine& m) {
    send(m, 0x60);
    send(m, 0x61);
    EXPECT_EQ(screen::_KS[96], 1);
    EXPECT_EQ(screen::_KS[97], 1);
    // E0h has bit 7 set, so it is handled as the release of 60h = 96; in the same way E1h clears
    // 61h = 97. The two sends above set those entries first so that the clearing can be seen.
    send(m, 0xE0);
    EXPECT_EQ(screen::_KS[96], 0);
    send(m, 0x4D);  // grey right: the same entry as the keypad's
    EXPECT_EQ(screen::_KS[77], 1);
    send(m, 0xE1);
    EXPECT_EQ(screen::_KS[97], 0);
    send(m, 0xE0);
    send(m, 0xCD);
    EXPECT_EQ(screen::_KS[77], 0);
    EXPECT_EQ(screen::_KE[77], 1);
    EXPECT_EQ(screen::_KE[96], 1);
  });
}

TEST(ScreenKeyboard, ShortPressIsLatchedAndTheBiosSeesNothing) {
  with_handler([](Machine& m) {
    // Both bytes are queued before the model gets a chance to deliver either, so by the time the
    // program looks, the key is up again and only _KE tells of the press.
    m.key_byte(0x01);
    m.key_byte(0x81);
    for (int i = 0; i < 5; ++i) pc::peekb(0, 0);
    EXPECT_EQ(screen::_KE[1], 1);
    EXPECT_EQ(screen::_KS[1], 0);
    // The handler does not pass the key on to the BIOS, so nothing waits in its buffer.
    EXPECT_EQ(pc::kbhit(), 0);
  });
}

TEST(ScreenKeyboard, VectorIsRestoredExactly) {
  screen::reset_clib256();
  Machine m(config());
  // Taken before the run, while the BIOS routine is still installed, to have something to compare
  // the saved and the restored vector with. with_handler installs the routine itself, so it cannot
  // serve here.
  const pc::far_ptr<void> bios = m.vector(0x09);
  const pc::RunResult r = m.run([&] {
    screen::setNewKBDInt();
    EXPECT_EQ(screen::oldKBD, bios);
    EXPECT_EQ(pc::getvect(0x09), pc::routine_address(screen::keyCheck));
    screen::setOldKBDInt();
    EXPECT_EQ(pc::getvect(0x09), bios);
    // Vector 9 is stored at 0000:0024h, 9 * 4 = 24h, with the offset word first and the segment
    // two bytes after it.
    EXPECT_EQ(static_cast<std::uint16_t>(pc::peek(0, 0x24)), bios.off());
    EXPECT_EQ(static_cast<std::uint16_t>(pc::peek(0, 0x26)), bios.seg());
    m.key_byte(0x1E);  // the BIOS has the keys again
    m.key_byte(0x9E);
    EXPECT_EQ(pc::getch(), 'a');
  });
  ASSERT_EQ(r.how, pc::RunResult::How::returned) << r.message;
  // The A key went to the BIOS after the restore, so the library's table must know nothing of it.
  EXPECT_EQ(screen::_KE[0x1E], 0);
}

TEST(ScreenKeyboard, ResetRestoresInitialValues) {
  // One entry in each table, _KBHIT and the saved vector are set by hand, so a reset that missed
  // any of the four would show. No machine is needed for this.
  screen::_KS[3] = 1;
  screen::_KE[4] = 1;
  screen::_KBHIT = 9;
  screen::oldKBD = pc::MK_FP(1, 2);
  screen::reset_clib256();
  EXPECT_EQ(tables(), std::vector<unsigned char>(257, 0));
  EXPECT_EQ(screen::oldKBD, pc::far_ptr<void>());
}

}  // namespace
