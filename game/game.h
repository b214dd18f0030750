// The game: start-up and shut-down, the main loop, the map and its window, the hero's movement,
// tiles, text and the status panel.
//
// Types: an `int` of the 16-bit program is std::int16_t in globals, an `unsigned long`
// std::uint32_t; arguments are plain ints holding 16-bit values. The tile store and the map
// cells are far-heap blocks in the model's memory (pc::far_ptr); the program's own data (the
// palette, IMAGE, the font, strings and the passable list) is reached through ordinary pointers.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pc/global_bytes.h"
#include "pc/pc.h"

namespace game {

// ---- start-up and main loop
extern std::uint32_t FONT_COUNT;       // capacity of the tile store, in tiles
extern pc::far_ptr<unsigned char> GF;  // the tile store: FONT_COUNT x 256 bytes
extern unsigned char data[768];        // the palette as read, then divided by 4

// ---- map and window
extern std::int16_t XPOS;                 // map width in cells
extern std::int16_t YPOS;                 // map height in cells
extern std::int16_t tt[2];                // the map file's header as read
extern pc::far_ptr<unsigned char> BOARD;  // the map's XPOS x YPOS cells
extern std::int16_t x;                    // map column in the window's leftmost column
extern std::int16_t y;                    // map row in the window's top row
extern std::int16_t DATA;                 // tile under the hero, set before each redraw

// ---- movement
extern std::int16_t XP, YP;      // hero's map column and row
extern std::int16_t XPP, YPP;    // hero's column and row within the window
extern std::int16_t Chr_Num;     // hero's sprite, 24-31
extern std::int16_t a, b, c, d;  // frame toggles: up, down, left, right
extern std::int16_t board;       // tile of the cell a step is about to enter

// ---- tiles and text
extern unsigned char IMAGE[256];       // scratch tile: everything drawn passes through it
extern std::int16_t ct;                // tiles the tile file holds
extern unsigned char EF[38][8];        // the 8x8 font: 38 glyphs, bit 7 the leftmost pixel
extern const unsigned char choose[8];  // 80h, 40h ... 01h: the mask of glyph column k

// Whether start-up has installed the keyboard routine and switched to graphics, so that a
// failure undoes exactly what was done.
extern bool kbd_installed;
extern bool graphics_on;

// The program's entry point, run by the machine.
void main();
void start_game();

void load_board(const char* name);
void out_board(int x, int y);
int str_chek(const unsigned char* dim, unsigned char count, unsigned char chek);

void player();

void read_font(const char* name);
void put_image(int x, int y, const void* fnt);
void eng_font(int x, int y, const unsigned char* fnt, signed char color);
void eng_put(int x, int y, const char* s, signed char color);
void init_screen();

// Returns every global of the module to its initial value: the one place those values are set.
void reset_game();

// Every module's globals to their values at program start, as loading the program sets them:
// the game's, the screen library's and the music library's. A host runs it before main.
void reset_program();

// Every global of the module by name with its bytes, so that a test can compare two states.
using GlobalBytes = pc::GlobalBytes;
std::vector<GlobalBytes> game_state();

}  // namespace game
