// The game driven headless: start-up, the first frame, the main loop's end, the free-memory
// lines, and the drawing routines at their edges.
#include "game/game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "screen/clib256.h"
#include "tests/game_support.h"

namespace {

using namespace gametest;

constexpr unsigned kEsc = 0;
const Bytes kEnter = {0x1C};
const Bytes kEnterUp = {0x9C};

int le16(const Bytes& b) {
  return static_cast<std::int16_t>(b[0] | b[1] << 8);
}

std::string free_lines(unsigned long first, unsigned long second) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%lu BYTES FREE\n%lu BYTES FREE\n", first, second);
  return buf;
}

TEST(GameStart, EscapeDuringLoadingStillDrawsOnePass) {
  Fixture fx;
  Script s;
  // Enter ends the key wait; Escape and the right arrow come while the files load.
  s.at(5, kEnter).at(6, kEnterUp).at(7, press(kRight)).at(7, press(kEsc));
  const GameRun run = run_game(fx.dir(), s);
  ASSERT_EQ(run.result.how, pc::RunResult::How::returned) << run.result.message;
  EXPECT_EQ(run.last_screen, render(load_data(fx.dir()), State{}));
  EXPECT_EQ(game::XP, 20) << "exactly one movement step";
  EXPECT_EQ(game::Chr_Num, 30);
  EXPECT_TRUE(run.text_mode_at_end);
  EXPECT_EQ(run.vector9_after, run.vector9_before);
}

TEST(GameStart, EscapeAtTheKeyWaitDoesNotEndTheGame) {
  Fixture fx;
  Script s;
  s.at(5, press(kEsc)).at(60, release(kEsc)).at(700, press(kEsc)).at(800, release(kEsc));
  const GameRun run = run_game(fx.dir(), s);
  ASSERT_EQ(run.result.how, pc::RunResult::How::returned) << run.result.message;
  EXPECT_GT(run.end_ns, 700'000'000u);
  const Data data = load_data(fx.dir());
  const pc::Frame* f = run.frame_before(700);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->pixels, render(data, State{}));
  // Colours 0-254 come from the file divided by 4; 255 keeps the mode's default, black.
  for (int i = 0; i < 765; ++i) ASSERT_EQ(f->palette[i], data.palette[i] / 4) << "byte " << i;
  EXPECT_EQ(f->palette[765] | f->palette[766] | f->palette[767], 0);
  EXPECT_TRUE(run.text_mode_at_end);
  EXPECT_EQ(run.vector9_after, run.vector9_before);
}

TEST(GameStart, FreeMemoryLinesShowTheFarHeapAroundTheTileStore) {
  Fixture fx;
  Script s;
  s.at(5, kEnter).at(6, kEnterUp).at(200, press(kEsc));
  const GameRun run = run_game(fx.dir(), s);
  const unsigned long first = free_at_start(fx.dir());
  // 200 tiles of 256 bytes and the block's one-paragraph header.
  EXPECT_EQ(run.console, free_lines(first, first - 51216));
}

TEST(GameStart, HeldArrowWalksAboutFifteenCellsASecond) {
  Fixture fx;
  std::vector<std::string> rows(10, std::string(200, '.'));
  fx.put("MAP01.MAP", map_file(rows));
  Script s;
  s.at(5, kEnter).at(6, kEnterUp).at(200, press(kRight)).at(2200, release(kRight));
  s.at(2600, press(kEsc));
  const GameRun run = run_game(fx.dir(), s);
  ASSERT_EQ(run.result.how, pc::RunResult::How::returned) << run.result.message;
  const double cells_per_s = (game::XP - 19) / 2.0;
  EXPECT_GE(cells_per_s, 13.0);
  EXPECT_LE(cells_per_s, 17.0);
}

// Data files the game takes although they are odd: the screen is what the files say.
struct OddCase {
  const char* name;
  const char* file;
  Bytes bytes;
};

void PrintTo(const OddCase& c, std::ostream* os) {
  *os << c.name;
}

class GameOddFiles : public testing::TestWithParam<OddCase> {};

TEST_P(GameOddFiles, ShowWhatTheFilesHold) {
  Fixture fx;
  fx.put(GetParam().file, GetParam().bytes);
  Script s;
  s.at(5, kEnter).at(6, kEnterUp).at(400, press(kEsc));
  const GameRun run = run_game(fx.dir(), s);
  ASSERT_EQ(run.result.how, pc::RunResult::How::returned) << run.result.message;
  const Data data = load_data(fx.dir());
  const pc::Frame* f = run.frame_before(400);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->pixels, render(data, State{}));
  for (int i = 0; i < 765; ++i) ASSERT_EQ(f->palette[i], data.palette[i] / 4) << "byte " << i;
}

