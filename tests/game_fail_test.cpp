// Bad data files and failed allocations: one line naming the file and what is wrong, keyboard
// vector and text mode restored, a non-zero exit status.
#include <gtest/gtest.h>

#include "game/game.h"
#include "tests/game_support.h"

namespace {

using namespace gametest;

// One way to spoil the fixture and the message that must follow. A null `file` leaves the data
// files as they are; the tile-store case uses that, since there only memory is short.
struct FailCase {
  const char* name;
  const char* file;  // the file replaced, or removed when `bytes` is empty and `remove`
  Bytes bytes;
  bool remove = false;
  long leave_free = -1;  // bytes of far heap left before main runs; -1 leaves it all
  // Held without the newline, which the test adds before comparing.
  std::string message;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would dump the raw
// bytes of the struct.
void PrintTo(const FailCase& c, std::ostream* os) {
  *os << c.name;
}

// `count` goes into the header, low byte first, and `present` sets how many 256-byte tiles follow,
// so the two can disagree. 201 becomes C9 00 and -1 becomes FF FF.
Bytes tiles(int count, int present) {
  Bytes b(2 + 256 * static_cast<std::size_t>(present), 0);
  b[0] = static_cast<std::uint8_t>(count);
  b[1] = static_cast<std::uint8_t>(count >> 8);
  return b;
}

// `bad_at` is a row-major index and must be below `present`: on a 28-wide map, 2 * 28 + 3 = 59 is
// column 3, row 2. The 200 stored there is one past the highest tile, 199.
Bytes cells(int w, int h, int present, int bad_at = -1) {
  Bytes b = map_header(w, h);
  b.resize(4 + present, 0);
  if (bad_at >= 0) b[4 + bad_at] = 200;
  return b;
}

class GameFail : public testing::TestWithParam<FailCase> {};

TEST_P(GameFail, StopsWithItsMessageAndARestoredTerminal) {
  const FailCase& fc = GetParam();
  Fixture fx;
  if (fc.remove)
    fx.remove(fc.file);
  else if (fc.file)
    fx.put(fc.file, fc.bytes);
  Script s;
  s.at(5, {0x1C}).at(6, {0x9C});
  const long leave = fc.leave_free;
  const GameRun run = run_game(fx.dir(), s, 1.0, [leave] {
    // The block takes its own paragraph of header beside the bytes asked for.
    if (leave >= 0) pc::farmalloc(pc::farcoreleft() - static_cast<unsigned long>(leave) - 16);
  });
  EXPECT_EQ(run.result.how, pc::RunResult::How::exited) << run.result.message;
  EXPECT_NE(run.result.status, 0);
  // Starting at size - 2 skips the final newline: in "a\nb\n" the search starts at 2, finds 1 and
  // yields "b\n". With one line only, rfind gives npos, and npos + 1 is 0, the whole text.
  const auto last_line = run.console.substr(run.console.rfind('\n', run.console.size() - 2) + 1);
  EXPECT_EQ(last_line, fc.message + "\n");
  EXPECT_TRUE(run.text_mode_at_end);
  EXPECT_EQ(run.vector9_after, run.vector9_before);
}

// Size cases with no cells hold just a header, so the dimensions must be judged before the file's
// length. 200 x 200 is 40000 cells, over the limit; 200 x 150 is 30000 and gets as far as the
// allocation. There the tile store first takes 51200 + 16 bytes, which leaves the map 20000.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameFail,
    testing::Values(
        FailCase{"palette_missing", "PALETTE.PLT", {}, true, -1, "PALETTE.PLT: cannot open file"},
        FailCase{"tiles_missing", "SAMPLE.PAT", {}, true, -1, "SAMPLE.PAT: cannot open file"},
        FailCase{"tiles_without_count",
                 "SAMPLE.PAT",
                 {7},
                 false,
                 -1,
                 "SAMPLE.PAT: file is too short for its tile count"},
        FailCase{"tile_count_above_200", "SAMPLE.PAT", tiles(201, 201), false, -1,
                 "SAMPLE.PAT: tile count is 201; 0 to 200 allowed"},
        FailCase{"tile_count_negative", "SAMPLE.PAT", tiles(-1, 0), false, -1,
                 "SAMPLE.PAT: tile count is -1; 0 to 200 allowed"},
        FailCase{"font_missing", "ENG.FNT", {}, true, -1, "ENG.FNT: cannot open file"},
        FailCase{"map_missing", "MAP01.MAP", {}, true, -1, "MAP01.MAP: cannot open file"},
        FailCase{"map_without_header",
                 "MAP01.MAP",
                 {40, 0, 12},
                 false,
                 -1,
                 "MAP01.MAP: file is too short for its header"},
        FailCase{"map_too_narrow", "MAP01.MAP", cells(20, 8, 160), false, -1,
                 "MAP01.MAP: map is 20 x 8 cells; at least 28 x 8 needed"},
        FailCase{"map_too_low", "MAP01.MAP", cells(40, 7, 280), false, -1,
                 "MAP01.MAP: map is 40 x 7 cells; at least 28 x 8 needed"},
        FailCase{"map_negative", "MAP01.MAP", cells(-30, 10, 0), false, -1,
                 "MAP01.MAP: map is -30 x 10 cells; at least 28 x 8 needed"},
        FailCase{"map_too_large", "MAP01.MAP", cells(200, 200, 0), false, -1,
                 "MAP01.MAP: map is 200 x 200 cells; at most 32767 cells allowed"},
        FailCase{"map_short", "MAP01.MAP", cells(28, 8, 100), false, -1,
                 "MAP01.MAP: file holds 100 of the map's 224 cells"},
        FailCase{"map_cell_beyond_the_store", "MAP01.MAP", cells(28, 8, 224, 2 * 28 + 3), false, -1,
                 "MAP01.MAP: the cell at column 3, row 2 holds tile 200; tiles are 0 to 199"},
        FailCase{"no_memory_for_the_tile_store",
                 nullptr,
                 {},
                 false,
                 4000,
                 "tile store: not enough memory: 51200 bytes needed, 4000 free"},
        FailCase{"no_memory_for_the_map", "MAP01.MAP", cells(200, 150, 30000), false, 51216 + 20000,
                 "MAP01.MAP: not enough memory for the map: 30000 bytes needed, 20000 free"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
