/*
 * Runs the real game on a simulated machine and models independently what such a run must show.
 * load_data turns a folder's files into a Data, step applies the movement rules to a State, and
 * render makes the 64000 pixels of the screen from both. run_game plays a Script into a new
 * machine and collects the frames, console text and final frame buffer that tests compare with
 * render. A test's replacement files must be in the folder before load_data or run_game reads it.
 */
#include "tests/game_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "game/game.h"
#include "screen/clib256.h"

namespace gametest {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const Bytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The cast to 16 bits restores the sign: FF FF gives -1, not 65535. Both bytes must exist.
static int le16(const Bytes& b, std::size_t at) {
  return static_cast<std::int16_t>(b[at] | b[at + 1] << 8);
}

// Meant for well-formed files: both headers must be present and the tile count must be 0 to 200,
// as it is not checked here.
Data load_data(const fs::path& dir) {
  Data d;
  d.palette = read_file(dir / "PALETTE.PLT");
  d.palette.resize(768, 0);
  const Bytes pat = read_file(dir / "SAMPLE.PAT");
  d.tiles.assign(200, Bytes(256, 15));
  // The count's tiles, as far as the file's bytes go; the last one may be partly there.
  const int count = le16(pat, 0);
  // Offset 263 is byte 261 after the count, which is tile 1, pixel 5.
  for (std::size_t at = 2; at < pat.size() && at < 2 + static_cast<std::size_t>(count) * 256; ++at)
    d.tiles[(at - 2) / 256][(at - 2) % 256] = pat[at];
  d.font = read_file(dir / "ENG.FNT");
  d.font.resize(304, 0);
  const Bytes map = read_file(dir / "MAP01.MAP");
  d.width = le16(map, 0);
  d.height = le16(map, 2);
  d.cells.assign(map.begin() + 4, map.end());
  return d;
}

Bytes map_header(int width, int height) {
  return {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
          static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8)};
}

// Needs at least one row, and rows of equal length, because the width is taken from the first. A
// character with no meaning becomes tile 0.
Bytes map_file(const std::vector<std::string>& rows) {
  Bytes out = map_header(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (const auto& r : rows)
    for (char k : r) {
      std::uint8_t t = k == ':' ? 4 : k == '#' ? 8 : k == '"' ? 14 : 0;
      if (k >= '0' && k <= '9') t = static_cast<std::uint8_t>(k - '0');
      out.push_back(t);
    }
  return out;
}

Fixture::Fixture() {
  static std::atomic<int> serial{0};
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "game";
  // Parameterized tests have '/' in their names, which would otherwise make nested folders.
  for (char& ch : name)
    if (ch == '/') ch = '_';
  dir_ = fs::temp_directory_path() / ("game_test." + name + "." + std::to_string(serial++));
  // Clears what an interrupted earlier run may have left under the same name.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  for (const char* f : {"PALETTE.PLT", "SAMPLE.PAT", "ENG.FNT", "MAP01.MAP"})
    fs::copy_file(fs::path(WALKDEMO_DATA_DIR) / f, dir_ / f);
}

Fixture::~Fixture() {
  fs::remove_all(dir_);
}

// ---- the movement rules

static bool passable(int t) {
  for (int p : {0, 4, 5, 14, 15, 16, 17, 18, 19})
    if (t == p) return true;
  return false;
}

// Alternates two walking sprites. Each direction has its own toggle, so it resumes its own
// sequence after another direction was used.
static void flip(State& s, int& toggle, int first, int second) {
  s.Chr_Num = toggle == 0 ? first : second;
  toggle = toggle == 0 ? 1 : 0;
}

// Directions are handled in a fixed order, each starting from the last one's result: with up and
// left held, left is tested on the row that up reached. Within one, the step is clamped, the
// window scrolled, a blocked step undone and the sprite flipped. x + XPP stays equal to XP, and y
// + YPP to YP.
State step(State s, const Data& data, unsigned keys) {
  const int W = data.width, H = data.height;
  if (keys & kUp) {
    s.YP = std::max(s.YP - 1, 0);
    s.YPP = std::max(s.YPP - 1, 0);
    if (s.y > 0 && s.YPP < 2) s.YPP = 2, s.y -= 1;
    // Only the hero's step is undone; a scroll made just above stays, and the hero's place in the
    // window shifts by one instead.
    if (!passable(data.cell(s.XP, s.YP))) s.YP += 1, s.YPP += 1;
    flip(s, s.a, 26, 27);
  }
  if (keys & kDown) {
    s.YP = std::min(s.YP + 1, H - 1);
    s.YPP = std::min(s.YPP + 1, 7);
    // The window shows 8 rows, so `y` may not pass H - 8, the last position that keeps it on the
    // map.
    if (s.y < H - 8 && s.YPP > 5) s.YPP = 5, s.y += 1;
    if (!passable(data.cell(s.XP, s.YP))) s.YP -= 1, s.YPP -= 1;
    flip(s, s.b, 24, 25);
  }
  if (keys & kLeft) {
    s.XP = std::max(s.XP - 1, 0);
    s.XPP = std::max(s.XPP - 1, 0);
    if (s.x > 0 && s.XPP < 3) s.XPP = 3, s.x -= 1;
    if (!passable(data.cell(s.XP, s.YP))) s.XP += 1, s.XPP += 1;
    flip(s, s.c, 28, 29);
  }
  if (keys & kRight) {
    s.XP = std::min(s.XP + 1, W - 1);
    s.XPP = std::min(s.XPP + 1, 17);
    if (s.x < W - 18 && s.XPP > 14) s.XPP = 14, s.x += 1;
    if (!passable(data.cell(s.XP, s.YP))) s.XP -= 1, s.XPP -= 1;
    flip(s, s.d, 30, 31);
  }
  return s;
}

// ---- the screen

static void blit(Bytes& fb, const Bytes& tile, int x0, int y0) {
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) fb[(y0 + r) * 320 + x0 + c] = tile[r * 16 + c];
}

