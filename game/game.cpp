// The game module: start-up, main loop, map window, movement, tiles, text and status panel.
#include "game/game.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "game/walk.h"
#include "music/music.h"
#include "screen/clib256.h"

namespace game {

// The module's globals. Their start values are set by reset_game, which every host runs before
// main, as loading the program would; here they get only the zero C++ gives every global.
std::uint32_t FONT_COUNT;
pc::far_ptr<unsigned char> GF;
unsigned char data[768];

std::int16_t XPOS;
std::int16_t YPOS;
std::int16_t tt[2];
pc::far_ptr<unsigned char> BOARD;
std::int16_t x;
std::int16_t y;
std::int16_t DATA;

std::int16_t XP, YP;
std::int16_t XPP, YPP;
std::int16_t Chr_Num;
std::int16_t a, b, c, d;
std::int16_t board;

unsigned char IMAGE[256];
std::int16_t ct;
unsigned char EF[38][8];
const unsigned char choose[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

bool kbd_installed;
bool graphics_on;

namespace {

// Tiles over which the hero is not drawn (those he may step on are in walk.h).
const unsigned char hiding[6] = {14, 15, 16, 17, 18, 19};

constexpr std::uint16_t kScreenSeg = 0xA000;
constexpr int kMinWidth = 28;  // the fixed start: window from column 10, hero at column 19
constexpr int kMinHeight = 8;
constexpr long kMaxCells = 32767;

// Stops the program: undoes what start-up has done to the keyboard and the screen, names the
// file and what is wrong on one line, and ends with exit status 1.
[[noreturn]] __attribute__((format(printf, 2, 3))) void fail(const char* name, const char* fmt,
                                                             ...) {
  if (kbd_installed) {
    screen::setOldKBDInt();
    kbd_installed = false;
  }
  if (graphics_on) {
    screen::set_video_mode(3);
    graphics_on = false;
  }
  char what[160];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(what, sizeof what, fmt, args);
  va_end(args);
  pc::printf("%s: %s\n", name, what);
  pc::exit(1);
}

pc::FILE* open_or_fail(const char* name) {
  pc::FILE* fp = pc::fopen(name, "rb");
  if (!fp) fail(name, "cannot open file");
  return fp;
}

std::int16_t le16(const unsigned char* p) {
  return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

pc::far_ptr<void> tile(int n) {
  return GF + static_cast<long>(n) * 256;
}

// The cell at map column m, row n; the index is formed as a 16-bit int, which load_board
// guarantees does not overflow.
pc::far_ptr<unsigned char> cell(int m, int n) {
  return BOARD + static_cast<std::int16_t>(n * XPOS + m);
}

// Steps 7-9 of main: the palette file, divided down to the adapter's 6 bits, into the adapter.
// A short file leaves the rest of `data` at 0 (black).
void load_palette() {
  pc::FILE* fp = open_or_fail("PALETTE.PLT");
  pc::fread(data, 1, sizeof data, fp);
  pc::fclose(fp);
  for (unsigned char& v : data) v /= 4;
  screen::set_palette(data);
}

void toggle(std::int16_t& t, int first, int second) {
  if (t == 0) {
    Chr_Num = static_cast<std::int16_t>(first);
    t = 1;
  } else {
    Chr_Num = static_cast<std::int16_t>(second);
    t = 0;
  }
}

bool blocked() {
  board = *cell(XP, YP);
  return !str_chek(kPassable, sizeof kPassable, static_cast<unsigned char>(board));
}

void move_up() {
  if (--YP < 0) YP = 0;
  if (--YPP < 0) YPP = 0;
  if (y > 0 && YPP < 2) YPP = 2, --y;
  if (y < 0) y = 0;
  if (blocked()) ++YP, ++YPP;
  toggle(a, 26, 27);
}

void move_down() {
  if (++YP > YPOS - 1) YP = YPOS - 1;
  if (++YPP > 7) YPP = 7;
  if (y < YPOS - 8 && YPP > 5) YPP = 5, ++y;
  if (y > YPOS - 8) y = YPOS - 8;
  if (blocked()) --YP, --YPP;
  toggle(b, 24, 25);
}

void move_left() {
  if (--XP < 0) XP = 0;
  if (--XPP < 0) XPP = 0;
  if (x > 0 && XPP < 3) XPP = 3, --x;
  if (x < 0) x = 0;
  if (blocked()) ++XP, ++XPP;
  toggle(c, 28, 29);
}

void move_right() {
  if (++XP > XPOS - 1) XP = XPOS - 1;
  if (++XPP > 17) XPP = 17;
  if (x < XPOS - 18 && XPP > 14) XPP = 14, ++x;
  if (x > XPOS - 18) x = XPOS - 18;
  if (blocked()) --XP, --XPP;
  toggle(d, 30, 31);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start-up and main loop

void main() {
  pc::printf("%lu BYTES FREE\n", pc::farcoreleft());
  GF = pc::far_ptr<unsigned char>(pc::farmalloc(static_cast<std::uint32_t>(FONT_COUNT << 8)));
  if (!GF)
    fail("tile store", "not enough memory: %lu bytes needed, %lu free",
         static_cast<unsigned long>(FONT_COUNT << 8), pc::farcoreleft());
  pc::printf("%lu BYTES FREE\n", pc::farcoreleft());
  pc::getch();

  screen::setNewKBDInt();
  kbd_installed = true;
  screen::set_video_mode(0x13);
  graphics_on = true;
  load_palette();
  read_font("SAMPLE.PAT");
  load_board("MAP01.MAP");
  init_screen();
  start_game();

  screen::setOldKBDInt();
  kbd_installed = false;
  pc::farfree(GF);
  pc::farfree(BOARD);
  GF = nullptr;
  BOARD = nullptr;
  screen::set_video_mode(3);
  graphics_on = false;
  pc::clrscr();
  pc::gotoxy(1, 1);
}

void start_game() {
  music::A_use();
  music::A_bank_name("STANDARD.BNK");
  music::A_rol_name("TITLE.ROL");
  music::A_turn_on();
  do {
    music::A_play_music();
    player();
  } while (!screen::_KE[1]);
  music::A_play_off();
}

// ---------------------------------------------------------------------------------------------
// Map file and window

void load_board(const char* name) {
  pc::FILE* fp = open_or_fail(name);
  unsigned char head[4];
  if (pc::fread(head, sizeof head, 1, fp) != 1) fail(name, "file is too short for its header");
  tt[0] = le16(head);
  tt[1] = le16(head + 2);
  XPOS = tt[0];
  YPOS = tt[1];
  if (XPOS < kMinWidth || YPOS < kMinHeight)
    fail(name, "map is %d x %d cells; at least %d x %d needed", XPOS, YPOS, kMinWidth, kMinHeight);
  const long cells = static_cast<long>(XPOS) * YPOS;
  if (cells > kMaxCells)
    fail(name, "map is %d x %d cells; at most %ld cells allowed", XPOS, YPOS, kMaxCells);
  BOARD = pc::far_ptr<unsigned char>(pc::farmalloc(static_cast<unsigned long>(cells)));
  if (!BOARD)
    fail(name, "not enough memory for the map: %ld bytes needed, %lu free", cells,
         pc::farcoreleft());
  const std::size_t got = pc::fread(BOARD, 1, static_cast<std::size_t>(cells), fp);
  pc::fclose(fp);
  if (static_cast<long>(got) != cells)
    fail(name, "file holds %zu of the map's %ld cells", got, cells);
  // Every cell names a tile of the store, or drawing would read past it.
  for (int n = 0; n < YPOS; ++n)
    for (int m = 0; m < XPOS; ++m)
      if (*cell(m, n) >= FONT_COUNT)
        fail(name, "the cell at column %d, row %d holds tile %d; tiles are 0 to %lu", m, n,
             *cell(m, n), static_cast<unsigned long>(FONT_COUNT - 1));
}

void out_board(int x, int y) {
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 18; ++k) {
      const int data = *cell(x + k, y + i);
      pc::_fmemcpy(IMAGE, tile(data), 256);
      if (data >= 24 && data <= 31) {
        pc::_fmemcpy(IMAGE, tile(DATA), 256);
        if (!str_chek(hiding, sizeof hiding, static_cast<unsigned char>(DATA))) {
          const pc::far_ptr<unsigned char> sprite(tile(data));
          for (int p = 0; p < 256; ++p)
            if (sprite[p] != 248) IMAGE[p] = sprite[p];
        }
      }
      put_image(16 * (k + 1), 16 * (i + 1), IMAGE);
    }
  }
}

int str_chek(const unsigned char* dim, unsigned char count, unsigned char chek) {
  for (int i = 0; i < count; ++i)
    if (dim[i] == chek) return 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Movement

void player() {
  DATA = *cell(XP, YP);
  *cell(XP, YP) = static_cast<unsigned char>(Chr_Num);
  out_board(x, y);
  *cell(XP, YP) = static_cast<unsigned char>(DATA);

  if (screen::_KS[72]) move_up();
  if (screen::_KS[80]) move_down();
  if (screen::_KS[75]) move_left();
  if (screen::_KS[77]) move_right();
}

// ---------------------------------------------------------------------------------------------
// Tiles, text font and status panel

void read_font(const char* name) {
  pc::_fmemset(GF, 15, FONT_COUNT * 256);
  pc::FILE* fp = open_or_fail(name);
  unsigned char count[2];
  if (pc::fread(count, sizeof count, 1, fp) != 1)
    fail(name, "file is too short for its tile count");
  ct = le16(count);
  if (ct < 0 || ct > static_cast<long>(FONT_COUNT))
    fail(name, "tile count is %d; 0 to %lu allowed", ct, static_cast<unsigned long>(FONT_COUNT));
  // A file holding fewer tiles than its count fills the store as far as its bytes go, the
  // last tile perhaps in part; the rest stays colour 15.
  pc::fread(GF, 256, static_cast<std::size_t>(ct), fp);
  pc::fclose(fp);

  fp = open_or_fail("ENG.FNT");
  pc::fread(EF, 1, sizeof EF, fp);  // a short font leaves the missing glyph bytes 0
  pc::fclose(fp);
}

void put_image(int x, int y, const void* fnt) {
  const auto* src = static_cast<const unsigned char*>(fnt);
  auto off = static_cast<std::uint16_t>(y * 320 + x);
  for (int row = 0; row < 16; ++row) {
    pc::_fmemcpy(pc::MK_FP(kScreenSeg, off), src, 16);
    src += 16;
    off = static_cast<std::uint16_t>(off + 320);
  }
}

void eng_font(int x, int y, const unsigned char* fnt, signed char color) {
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 8; ++k)
      if (fnt[i] & choose[k]) screen::put_pixel(x + k, y + i, color);
}

void eng_put(int x, int y, const char* s, signed char color) {
  for (std::size_t i = 0; i < std::strlen(s); ++i) {
    const int ch = static_cast<unsigned char>(s[i]);
    if (ch >= 'A' && ch <= 'Z')
      eng_font(x, y, EF[ch - 65], color);
    else if (ch >= '.' && ch <= '9')
      eng_font(x, y, EF[ch - 20], color);
    x += 8;
  }
}

namespace {
void draw_tile(int n, int px, int py) {
  pc::_fmemcpy(IMAGE, tile(n), 256);
  put_image(px, py, IMAGE);
}
}  // namespace

void init_screen() {
  for (int i = 1; i <= 18; ++i) {
    draw_tile(32, 16 * i, 0);
    draw_tile(32, 16 * i, 144);
  }
  for (int i = 1; i <= 8; ++i) {
    draw_tile(33, 0, 16 * i);
    draw_tile(33, 304, 16 * i);
  }
  draw_tile(34, 0, 0);
  draw_tile(35, 304, 0);
  draw_tile(36, 0, 144);
  draw_tile(37, 304, 144);
  eng_put(0, 164, "H.P 000/000  EXP 00000/00000  GOLD 01000", 15);
  eng_put(0, 176, "PLAYER", 15);
  screen::draw_box(60, 176, 319, 183, 14);
  eng_put(0, 188, "ENEMY", 32);
  screen::draw_box(60, 188, 319, 195, 15);
}

// ---------------------------------------------------------------------------------------------

void reset_game() {
  FONT_COUNT = 200;
  GF = nullptr;
  std::memset(data, 0, sizeof data);
  XPOS = YPOS = 0;
  tt[0] = tt[1] = 0;
  BOARD = nullptr;
  x = kStartWindowColumn;
  y = kStartWindowRow;
  DATA = 0;
  XP = kStartColumn;
  YP = kStartRow;
  XPP = kStartColumn - kStartWindowColumn;
  YPP = kStartRow - kStartWindowRow;
  Chr_Num = 25;
  a = b = c = d = 0;
  board = 0;
  std::memset(IMAGE, 0, sizeof IMAGE);
  ct = 0;
  std::memset(EF, 0, sizeof EF);
  kbd_installed = false;
  graphics_on = false;
}

void reset_program() {
  reset_game();
  screen::reset_clib256();
  music::reset_music();
}

using pc::add_global;

std::vector<GlobalBytes> game_state() {
  std::vector<GlobalBytes> s;
  add_global(s, "FONT_COUNT", FONT_COUNT);
  add_global(s, "GF", GF);
  add_global(s, "data", data);
  add_global(s, "XPOS", XPOS);
  add_global(s, "YPOS", YPOS);
  add_global(s, "tt", tt);
  add_global(s, "BOARD", BOARD);
  add_global(s, "x", x);
  add_global(s, "y", y);
  add_global(s, "DATA", DATA);
  add_global(s, "XP", XP);
  add_global(s, "YP", YP);
  add_global(s, "XPP", XPP);
  add_global(s, "YPP", YPP);
  add_global(s, "Chr_Num", Chr_Num);
  add_global(s, "a", a);
  add_global(s, "b", b);
  add_global(s, "c", c);
  add_global(s, "d", d);
  add_global(s, "board", board);
  add_global(s, "IMAGE", IMAGE);
  add_global(s, "ct", ct);
  add_global(s, "EF", EF);
  add_global(s, "kbd_installed", kbd_installed);
  add_global(s, "graphics_on", graphics_on);
  return s;
}

}  // namespace game