Bytes short_palette() {
  Bytes b(30);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(40 + 7 * i);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameOddFiles,
    testing::Values(OddCase{"short_palette_loads_black", "PALETTE.PLT", short_palette()},
                    OddCase{"no_tiles_all_white", "SAMPLE.PAT", Bytes{0, 0}},
                    OddCase{"short_font_draws_only_A", "ENG.FNT", Bytes(8, 0xAA)},
                    OddCase{"map_of_exactly_28_by_8", "MAP01.MAP",
                            map_file(std::vector<std::string>(8, std::string(28, ':')))}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a tile file that holds fewer tiles than its count

struct ShortTilesCase {
  const char* name;
  std::size_t bytes;  // of the built tile file, count included, that the file keeps
  int tile;           // a tile the file ends in or before
  int px, py;         // where the start screen shows that tile
};

void PrintTo(const ShortTilesCase& c, std::ostream* os) {
  *os << c.name;
}

class GameShortTiles : public testing::TestWithParam<ShortTilesCase> {};

// The game starts; every byte the file holds lands where it would, the rest stays colour 15.
TEST_P(GameShortTiles, FillTheStoreAsFarAsTheFileGoes) {
  const ShortTilesCase& tc = GetParam();
  Fixture fx;
  Bytes pat = read_file(fx.dir() / "SAMPLE.PAT");
  ASSERT_GT(pat.size(), tc.bytes);
  ASSERT_GT(le16(pat), tc.tile);
  pat.resize(tc.bytes);
  fx.put("SAMPLE.PAT", pat);
  Script s;
  s.at(5, kEnter).at(6, kEnterUp).at(400, press(kEsc));
  const GameRun run = run_game(fx.dir(), s);
  ASSERT_EQ(run.result.how, pc::RunResult::How::returned) << run.result.message;
  const pc::Frame* f = run.frame_before(400);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->pixels, render(load_data(fx.dir()), State{}));
  // The tile at (px, py), pixel by pixel against the file's bytes.
  int from_file = 0;
  for (int p = 0; p < 256; ++p) {
    const std::size_t at = 2 + static_cast<std::size_t>(tc.tile) * 256 + p;
    const int want = at < pat.size() ? pat[at] : 15;
    from_file += at < pat.size();
    ASSERT_EQ(f->pixels[(tc.py + p / 16) * 320 + tc.px + p % 16], want) << "pixel " << p;
  }
  EXPECT_EQ(from_file,
            std::max<int>(0, std::min<int>(256, static_cast<int>(tc.bytes) - 2 - tc.tile * 256)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GameShortTiles,
    testing::Values(
        // Ends 100 bytes into tile 34, the frame's top-left corner.
        ShortTilesCase{"ends_inside_a_frame_corner", 2 + 34 * 256 + 100, 34, 0, 0},
        // Tiles 0-33 whole, 34 partly, 35 not at all: the top-right corner is solid 15.
        ShortTilesCase{"lacks_a_frame_corner", 2 + 34 * 256 + 100, 35, 304, 0},
        // Ends on a tile's edge: the edge tile 32 whole, 33 (the side) solid 15.
        ShortTilesCase{"ends_on_a_tile_edge", 2 + 33 * 256, 32, 16, 0},
        ShortTilesCase{"ends_after_the_edge_tile", 2 + 33 * 256, 33, 0, 16},
        // Only the count: everything solid 15.
        ShortTilesCase{"holds_only_its_count", 2, 34, 0, 0},
        // Ends in the middle of a row of the frame's edge.
        ShortTilesCase{"ends_inside_a_row", 2 + 32 * 256 + 7, 32, 16, 144}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the drawing routines, on a machine in graphics mode

template <class F>
void in_graphics(F&& body) {
  game::reset_program();
  pc::MachineConfig cfg;
  cfg.drive_c = WALKDEMO_DATA_DIR;
  cfg.speed = 0;
  cfg.console_to_stdout = false;
  pc::Machine m(cfg);
  auto r = m.run([&] {
    screen::set_video_mode(0x13);
    body(m);
  });
  ASSERT_EQ(r.how, pc::RunResult::How::returned) << r.message;
}

std::uint8_t pixel(pc::Machine& m, int x, int y) {
  return m.read8(0xA0000 + y * 320 + x);
}

TEST(GameText, UndrawnCharactersStillTakeTheirEightPixels) {
  in_graphics([](pc::Machine& m) {
    for (auto& g : game::EF) g[0] = 0x81;  // every glyph: its top row's two end pixels
    game::eng_put(0, 0, "H.P a:9", 15);
    const int drawn[] = {0, 7, 8, 15, 16, 23, 48, 55};  // H . P, then 9 at 48
    int expect_count = 0;
    for (int px = 0; px < 64; ++px) {
      bool want = false;
      for (int d : drawn) want = want || d == px;
      EXPECT_EQ(pixel(m, px, 0), want ? 15 : 0) << "x " << px;
      expect_count += want;
    }
    EXPECT_EQ(expect_count, 8);
  });
}

TEST(GameText, ClearGlyphBitsKeepTheScreen) {
  in_graphics([](pc::Machine& m) {
    for (int i = 0; i < 8; ++i) game::EF[0][i] = static_cast<unsigned char>(0xF0);
    for (int i = 0; i < 256; ++i) game::IMAGE[i] = static_cast<unsigned char>(i);
    game::put_image(0, 0, game::IMAGE);
    game::eng_put(0, 0, "A", 32);
    for (int yy = 0; yy < 8; ++yy)
      for (int xx = 0; xx < 8; ++xx)
        EXPECT_EQ(pixel(m, xx, yy), xx < 4 ? 32 : yy * 16 + xx) << xx << "," << yy;
  });
}

TEST(GameTiles, PutImageIsOpaqueEvenForTheSpriteKey) {
  in_graphics([](pc::Machine& m) {
    for (int i = 0; i < 256; ++i) game::IMAGE[i] = 248;
    game::put_image(304, 184, game::IMAGE);
    for (int yy = 184; yy < 200; ++yy)
      for (int xx = 304; xx < 320; ++xx) ASSERT_EQ(pixel(m, xx, yy), 248);
    EXPECT_EQ(pixel(m, 303, 184), 0);
  });
}

TEST(GameTiles, StrChekFindsTheLastEntryAndNotAnAbsentOne) {
  const unsigned char list[] = {0, 4, 5, 14, 15, 16, 17, 18, 19};
  EXPECT_EQ(game::str_chek(list, 9, 19), 1);
  EXPECT_EQ(game::str_chek(list, 9, 0), 1);
  EXPECT_EQ(game::str_chek(list, 9, 3), 0);
  EXPECT_EQ(game::str_chek(list, 8, 19), 0);  // only the first `count` entries count
}

}  // namespace