// Characters without a glyph, such as the space, draw nothing but still advance 8 pixels. The font
// has 26 letters, '.', '/' and ten digits, 38 glyphs of 8 bytes: '7' is glyph 35, at byte 280.
static void text(Bytes& fb, const Data& d, int x, int y, const std::string& s, std::uint8_t col) {
  for (char ch : s) {
    int g = -1;
    if (ch >= 'A' && ch <= 'Z') g = ch - 'A';
    if (ch == '.') g = 26;
    if (ch == '/') g = 27;
    if (ch >= '0' && ch <= '9') g = 28 + ch - '0';
    for (int r = 0; g >= 0 && r < 8; ++r)
      for (int k = 0; k < 8; ++k)
        if (d.font[g * 8 + r] & (0x80 >> k)) fb[(y + r) * 320 + x + k] = col;
    x += 8;
  }
}

static void outline(Bytes& fb, int x0, int y0, int x1, int y1, std::uint8_t col) {
  for (int i = x0; i <= x1; ++i) fb[y0 * 320 + i] = fb[y1 * 320 + i] = col;
  for (int k = y0; k <= y1; ++k) fb[k * 320 + x0] = fb[k * 320 + x1] = col;
}

Bytes render(const Data& d, const State& s) {
  Bytes fb(64000, 0);
  for (int i = 1; i <= 18; ++i)
    blit(fb, d.tiles[32], 16 * i, 0), blit(fb, d.tiles[32], 16 * i, 144);
  for (int i = 1; i <= 8; ++i) blit(fb, d.tiles[33], 0, 16 * i), blit(fb, d.tiles[33], 304, 16 * i);
  blit(fb, d.tiles[34], 0, 0);
  blit(fb, d.tiles[35], 304, 0);
  blit(fb, d.tiles[36], 0, 144);
  blit(fb, d.tiles[37], 304, 144);
  text(fb, d, 0, 164, "H.P 000/000  EXP 00000/00000  GOLD 01000", 15);
  text(fb, d, 0, 176, "PLAYER", 15);
  outline(fb, 60, 176, 319, 183, 14);
  text(fb, d, 0, 188, "ENEMY", 32);
  outline(fb, 60, 188, 319, 195, 15);
  // The map tile under the hero, needed because his sprite takes that cell's place below.
  const int ground = d.cell(s.XP, s.YP);
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 18; ++k) {
      const int m = s.x + k, n = s.y + i;
      const int v = (m == s.XP && n == s.YP) ? s.Chr_Num : d.cell(m, n);
      Bytes t = d.tiles[v];
      if (v >= 24 && v <= 31) {
        t = d.tiles[ground];
        // On tiles 14 to 19 the ground alone is shown, which hides the hero. Elsewhere his pixels
        // cover it, except those of value 248, which are transparent.
        if (ground < 14 || ground > 19)
          for (int p = 0; p < 256; ++p)
            if (d.tiles[v][p] != 248) t[p] = d.tiles[v][p];
      }
      blit(fb, t, 16 * (k + 1), 16 * (i + 1));
    }
  return fb;
}

