// 256CLIB: the screen and keyboard library of the 320x200 256-colour mode. Drawing writes the
// frame buffer at A000h directly; the keyboard routine takes over vector 09h.
#pragma once

#include <utility>
#include <vector>

#include "pc/global_bytes.h"
#include "pc/pc.h"

namespace screen {

// Drawing. Coordinates are not clipped: every pixel a call touches must lie on the screen, and
// rectangles run from the corner (x, y) to the corner (h, t), both inclusive.
void set_video_mode(int x);
void set_palette(pc::far_ptr<unsigned char> pat);  // registers 0-254 from 765 bytes of 6-bit RGB
void set_palette(const unsigned char* pat);        // the same from the program's own table
void put_pixel(int x, int y, signed char color);
void xor_put_pixel(int x, int y, signed char color);
void box_fill(int x, int y, int h, int t, unsigned char color);
void draw_box(int x, int y, int h, int t, signed char color);
void xor_draw_box(int x, int y, int h, int t, signed char color);

// Keyboard. _KS[scan] is 1 while the key is down, _KE[scan] becomes 1 on its first press and
// stays; _KBHIT is the last key that went down; oldKBD the vector 09h before setNewKBDInt.
extern unsigned char _KS[128];
extern unsigned char _KE[128];
extern unsigned char _KBHIT;
extern pc::far_ptr<void> oldKBD;

void keyCheck();  // the IRQ 1 routine
void setNewKBDInt();
void setOldKBDInt();

// Returns the module's globals to their values at program start: the one place those values
// are set.
void reset_clib256();

// Every global of the module by name with its bytes, so that a test can compare two states.
using GlobalBytes = pc::GlobalBytes;
std::vector<GlobalBytes> clib256_state();

}  // namespace screen
