// gamedata: the text readers' mistakes and where they are reported, the start-cell check, and
// the tool at its edge (statuses, folders, empty files, full disks, outputs complete or
// untouched).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "gamedata/gamedata_text.h"

namespace {

namespace fs = std::filesystem;

// ---- sources built in the test

const char kPalette[] =
    "# two colours\n"
    "0 a #000000 black\n"
    "1 b #FFFFFF white\n";

std::string tile_rows(int rows, const std::string& row = std::string(16, 'a')) {
  std::string out;
  for (int r = 0; r < rows; ++r) out += row + "\n";
  return out;
}

// "#..#..#." is 10010010, or 0x92, with '#' as 1 and the leftmost cell as the high bit. It is not
// symmetrical: read from the other end it would be 0x49.
std::string glyph_rows(int rows) {
  std::string out;
  for (int r = 0; r < rows; ++r) out += "#..#..#.\n";
  return out;
}

// All 38 glyphs, each of 8 rows.
std::string whole_font() {
  std::string out;
  for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ./0123456789"))
    out += std::string("glyph ") + c + "\n" + glyph_rows(8);
  return out;
}

// A 28 x 8 map of '.' (tile 0) with `start` at the hero's start cell (column 19, row 5); a
// blank line after each row, so that row n is on line 5 + 2n (row 5 on line 15).
std::string map_with_start(int start_tile) {
  std::string out = "legend\n. 0\nk " + std::to_string(start_tile) + "\nmap\n";
  for (int n = 0; n < 8; ++n) {
    std::string row(28, '.');
    if (n == 5) row[19] = 'k';
    out += row + "\n\n";
  }
  return out;
}

gamedata::Palette palette() {
  // The value is taken without a check, so kPalette must stay a palette that parses. It has the
  // keys a and b alone; any other key in a tile row is a mistake.
  return *gamedata::parse_palette(kPalette).value;
}

// ---- mistakes

enum class Format { palette, tiles, font, map };

struct MistakeCase {
  const char* name;
  Format format;
  std::string text;
  int line;
  std::string what;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MistakeCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const MistakeCase& c, std::ostream* os) {
  *os << c.name;
}

gamedata::Parsed<gamedata::Bytes> parse(Format f, const std::string& text) {
  switch (f) {
    case Format::palette: {
      const auto p = gamedata::parse_palette(text);
      // The palette reader returns a Palette where the others return bytes, so its result is
      // rebuilt to let one test body check all four. The mistake is copied in either case, the
      // colours only when there is a value to dereference.
      gamedata::Parsed<gamedata::Bytes> out;
      out.mistake = p.mistake;
      if (p.value) out.value = gamedata::Bytes(p.value->rgb.begin(), p.value->rgb.end());
      return out;
    }
    case Format::tiles:
      return gamedata::parse_tiles(palette(), text);
    case Format::font:
      return gamedata::parse_font(text);
    case Format::map:
      return gamedata::parse_map(text);
  }
  return {};
}

class Mistakes : public testing::TestWithParam<MistakeCase> {};

// A refused source must give no value at all, not the part read before the mistake.
TEST_P(Mistakes, AreReportedAtTheirLine) {
  const MistakeCase& mc = GetParam();
  const auto parsed = parse(mc.format, mc.text);
  EXPECT_FALSE(parsed.value);
  EXPECT_EQ(parsed.mistake.line, mc.line);
  EXPECT_EQ(parsed.mistake.what, mc.what);
}

// The case names become part of the test names, so they must differ and hold only letters, digits
// and underscores. Sources with a zero byte give their length, since a string made from the bare
// literal would end there: "tile 0\0#\n" is 9 bytes. The tile row with the escape byte is still 4
// + 1 + 4 + 7 = 16 bytes wide, and the map row of C3 A9 and 26 dots is 28, so the key is wrong
// there and not the width.
INSTANTIATE_TEST_SUITE_P(
    Cases, Mistakes,
    testing::Values(
        // An empty source, or one of comments only, is no palette and no tile file.
        MistakeCase{"empty_palette", Format::palette, "", 0, "the palette lists no colour"},
        MistakeCase{"palette_of_comments", Format::palette, "# none\n\n", 0,
                    "the palette lists no colour"},
        MistakeCase{"empty_tiles", Format::tiles, "", 0, "the file holds no tile"},
        // Colours are six hex digits: no sign, no 0x, no other letters.
        MistakeCase{"colour_with_a_sign", Format::palette, "0 a #-00001\n", 1,
                    "colour must be #RRGGBB"},
        MistakeCase{"colour_with_0x", Format::palette, "0 a #0x1234\n", 1,
                    "colour must be #RRGGBB"},
        MistakeCase{"colour_not_hex", Format::palette, "0 a #12345g\n", 1,
                    "colour must be #RRGGBB"},
        // Bytes of the file are quoted escaped.
        MistakeCase{"control_key_twice", Format::palette, "0 \x1b #000000\n1 \x1b #000000\n", 2,
                    "key '\\x1B' is used twice"},
        MistakeCase{"control_byte_in_a_tile_row", Format::tiles,
                    "tile 0\n" + tile_rows(2) + "aaaa\x1b[31maaaaaaa\n" + tile_rows(13), 4,
                    "key '\\x1B' is not in the palette"},
        MistakeCase{"non_ascii_map_key", Format::map,
                    "legend\n. 0\nmap\n\xC3\xA9" + std::string(26, '.') + "\n", 4,
                    "key '\\xC3' is not in the legend"},
        // A row of another width than the rest is named at its own line, the first row too.
        MistakeCase{"first_map_row_short", Format::map,
                    "legend\n. 0\nmap\n" + std::string(27, '.') + "\n" + std::string(28, '.') +
                        "\n" + std::string(28, '.') + "\n",
                    4, "every map row has 28 cells"},
        MistakeCase{"later_map_row_short", Format::map,
                    "legend\n. 0\nmap\n" + std::string(28, '.') + "\n" + std::string(28, '.') +
                        "\n" + std::string(27, '.') + "\n",
                    6, "every map row has 28 cells"},
        MistakeCase{"map_row_long", Format::map,
                    "legend\n. 0\nmap\n" + std::string(28, '.') + "\n" + std::string(29, '.') +
                        "\n" + std::string(28, '.') + "\n",
                    5, "every map row has 28 cells"},
        MistakeCase{
            "two_rows_the_first_short", Format::map,
            "legend\n. 0\nmap\n" + std::string(27, '.') + "\n" + std::string(28, '.') + "\n", 4,
            "every map row has 28 cells"},
        // A number is the whole word: a zero byte does not end it.
        MistakeCase{"tile_number_with_a_zero_byte", Format::tiles,
                    std::string("tile 0\0#\n", 9) + tile_rows(15), 1,
                    "tiles are numbered in order: expected tile 0"},
        MistakeCase{"colour_index_with_a_zero_byte", Format::palette,
                    std::string("7\0 a #000000\n", 13), 1, "colour index must be 0 to 255"},
        MistakeCase{"legend_tile_with_a_zero_byte", Format::map, std::string("legend\n. 0\0\n", 12),
                    2, "tile must be 0 to 199"},
        // A tile or glyph short of rows is reported at its own header line, whatever follows.
        MistakeCase{"tile_short_of_rows_before_the_next", Format::tiles,
                    "tile 0\n" + tile_rows(16) + "tile 1 short\n" + tile_rows(15) + "tile 2\n" +
                        tile_rows(16),
                    18, "tile 1 has 15 rows; a tile has 16"},
        MistakeCase{"tile_short_of_rows_before_a_blank_line", Format::tiles,
                    "tile 0\n" + tile_rows(3) + "\ntile 1\n" + tile_rows(16), 1,
                    "tile 0 has 3 rows; a tile has 16"},
        MistakeCase{"tile_short_of_rows_at_the_end", Format::tiles,
                    "# tiles\ntile 0\n" + tile_rows(15), 2, "tile 0 has 15 rows; a tile has 16"},
        MistakeCase{"tile_without_rows", Format::tiles, "tile 0\n", 1,
                    "tile 0 has 0 rows; a tile has 16"},
        // A short row is its own line's mistake.
        MistakeCase{"short_tile_row", Format::tiles,
                    "tile 0\n" + tile_rows(4) + std::string(15, 'a') + "\n" + tile_rows(11), 6,
                    "a tile row has 16 keys"},
        MistakeCase{"tile_of_17_rows", Format::tiles, "tile 0\n" + tile_rows(17), 18,
                    "expected \"tile N\" (a tile has 16 rows)"},
        MistakeCase{
            "glyph_short_of_rows", Format::font,
            "glyph A\n" + glyph_rows(8) + "glyph B\n" + glyph_rows(7) + "glyph C\n" + glyph_rows(8),
            10, "glyph B has 7 rows; a glyph has 8"},
        MistakeCase{"glyph_short_of_rows_at_the_end", Format::font, "glyph A\n" + glyph_rows(2), 1,
                    "glyph A has 2 rows; a glyph has 8"},
        // The hero's start cell must be one he may stand on, as in the game.
        MistakeCase{"start_on_a_wall", Format::map, map_with_start(8), 15,
                    "the hero's start cell (column 19, row 5) holds tile 8, which blocks; the "
                    "hero may stand on tiles 0, 4, 5, 14, 15, 16, 17, 18, 19"},
        MistakeCase{"start_on_a_sprite", Format::map, map_with_start(25), 15,
                    "the hero's start cell (column 19, row 5) holds tile 25, which blocks; the "
                    "hero may stand on tiles 0, 4, 5, 14, 15, 16, 17, 18, 19"}),
    [](const auto& info) { return std::string(info.param.name); });

// The start cell's rule over every tile: the map builds exactly when the tile is walkable.
TEST(StartCell, OnlyTheWalkableTilesMayHoldIt) {
  // Written out here and not taken from the reader, so that a change of its rule fails this test.
  // The refusal messages above list the same nine tiles.
  const std::set<int> walkable = {0, 4, 5, 14, 15, 16, 17, 18, 19};
  for (int t = 0; t < 200; ++t) {
    const auto parsed = gamedata::parse_map(map_with_start(t));
    EXPECT_EQ(parsed.value.has_value(), walkable.count(t) == 1) << "tile " << t;
    if (parsed.value) {
      // The cells start at byte 4, one byte each and 28 to a row, which makes this byte 4 + 140 +
      // 19 = 163.
      EXPECT_EQ((*parsed.value)[4 + 5 * 28 + 19], t);
    }
  }
}

TEST(Sources, TheSmallestOfEachFormatBuild) {
  const auto pal = gamedata::parse_palette(kPalette);
  ASSERT_TRUE(pal.value) << pal.mistake.what;
  // A colour takes three bytes, so byte 3 is the red of colour 1, the FF of #FFFFFF.
  EXPECT_EQ(pal.value->rgb[3], 0xFF);
  // The single b in column 1 of each row lets left be told from right. Tile 1 has no rows of its
  // own; the mirror line makes it from tile 0.
  const auto tiles = gamedata::parse_tiles(
      *pal.value, "tile 0\n" + tile_rows(16, "ab" + std::string(14, 'a')) + "tile 1 mirror 0\n");
  ASSERT_TRUE(tiles.value) << tiles.mistake.line << ": " << tiles.mistake.what;
  // Two bytes come before the tiles, then 16 x 16 = 256 for each tile, 514 in all.
  ASSERT_EQ(tiles.value->size(), 2u + 2 * 256);
  EXPECT_EQ((*tiles.value)[2 + 1], 1);
  // Row 0, column 14 of tile 1: the mirror turns column 1 into 15 - 1. A flip from top to bottom
  // would have left the b in column 1.
  EXPECT_EQ((*tiles.value)[2 + 256 + 14], 1);
  const auto font = gamedata::parse_font(whole_font());
  ASSERT_TRUE(font.value) << font.mistake.line << ": " << font.mistake.what;
  EXPECT_EQ((*font.value)[0], 0x92);
}

// ---- the tool

struct Output {
  // Stays -1 when popen fails, and is set to -1 when the command did not exit normally. No case
  // expects that number, so both show as failures.
  int status = -1;
  std::string text;
};

// The shell splits args at spaces, so the paths in it must hold no spaces or shell signs. stderr
// is joined to stdout because popen reads stdout alone.
Output run(const std::string& args) {
  Output out;
  const std::string command = std::string(WALKDEMO_BINARY_DIR) + "/bin/gamedata " + args + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.text.append(chunk, n);
  const int status = ::pclose(p);
  // pclose gives a wait status, not the exit status itself, and WEXITSTATUS has a meaning only
  // after a normal exit.
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& p, const std::string& text) {
  // The stream is a temporary and closes at the end of this statement, so the bytes have left its
  // buffer before the tool is started.
  std::ofstream(p, std::ios::binary) << text;
}

// A folder with good and bad sources, an existing target, a sub-folder, an empty file.
class Tool : public testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> serial{0};
    // The process id keeps apart test programs that run at the same time, the serial number the
    // tests within one of them.
    dir_ = fs::temp_directory_path() /
           ("gamedata_test." + std::to_string(::getpid()) + "." + std::to_string(serial++));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "folder");
    write(dir_ / "pal.txt", kPalette);
    write(dir_ / "tiles.txt", "tile 0\n" + tile_rows(16));
    write(dir_ / "font.txt", whole_font());
    write(dir_ / "map.txt", map_with_start(0));
    write(dir_ / "bad.txt", "tile 0\n" + tile_rows(3));
    write(dir_ / "empty.txt", "");
    // Finding this text after a failed run shows that the target was neither emptied nor partly
    // overwritten.
    write(dir_ / "OLD.DAT", "what the target held");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string p(const std::string& name) const { return (dir_ / name).string(); }
  // The folder's entries, so that a leftover temporary file shows.
  std::set<std::string> entries() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }
  fs::path dir_;
};

