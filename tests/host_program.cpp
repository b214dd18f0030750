/*
 * Moves a square about the screen under two flows of control that meet in g_keys: the keyboard
 * interrupt sets the held flags, and the loop in walk_program reads them to step and redraw. The
 * flags are cleared on entry, so a second run in the same process starts with no key down. The old
 * vector and text mode are put back before the last line is printed and before any pc::exit.
 */
#include "tests/host_program.h"

#include <array>
#include <cstdint>

#include "pc/pc.h"

namespace host_test {

namespace {

constexpr std::uint16_t kScreenSeg = 0xA000;
constexpr int kWidth = 320;
constexpr int kSquare = 16;
constexpr int kBorder = 16;  // backdrop redrawn around the square each pass
constexpr std::uint8_t kSquareColour = 255;
constexpr std::uint8_t kEscape = 0x01, kQ = 0x10, kUp = 0x48, kDown = 0x50, kLeft = 0x4B,
                       kRight = 0x4D;

// Written by the keyboard routine only; read by the main loop.
struct Keys {
  std::array<bool, 128> held{};
};
Keys g_keys;

void keyboard_routine() {
  const std::uint8_t b = pc::inportb(0x60);
  // E0h is skipped, so a grey arrow sets the same flag as its plain code: 48h sets held[48h], C8h
  // clears it.
  if (b != 0xE0) g_keys.held[b & 0x7F] = (b & 0x80) == 0;
  pc::outportb(0x20, 0x20);
}

std::uint8_t backdrop(int y) {
  return static_cast<std::uint8_t>(16 + y / 4);
}

void set_mode(std::uint16_t ax) {
  pc::REGS r{};
  r.x.ax = ax;
  pc::int86(0x10, &r, &r);
}

void load_palette() {
  pc::outportb(0x3C8, 0);
  for (int i = 0; i < 256; ++i) {
    pc::outportb(0x3C9, static_cast<std::uint8_t>(i & 63));
    pc::outportb(0x3C9, static_cast<std::uint8_t>((i * 2) & 63));
    pc::outportb(0x3C9, static_cast<std::uint8_t>(63 - (i & 63)));
  }
}

void fill_row(int x, int y, int n, std::uint8_t colour) {
  pc::_fmemset(pc::MK_FP(kScreenSeg, static_cast<std::uint16_t>(y * kWidth + x)), colour,
               static_cast<std::size_t>(n));
}

// The square at (x, y) over the backdrop around it. Every byte is written once, so a redraw at
// the same place writes what is already there.
void draw(int x, int y) {
  for (int row = y - kBorder; row < y + kSquare + kBorder; ++row) {
    const bool square_row = row >= y && row < y + kSquare;
    fill_row(x - kBorder, row, kBorder, backdrop(row));
    fill_row(x, row, kSquare, square_row ? kSquareColour : backdrop(row));
    fill_row(x + kSquare, row, kBorder, backdrop(row));
  }
}

int clamp(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

void walk_program() {
  g_keys = Keys{};
  pc::printf("WALK TEST: PRESS A KEY\n");
  // This wait comes before the hook, because keyboard_routine passes no key on to the console.
  pc::getch();
  const pc::far_ptr<void> old_keyboard = pc::getvect(9);
  pc::setvect(9, pc::routine_address(&keyboard_routine));
  set_mode(0x13);
  load_palette();
  for (int y = 0; y < 200; ++y) fill_row(0, y, kWidth, backdrop(y));

  int x = 152, y = 92;
  while (!g_keys.held[kEscape] && !g_keys.held[kQ]) {
    // Opposite keys cancel out. x stays within 16 to 288, so the square and its border touch
    // columns 0 to 319 and never wrap into another row.
    x = clamp(x + g_keys.held[kRight] - g_keys.held[kLeft], kBorder, kWidth - kSquare - kBorder);
    y = clamp(y + g_keys.held[kDown] - g_keys.held[kUp], kBorder, 200 - kSquare - kBorder);
    draw(x, y);
  }
  const bool quit = g_keys.held[kQ];
  pc::setvect(9, old_keyboard);
  set_mode(0x03);
  pc::printf("WALK TEST: ENDED AT %d,%d\n", x, y);
  if (quit) pc::exit(kQuitStatus);
}

}  // namespace host_test
