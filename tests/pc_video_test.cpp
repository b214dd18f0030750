// The video BIOS: mode set, the default palette, the colour-register block.
#include <gtest/gtest.h>

#include <array>

#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/pc_support.h"

namespace {

using pc::Machine;
using pc_test::quiet_config;
using pc_test::run_ok;

void set_mode(int mode) {
  pc::REGS r{};
  r.x.ax = static_cast<std::uint16_t>(mode);
  pc::int86(0x10, &r, &r);
}

std::array<int, 3> colour(const pc::Frame& f, int i) {
  return {f.palette[i * 3], f.palette[i * 3 + 1], f.palette[i * 3 + 2]};
}

TEST(PcVideo, Mode13ClearsTheFrameBufferAndLoadsTheDefaultPalette) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    pc::_fmemset(pc::far_ptr<void>(0xA000, 0), 9, 64000);
    set_mode(0x13);
    const pc::Frame f = m.snapshot();
    ASSERT_TRUE(f.graphics);
    EXPECT_EQ(std::count(f.pixels.begin(), f.pixels.end(), 0), 64000);
    EXPECT_EQ(colour(f, 0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(colour(f, 1), (std::array<int, 3>{0, 0, 42}));
    EXPECT_EQ(colour(f, 6), (std::array<int, 3>{42, 21, 0}));
    EXPECT_EQ(colour(f, 14), (std::array<int, 3>{63, 63, 21}));
    EXPECT_EQ(colour(f, 15), (std::array<int, 3>{63, 63, 63}));
    EXPECT_EQ(colour(f, 16), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(colour(f, 24), (std::array<int, 3>{28, 28, 28}));
    EXPECT_EQ(colour(f, 31), (std::array<int, 3>{63, 63, 63}));
    EXPECT_EQ(colour(f, 32), (std::array<int, 3>{0, 0, 63}));
    EXPECT_EQ(colour(f, 40), (std::array<int, 3>{63, 0, 0}));
    EXPECT_EQ(colour(f, 44), (std::array<int, 3>{63, 63, 0}));
    EXPECT_EQ(colour(f, 48), (std::array<int, 3>{0, 63, 0}));
    EXPECT_EQ(colour(f, 104), (std::array<int, 3>{0, 0, 28}));
    EXPECT_EQ(colour(f, 247), (std::array<int, 3>{11, 12, 16}));
    for (int i = 248; i < 256; ++i) EXPECT_EQ(colour(f, i), (std::array<int, 3>{0, 0, 0})) << i;
  });
}

TEST(PcVideo, Mode3ClearsTheTextBuffer) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    set_mode(0x13);
    pc::poke(0xB800, 0, 0x1F41);
    set_mode(3);
    const pc::Frame f = m.snapshot();
    ASSERT_FALSE(f.graphics);
    ASSERT_EQ(f.text.size(), 4000u);
    EXPECT_EQ(f.text[0], 0x20);
    EXPECT_EQ(f.text[1], 0x07);
    EXPECT_EQ(pc::peekb(0x40, 0x49), 3);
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
    r.x.ax = 0x1012;
    r.x.bx = 254;
    r.x.cx = 2;
    s.es = t.seg();
    r.x.dx = t.off();
    pc::int86x(0x10, &r, &r, &s);
    const pc::Frame f = m.snapshot();
    EXPECT_EQ(colour(f, 253), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(colour(f, 254), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(colour(f, 255), (std::array<int, 3>{63, 0, 63}));
  });
}

TEST(PcVideo, ColourRegistersThroughThePorts) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    pc::outportb(0x3C8, 7);
    for (const int v : {10, 20, 30, 40}) pc::outportb(0x3C9, static_cast<std::uint8_t>(v));
    pc::outportb(0x3C7, 7);
    EXPECT_EQ(pc::inportb(0x3C9), 10);
    EXPECT_EQ(pc::inportb(0x3C9), 20);
    EXPECT_EQ(pc::inportb(0x3C9), 30);
    EXPECT_EQ(pc::inportb(0x3C9), 40);  // colour 8's red
    EXPECT_EQ(pc::inportb(0x1234), 0xFF);
  });
}

}  // namespace