// ---- keys

static Bytes scan(unsigned key, bool up) {
  // A release is the same code with bit 7 set: 48 becomes C8. The E0 prefix does not change.
  const std::uint8_t brk = up ? 0x80 : 0;
  switch (key) {
    case kUp:
      return {0xE0, static_cast<std::uint8_t>(0x48 | brk)};
    case kDown:
      return {0xE0, static_cast<std::uint8_t>(0x50 | brk)};
    case kLeft:
      return {0xE0, static_cast<std::uint8_t>(0x4B | brk)};
    case kRight:
      return {0xE0, static_cast<std::uint8_t>(0x4D | brk)};
    default:
      return {static_cast<std::uint8_t>(0x01 | brk)};
  }
}
Bytes press(unsigned key) {
  return scan(key, false);
}
Bytes release(unsigned key) {
  return scan(key, true);
}

// ---- runs

static pc::MachineConfig config(const fs::path& dir, double speed) {
  pc::MachineConfig cfg;
  cfg.drive_c = dir;
  cfg.speed = speed;
  cfg.console_to_stdout = false;
  return cfg;
}

// Returns null if no frame is early enough. The pointer leads into `frames`, so it is valid only
// while this GameRun lives unchanged.
const pc::Frame* GameRun::frame_before(double ms) const {
  const pc::Frame* best = nullptr;
  for (const auto& f : frames)
    if (f.time_ns < static_cast<std::uint64_t>(ms * 1e6)) best = &f;
  return best;
}

GameRun run_game(const fs::path& dir, const Script& script, double speed,
                 const std::function<void()>& before_main) {
  // The game's globals live in the test process and would carry over from the run before.
  game::reset_program();
  pc::Machine m(config(dir, speed));
  GameRun out;
  m.set_scanout([&](const pc::Frame& f) {
    if (f.graphics) out.frames.push_back(f);
  });
  m.set_time_limit(60'000'000'000ull, 3, "time limit");
  for (const auto& e : script.events)
    m.schedule(static_cast<std::uint64_t>(e.at_ms * 1e6), [&m, bytes = e.bytes] {
      for (auto b : bytes) m.key_byte(b);
    });
  out.vector9_before = m.vector(9);
  out.result = m.run([&] {
    if (before_main) before_main();
    game::main();
  });
  out.vector9_after = m.vector(9);
  out.console = m.console_output();
  out.end_ns = m.now_ns();
  const pc::Frame now = m.snapshot();
  out.text_mode_at_end = !now.graphics;
  // Setting the text mode leaves the graphics memory as the last pass drew it.
  const std::uint8_t* fb = m.memory() + 0xA0000;
  out.last_screen.assign(fb, fb + 64000);
  return out;
}

unsigned long free_at_start(const fs::path& dir) {
  pc::Machine m(config(dir, 1.0));
  unsigned long free_bytes = 0;
  m.run([&] { free_bytes = pc::farcoreleft(); });
  return free_bytes;
}

}  // namespace gametest