// The cases are made before SetUp has chosen a folder, so they carry {D} and with_dir puts the
// real path in when the test runs.
struct ToolCase {
  const char* name;
  std::string args;  // with {D} for the fixture folder
  int status;
  std::string message;  // the one line on stderr, {D} as above; empty when none
};

void PrintTo(const ToolCase& c, std::ostream* os) {
  *os << c.name;
}

std::string with_dir(std::string s, const std::string& dir) {
  // The search starts from the beginning after each replacement, so dir must not hold "{D}"
  // itself, or the loop would never end.
  for (std::size_t at; (at = s.find("{D}")) != std::string::npos;) s.replace(at, 3, dir);
  return s;
}

// Tool is a testing::Test already, so only the parameter part is added; TestWithParam would bring
// in a second Test base.
class ToolRuns : public Tool, public testing::WithParamInterface<ToolCase> {};

TEST_P(ToolRuns, EndWithTheirStatusAndOneLineAndLeaveNoPartialFile) {
  const ToolCase& tc = GetParam();
  const auto before = entries();
  const Output out = run(with_dir(tc.args, dir_.string()));
  EXPECT_EQ(out.status, tc.status) << out.text;
  const std::string want = tc.message.empty() ? "" : with_dir(tc.message, dir_.string()) + "\n";
  // The whole output is compared, not searched: a good run must print nothing, a failed one its
  // line and no more.
  EXPECT_EQ(out.text, want);
  if (tc.status != 0) {
    EXPECT_EQ(entries(), before) << "a failed run leaves the folder as it was";
    EXPECT_EQ(read(dir_ / "OLD.DAT"), "what the target held");
  }
}

