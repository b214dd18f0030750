// 256CLIB: mode-13h primitives and the keyboard interrupt routine.
#include "screen/clib256.h"

#include <cstring>

namespace screen {

// Set to their start values by reset_clib256, which every host runs before the program starts;
// C++ gives them only zero here.
unsigned char _KS[128];
unsigned char _KE[128];
unsigned char _KBHIT;
pc::far_ptr<void> oldKBD;

namespace {

constexpr std::uint16_t kFrameBuffer = 0xA000;

// The pixel's offset, y * 320 + x in 16-bit arithmetic, as on every call.
std::uint16_t pixel_offset(int x, int y) {
  const auto row = static_cast<std::int16_t>(static_cast<std::int16_t>(y) * 320);
  return static_cast<std::uint16_t>(row + static_cast<std::int16_t>(x));
}

}  // namespace

void set_video_mode(int x) {
  pc::REGS r{};
  r.x.ax = static_cast<std::uint16_t>(x);
  pc::int86(0x10, &r, &r);
}

void set_palette(pc::far_ptr<unsigned char> pat) {
  pc::REGS r{};
  pc::SREGS s{};
  r.x.ax = 0x1012;
  r.x.bx = 0;
  r.x.cx = 255;
  s.es = pat.seg();
  r.x.dx = pat.off();
  pc::int86x(0x10, &r, &r, &s);
}

void set_palette(const unsigned char* pat) {
  // The table is the program's own data: the BIOS reads it at its far address.
  set_palette(pc::far_ptr<unsigned char>(pc::far_data(pat, 255 * 3)));
}

void put_pixel(int x, int y, signed char color) {
  pc::pokeb(kFrameBuffer, pixel_offset(x, y), static_cast<std::uint8_t>(color));
}

void xor_put_pixel(int x, int y, signed char color) {
  const std::uint16_t off = pixel_offset(x, y);
  pc::pokeb(
      kFrameBuffer, off,
      static_cast<std::uint8_t>(pc::peekb(kFrameBuffer, off) ^ static_cast<std::uint8_t>(color)));
}

void box_fill(int x, int y, int h, int t, unsigned char color) {
  const auto width = static_cast<std::uint16_t>(h - x + 1);  // the block store's 16-bit count
  for (int k = y; k <= t; ++k) {
    pc::_fmemset(pc::far_ptr<void>(kFrameBuffer, pixel_offset(x, k)), color, width);
  }
}

void draw_box(int x, int y, int h, int t, signed char color) {
  for (int i = x; i <= h; ++i) {
    put_pixel(i, y, color);
    put_pixel(i, t, color);
  }
  for (int k = y + 1; k <= t - 1; ++k) {
    put_pixel(x, k, color);
    put_pixel(h, k, color);
  }
}

void xor_draw_box(int x, int y, int h, int t, signed char color) {
  for (int i = x; i <= h; ++i) {
    xor_put_pixel(i, y, color);
    xor_put_pixel(i, t, color);
  }
  for (int k = y + 1; k <= t - 1; ++k) {
    xor_put_pixel(x, k, color);
    xor_put_pixel(h, k, color);
  }
}

void keyCheck() {
  pc::disable();
  const unsigned char k = pc::inportb(0x60);
  const unsigned char scancode = k & 0x7F;
  if (k < 0x80) {
    if (_KS[scancode] == 0) {  // a held key's auto-repeat changes nothing
      _KS[scancode] = 1;
      _KBHIT = scancode;
      _KE[scancode] = 1;
    }
  } else {
    _KS[scancode] = 0;  // break codes, and the prefixes E0h and E1h
  }
  pc::outportb(0x20, 0x20);
  pc::enable();
}

void setNewKBDInt() {
  oldKBD = pc::getvect(0x09);
  pc::setvect(0x09, pc::routine_address(keyCheck));
}

void setOldKBDInt() {
  pc::setvect(0x09, oldKBD);
}

void reset_clib256() {
  std::memset(_KS, 0, sizeof _KS);
  std::memset(_KE, 0, sizeof _KE);
  _KBHIT = 0;
  oldKBD = nullptr;
}

using pc::add_global;

std::vector<GlobalBytes> clib256_state() {
  std::vector<GlobalBytes> s;
  add_global(s, "_KS", _KS);
  add_global(s, "_KE", _KE);
  add_global(s, "_KBHIT", _KBHIT);
  add_global(s, "oldKBD", oldKBD);
  return s;
}

}  // namespace screen