// Status 1 is for command lines that cannot be used, an output that is also an input among them; 2
// is for files that cannot be read, parsed or written. "{D}/./map.txt" is spelled unlike the
// input, so comparing the two words would not find the clash. On Linux every write to /dev/full
// fails for want of space, which makes a full disk without filling one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolRuns,
    testing::Values(
        ToolCase{"palette", "palette {D}/pal.txt {D}/OLD.DAT", 0, ""},
        ToolCase{"tiles", "tiles {D}/pal.txt {D}/tiles.txt {D}/OLD.DAT", 0, ""},
        ToolCase{"font", "font {D}/font.txt {D}/OLD.DAT", 0, ""},
        ToolCase{"map", "map {D}/map.txt {D}/OLD.DAT", 0, ""},
        // Bad command lines.
        ToolCase{"nothing", "", 1, "gamedata: A subcommand is required (see --help)"},
        ToolCase{"no_output", "font {D}/font.txt", 1, "gamedata: OUT is required (see --help)"},
        ToolCase{"one_too_many", "font {D}/font.txt {D}/OLD.DAT x", 1,
                 "gamedata: The following argument was not expected: x (see --help)"},
        // Inputs that cannot be used.
        ToolCase{"palette_folder", "palette {D}/folder {D}/OLD.DAT", 2,
                 "gamedata: {D}/folder: is a folder"},
        ToolCase{"tiles_palette_folder", "tiles {D}/folder {D}/tiles.txt {D}/OLD.DAT", 2,
                 "gamedata: {D}/folder: is a folder"},
        ToolCase{"tiles_folder", "tiles {D}/pal.txt {D}/folder {D}/OLD.DAT", 2,
                 "gamedata: {D}/folder: is a folder"},
        ToolCase{"font_folder", "font {D}/folder {D}/OLD.DAT", 2,
                 "gamedata: {D}/folder: is a folder"},
        ToolCase{"map_folder", "map {D}/folder {D}/OLD.DAT", 2,
                 "gamedata: {D}/folder: is a folder"},
        ToolCase{"missing", "map {D}/none.txt {D}/OLD.DAT", 2, "gamedata: {D}/none.txt: not found"},
        ToolCase{"empty_palette", "palette {D}/empty.txt {D}/OLD.DAT", 2,
                 "gamedata: {D}/empty.txt: the palette lists no colour"},
        ToolCase{"empty_map", "map {D}/empty.txt {D}/OLD.DAT", 2,
                 "gamedata: {D}/empty.txt: the map has no rows"},
        ToolCase{"mistake", "tiles {D}/pal.txt {D}/bad.txt {D}/OLD.DAT", 2,
                 "gamedata: {D}/bad.txt:1: tile 0 has 3 rows; a tile has 16"},
        ToolCase{"mistake_in_the_palette", "tiles {D}/tiles.txt {D}/tiles.txt {D}/OLD.DAT", 2,
                 "gamedata: {D}/tiles.txt:1: expected INDEX KEY #RRGGBB"},
        // Outputs that cannot be written.
        ToolCase{"palette_to_full_disk", "palette {D}/pal.txt /dev/full", 2,
                 "gamedata: /dev/full: cannot be written: no space left on the disk"},
        ToolCase{"tiles_to_full_disk", "tiles {D}/pal.txt {D}/tiles.txt /dev/full", 2,
                 "gamedata: /dev/full: cannot be written: no space left on the disk"},
        ToolCase{"font_to_full_disk", "font {D}/font.txt /dev/full", 2,
                 "gamedata: /dev/full: cannot be written: no space left on the disk"},
        ToolCase{"map_to_full_disk", "map {D}/map.txt /dev/full", 2,
                 "gamedata: /dev/full: cannot be written: no space left on the disk"},
        ToolCase{"output_a_folder", "map {D}/map.txt {D}/folder", 2,
                 "gamedata: {D}/folder: cannot be written: is a folder"},
        ToolCase{"output_in_no_folder", "map {D}/map.txt {D}/none/X.MAP", 2,
                 "gamedata: {D}/none/X.MAP: cannot be written: not found"},
        ToolCase{"output_is_the_input", "map {D}/map.txt {D}/./map.txt", 1,
                 "gamedata: {D}/./map.txt: is also an input; name another output"},
        ToolCase{"output_is_the_palette", "tiles {D}/pal.txt {D}/tiles.txt {D}/pal.txt", 1,
                 "gamedata: {D}/pal.txt: is also an input; name another output"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a good run writes is what the reader gives, and it replaces the old target whole.
TEST_F(Tool, AGoodRunReplacesTheTargetWithTheWholeFile) {
  ASSERT_EQ(run("map " + p("map.txt") + " " + p("OLD.DAT")).status, 0);
  // The expected bytes come from the reader called directly, so this checks what the tool writes
  // and leaves the format to the tests above.
  const auto want = *gamedata::parse_map(read(dir_ / "map.txt")).value;
  EXPECT_EQ(read(dir_ / "OLD.DAT"), std::string(want.begin(), want.end()));
  EXPECT_EQ(entries().count("OLD.DAT"), 1u);
  // The eight are the sub-folder, six text files and OLD.DAT; a file added in SetUp changes this
  // number.
  EXPECT_EQ(entries().size(), 8u) << "no temporary file left beside the target";
}

}  // namespace
