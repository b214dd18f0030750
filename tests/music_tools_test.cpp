// The text notations (songtext), the converters rolc and bnkc, and rolinfo.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tests/music_test_support.h"
#include "tests/outside_build.h"

namespace {

using namespace music_test;
using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------------------------
// The ROL notation.

struct NoteCase {
  // `token` is one note as it stands after `notes`; the test gives it to voice 0 as that voice's
  // single note. `note` is the number expected in the parsed song and `ticks` the duration at 48
  // ticks a beat.
  const char* token;
  int note;
  int ticks;
};
class NoteTokens : public ::testing::TestWithParam<NoteCase> {};

TEST_P(NoteTokens, GiveTheirNumberAndDuration) {
  // With 48 ticks a beat, the dotted and triplet lengths in the table come out as whole ticks: a
  // dotted eighth is 24 + 12 = 36 and a triplet quarter is 48 * 2 / 3 = 32. A smaller value here
  // can make a duration in the table fractional, which the parser refuses.
  const auto song =
      songtext::parse_rol(std::string("ticks_per_beat 48\nvoice 0\n notes ") + GetParam().token);
  // A failed parse leaves `value` empty, so the test must stop here, with the parser's message,
  // before the line below dereferences it.
  ASSERT_TRUE(song.value) << song.error;
  const auto& notes = song.value->voices[0].notes;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].note, GetParam().note);
  EXPECT_EQ(notes[0].duration_ticks, GetParam().ticks);
}
// C4 is 60 and an octave is 12 numbers, so A-1 is 9 and G9 is 127. Accidentals carry over the
// octave: B#3 is 59 + 1 = 60. A token without a length lasts one beat, a rest has note 0, and a
// plain number after the slash is a duration in ticks, which may be zero or negative and is kept
// as written.
INSTANTIATE_TEST_SUITE_P(Cases, NoteTokens,
                         ::testing::Values(NoteCase{"C4", 60, 48}, NoteCase{"c4/h", 60, 96},
                                           NoteCase{"F#3/e.", 54, 36}, NoteCase{"Bb2/q3", 46, 32},
                                           NoteCase{"B#3/s", 60, 12}, NoteCase{"A-1/w", 9, 192},
                                           NoteCase{"r/t", 0, 6}, NoteCase{"72/-5", 72, -5},
                                           NoteCase{"G9/0", 127, 0}, NoteCase{"0/7", 0, 7}));

// The inner group gives C4 twice, D4 follows, and the outer x2 repeats all three notes, which
// makes six; the bar line adds nothing before E4. The /q belongs to its own note: E4 after it has
// the eighth set by `len e` again.
TEST(RolNotation, GroupsRepeatAndBarLinesAreIgnored) {
  const auto song = songtext::parse_rol("voice 1\n len e\n notes ((C4)x2 D4/q)x2 | E4");
  ASSERT_TRUE(song.value) << song.error;
  std::vector<int> got;
  // Number and duration are packed into one int so that a single comparison checks both and their
  // order: C4 for 2 ticks is 60 * 100 + 2 = 6002. This needs durations from 0 to 99.
  for (const auto& n : song.value->voices[1].notes) got.push_back(n.note * 100 + n.duration_ticks);
  EXPECT_EQ(got, (std::vector<int>{6002, 6002, 6204, 6002, 6002, 6204, 6402}));
}

// Measures and beats count from 1, the ticks after them from 0. With 3 beats of 4 ticks, 2:1 is
// one whole measure, 3 * 4 = 12, and 1:2:1 is one beat and one tick, 4 + 1 = 5.
TEST(RolNotation, BarAndBeatTimes) {
  const auto song = songtext::parse_rol(
      "ticks_per_beat 4\nbeats_per_measure 3\ntempo 2:1 1.5\nvoice 0\n volume 1:2:1 0.5");
  ASSERT_TRUE(song.value) << song.error;
  EXPECT_EQ(song.value->tempos[0].time, 12);
  EXPECT_EQ(song.value->voices[0].volumes[0].time, 5);
}

// A notation text that must be refused, and the start of the message expected for it, which opens
// with the number of the faulty line counted from 1.
struct ErrorCase {
  const char* text;
  const char* error;
};
class RolErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RolErrors, NameTheLineAndTheFault) {
  const auto song = songtext::parse_rol(GetParam().text);
  EXPECT_FALSE(song.value);
  // The message is cut to the length of the expected text, so a case can give just the beginning
  // and leave the rest of the wording free.
  EXPECT_EQ(song.error.substr(0, std::strlen(GetParam().error)), GetParam().error);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, RolErrors,
    ::testing::Values(ErrorCase{"voice 0\n notes H4", "2: bad note \"H4\""},
                      ErrorCase{"ticks_per_beat 2\nvoice 0\n\n notes C4/s", "4: duration \"s\""},
                      ErrorCase{"voice 0\n notes (C4 D4", "2: '(' without ')'"},
                      ErrorCase{"voice 0\n notes C4)x2", "2: ')' without '('"},
                      ErrorCase{"notes C4", "1: \"notes\" outside a voice"},
                      ErrorCase{"voice 11", "1: bad voice"},
                      ErrorCase{"voice 0\n instr 0 PIANOFORTE", "2: name \"PIANOFORTE\" is longer"},
                      ErrorCase{"voice 0\n volume 0 loud", "2: bad volume \"loud\""},
                      ErrorCase{"voice 0\n notes C4\nticks_per_beat 8", "3: ticks_per_beat must"},
                      ErrorCase{"tempo 0 1\nwhatever 3", "2: unknown keyword \"whatever\""}));

// The notation can also set raw bytes and counts that disagree with the data, which lets tests
// build damaged songs. The offsets checked below follow the file layout: the tempo count at 201,
// and voice 0 at 209.
TEST(RolNotation, RawOdditiesReachTheFile) {
  const auto song = songtext::parse_rol(R"(
    fill 0x55
    header_byte 4 0x41 0x42
    tempo_count -2
    voice 0
      instr 0 "ab\0xyz" filler=7 index=300
      end 99
    tail 1 2 3
  )");
  ASSERT_TRUE(song.value) << song.error;
  // The writer must emit these values as given and not correct them, since a corrected count or
  // filler would make the damaged-file tests check an ordinary song.
  const auto bytes = songtext::write_rol(*song.value);
  EXPECT_EQ(bytes[4], 0x41);
  EXPECT_EQ(bytes[6], 0x55);
  EXPECT_EQ(bytes[52], 0x55);  // filler2
  EXPECT_EQ(bytes[196], 0x55);
  // -2 as a 16-bit little-endian word is FE FF. One tempo event of 6 bytes still follows the
  // count, so voice 0 starts at 201 + 2 + 6 = 209.
  EXPECT_EQ(bytes[201], 0xFE);  // tempo count -2, then 6 bytes
  EXPECT_EQ(bytes[202], 0xFF);
  const std::size_t voice0 = 209;
  // A track opens with a 15-byte name, and the note track then has its end time. `end 99` sets
  // that word although the voice has no notes to add up to it.
  EXPECT_EQ(bytes[voice0 + 15], 99);  // end time
  // Steps over the note track's name and end time, then over the instrument track's name and event
  // count, to the first instrument event. Inside the event the time takes 2 bytes, the name 9, the
  // filler 1 and the index 2.
  const std::size_t instr = voice0 + 15 + 2 + 15 + 2;
  // memcmp over all 9 bytes, because a string comparison would stop at the zero inside the name
  // and miss both "xyz" and the padding behind it.
  EXPECT_EQ(std::memcmp(&bytes[instr + 2], "ab\0xyz\0\0\0", 9), 0);
  EXPECT_EQ(bytes[instr + 11], 7);
  // The index is stored low byte first: 300 is 0x2C + 0x01 * 256. The shift binds tighter than the
  // `|`.
  EXPECT_EQ(bytes[instr + 12] | bytes[instr + 13] << 8, 300);
  EXPECT_EQ(bytes.back(), 3);
  const auto cut = songtext::parse_rol("truncate 100");
  // `truncate` cuts the finished bytes, even inside the header, which is how a test gets a song
  // that is too short.
  EXPECT_EQ(songtext::write_rol(*cut.value).size(), 100u);
}

// ---------------------------------------------------------------------------------------------
// The BNK notation.

TEST(BnkNotation, HeaderOverridesAndNameCase) {
  // The two counts are taken as written, so the file claims 9 although one instrument is listed.
  // `names upper` changes the case of the name written to the file, not of the notation.
  const auto bank = songtext::parse_bnk(
      "inst_all_num 9\ninst_max_num 1\nnames upper\nversion 2 3\n" +
      std::string("piano1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 5\n"));
  ASSERT_TRUE(bank.value) << bank.error;
  const auto bytes = songtext::write_bnk(*bank.value);
  // The header is 28 bytes; each instrument adds a 12-byte name index entry and a 30-byte record,
  // so one instrument gives 70 bytes.
  ASSERT_EQ(bytes.size(), 28u + 12 + 30);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 3);
  EXPECT_EQ(bytes[8], 9);
  EXPECT_EQ(bytes[10], 1);
  // The name starts 3 bytes into its index entry. Comparing 7 bytes includes the zero that ends
  // the six letters.
  EXPECT_EQ(std::memcmp(&bytes[28 + 3], "PIANO1", 7), 0);
  EXPECT_EQ(bytes.back(), 5);
}

TEST(BnkNotation, AnInstrumentLineNeedsThirtyValues) {
  const auto bank = songtext::parse_bnk("# header\npiano1 1 0 0 | 1 2 3");
  EXPECT_FALSE(bank.value);
  EXPECT_EQ(bank.error.substr(0, 3), "2: ");
}

// ---------------------------------------------------------------------------------------------
// The programs.

struct Output {
  // Stays -1 when the command could not be started or did not end by a normal exit, so it cannot
  // be mistaken for an exit code, which is 0 to 255.
  int status = -1;
  std::string text;
};

// Runs `command` through the shell and collects what it prints. The appended 2>&1 puts error
// messages into `text` too, so tests can look for them there; it binds to the last simple command
// of the line, which matters to a caller that redirects stderr itself.
Output run_tool(const std::string& command) {
  Output out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char chunk[4096];
  // Reads until the pipe closes before waiting for the program; waiting first could hang once a
  // long output fills the pipe. Appending by length keeps zero bytes.
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.text.append(chunk, n);
  const int status = ::pclose(p);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// rolinfo as a copy outside the build tree runs it: with no bank of the build's to fall back to.
std::string bin(const char* name) {
  if (std::string(name) == "rolinfo") return outside_build::program(name);
  return std::string(WALKDEMO_BINARY_DIR) + "/bin/" + name;
}

// Gives each test its own drive with ORDER.ROL and SMALL.BNK, written in-process from the fixture
// texts. Neither ORDER.BNK nor STANDARD.BNK is there, so rolinfo without --bank finds no bank
// beside the song.
class Tools : public ::testing::Test {
 protected:
  void SetUp() override {
    drive_.song("ORDER.ROL", fixture_text("order.roltxt"));
    drive_.bank("SMALL.BNK", fixture_text("small.bnktxt"));
  }
  // A full path on the host. The tests put it into shell commands unquoted, so names passed here
  // must have no spaces or shell characters.
  std::string path(const std::string& name) const { return (drive_.dir() / name).string(); }
  Output rolinfo(const std::string& args) const { return run_tool(bin("rolinfo") + " " + args); }
  Drive drive_;
};

// Unlike SetUp, which calls the writers directly, this sends both texts through the converter
// programs and then has rolinfo read the two results together.
TEST_F(Tools, RolcAndBnkcWriteWhatTheLibraryReads) {
  const std::string src = path("song.txt");
  std::string error;
  const auto text = fixture_text("order.roltxt");
  ASSERT_TRUE(songtext::write_binary_file(src, {text.begin(), text.end()}, &error));
  EXPECT_EQ(run_tool(bin("rolc") + " " + src + " -o " + path("OUT.ROL")).status, 0);
  const auto table = fixture_text("small.bnktxt");
  ASSERT_TRUE(songtext::write_binary_file(path("bank.txt"), {table.begin(), table.end()}, &error));
  EXPECT_EQ(run_tool(bin("bnkc") + " " + path("bank.txt") + " -o " + path("OUT.BNK")).status, 0);
  const Output info = rolinfo(path("OUT.ROL") + " --bank " + path("OUT.BNK"));
  EXPECT_EQ(info.status, 0) << info.text;
  EXPECT_NE(info.text.find("BASS1      voices 7"), std::string::npos) << info.text;
}

// The bad token is on the second line of the text, and the message must lead with file and line.
// Exit status 2 is what the converter gives for a faulty input.
TEST_F(Tools, RolcNamesTheFileAndLineOfAnError) {
  std::string error;
  const std::string bad = "voice 0\n notes C4 X9\n";
  ASSERT_TRUE(songtext::write_binary_file(path("bad.txt"), {bad.begin(), bad.end()}, &error));
  const Output out = run_tool(bin("rolc") + " " + path("bad.txt") + " -o " + path("X.ROL"));
  EXPECT_EQ(out.status, 2);
  EXPECT_NE(out.text.find("bad.txt:2: bad note \"X9\""), std::string::npos) << out.text;
}

TEST_F(Tools, RolinfoEventsComeInTheSearchOrder) {
  const Output out = rolinfo(path("ORDER.ROL") + " --events");
  EXPECT_EQ(out.status, 0);
  // Each line is tick, voice, kind and values. Within one tick, instrument, volume, pitch and
  // tempo changes come before the notes, whatever the voice: at 48, voice 7's instrument precedes
  // voice 2's pitch. A tempo event is shown under voice 0. Voice 4's note 64 lasts 0 ticks, so its
  // note 65 starts at tick 0 as well.
  EXPECT_EQ(out.text,
            "0 4 instr piano1\n"
            "0 0 tempo 1\n"
            "0 0 note 0 96\n"
            "0 2 note 0 48\n"
            "0 4 note 64 0\n"
            "0 4 note 65 8\n"
            "0 7 note 0 48\n"
            "48 7 instr BASS1\n"
            "48 2 pitch 1.5\n"
            "48 2 note 62 4\n"
            "48 7 note 67 4\n"
            "96 0 volume 0.5\n"
            "96 0 tempo 2\n"
            "96 0 note 60 4\n");
}

TEST_F(Tools, RolinfoTellsHeaderTracksAndInstruments) {
  // A bank with piano1 alone, so that the same listing shows one instrument found and BASS1
  // missing.
  drive_.bank("ONE.BNK", "piano1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
  const Output out = rolinfo(path("ORDER.ROL") + " --bank " + path("ONE.BNK"));
  EXPECT_EQ(out.status, 0) << out.text;
  // The row of numbers is voice 4's: end time 8, two notes, one instrument event and no volume or
  // pitch events.
  for (const char* line :
       {"ticks per beat     4\n", "mode               percussive (0)\n", "tempo events       2\n",
        // 96 ticks at 120 beats a minute, 12 s, and 4 at 240, 0.25 s; 100 ticks are 25 beats.
        "length             0:12 (12 s, 25 beats, 6 measures and 1 beat)\n",
        "    4         8      2            1        0        0\n",
        "  piano1     voices 4                   found\n",
        "  BASS1      voices 7                   missing\n"}) {
    EXPECT_NE(out.text.find(line), std::string::npos) << line << "\n" << out.text;
  }
}

TEST_F(Tools, RolinfoTextEndsNoLineWithSpaces) {
  drive_.bank("ONE.BNK", "piano1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
  // Without a bank the found or missing column is empty, and this is where padding after the
  // voices could leave spaces at the end of a line; with a bank the column is filled.
  for (const std::string& args :
       {path("ORDER.ROL"), path("ORDER.ROL") + " --bank " + path("ONE.BNK")}) {
    const Output out = rolinfo(args);
    EXPECT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find("  piano1     voices 4"), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find(" \n"), std::string::npos) << out.text;
  }
}

TEST_F(Tools, RolinfoJsonHasTheDocumentedKeys) {
  fs::create_directories(drive_.dir() / "banks");
  // The bank goes into a folder of its own, so a match on `bank` shows that the path given with
  // --bank is reported, not a file found beside the song.
  fs::copy_file(path("SMALL.BNK"), drive_.dir() / "banks" / "SMALL.BNK");
  const std::string bank = (drive_.dir() / "banks" / "SMALL.BNK").string();
  const Output out = rolinfo(path("ORDER.ROL") + " --json --events --bank " + bank);
  ASSERT_EQ(out.status, 0) << out.text;
  // `Json` is the ordered variant and keeps keys as printed, so the key list and the dumps below
  // check the order of the keys as well as their values.
  const auto got = Json::parse(out.text);
  std::vector<std::string> keys;
  for (const auto& item : got.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "bank", "header", "tempo_count", "length",
                                            "voices", "instruments", "events"}));
  EXPECT_EQ(got["file"], path("ORDER.ROL"));
  EXPECT_EQ(got["bank"], bank);
  // Parsing the expected text and dumping it again removes its line breaks and spaces, so both
  // sides have the same compact form and differ just in content or key order.
  EXPECT_EQ(got["header"].dump(), Json::parse(R"({"major": 0, "minor": 4, "ticks_per_beat": 4,
      "beats_per_measure": 4, "music_mode": 0, "melodic": false, "basic_tempo": 120})")
                                      .dump());
  EXPECT_EQ(got["tempo_count"], 2);
  EXPECT_EQ(got["length"].dump(), Json::parse(R"({"seconds": 12, "clock": "0:12", "ticks": 100,
      "beats": 25, "measures": 6, "extra_beats": 1})")
                                      .dump());
  ASSERT_EQ(got["voices"].size(), 11u);
  EXPECT_EQ(got["voices"][4].dump(), Json::parse(R"({"voice": 4, "end_time": 8, "notes": 2,
      "instruments": 1, "volumes": 0, "pitches": 0})")
                                         .dump());
  EXPECT_EQ(got["instruments"].dump(), Json::parse(R"([
      {"name": "piano1", "voices": [4], "in_bank": true},
      {"name": "BASS1", "voices": [7], "in_bank": true}])")
                                           .dump());
  // The events as --events lists them, one object each.
  const Output lines = rolinfo(path("ORDER.ROL") + " --events");
  // Counts the newlines of the plain listing, one per event, so both forms must report the same
  // number of events; the three dumps below then compare samples with that listing.
  ASSERT_EQ(got["events"].size(),
            static_cast<std::size_t>(std::count(lines.text.begin(), lines.text.end(), '\n')));
  EXPECT_EQ(got["events"][0].dump(), R"({"tick":0,"voice":4,"kind":"instr","name":"piano1"})");
  EXPECT_EQ(got["events"][4].dump(),
            R"({"tick":0,"voice":4,"kind":"note","note":64,"duration":0})");
  EXPECT_EQ(got["events"][8].dump(), R"({"tick":48,"voice":2,"kind":"pitch","value":1.5})");
}

TEST_F(Tools, RolinfoJsonKeepsEveryByteOfANameAndLeavesOutTheBank) {
  // After the C++ escapes the notation reads "a\x01\xE9\"b", so the name stored in the song has
  // five bytes: a, 01h, E9h, a quote and b.
  drive_.song("ODD.ROL", "voice 3\n instr 0 \"a\\x01\\xE9\\\"b\"\n notes C4");
  const Output out = rolinfo(path("ODD.ROL") + " --json");
  ASSERT_EQ(out.status, 0) << out.text;
  const auto got = Json::parse(out.text);
  // No --bank was given and no bank lies beside the song, so `bank` is null, and so is `in_bank`
  // below: null means not asked, whereas false would mean missing from a bank. The `events` key
  // needs --events.
  EXPECT_TRUE(got["bank"].is_null());
  EXPECT_FALSE(got.contains("events"));
  ASSERT_EQ(got["instruments"].size(), 1u);
  // Each byte is the character of its code point: U+0001, U+00E9.
  EXPECT_EQ(got["instruments"][0]["name"], "a\x01\u00e9\"b");
  EXPECT_TRUE(got["instruments"][0]["in_bank"].is_null());
  // Only printable ASCII goes out as it is.
  for (unsigned char c : out.text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int{c};
}

// The text and the events quote a name as every message quotes a file: control bytes, bytes
// above 7Eh and the backslash as \xHH, so that what reads \xHH is never the name's own text.
TEST_F(Tools, RolinfoTextShowsANamesOddBytesAsMessagesDo) {
  // The notation reads "a\\b\x01\xE9", which stores the bytes a, a backslash, b, 01h and E9h.
  drive_.song("ODD.ROL", "voice 3\n instr 0 \"a\\\\b\\x01\\xE9\"\n notes C4");
  const Output text = rolinfo(path("ODD.ROL"));
  ASSERT_EQ(text.status, 0) << text.text;
  // Quoted, the name is 14 characters and overruns its 10-character column, so one space is left
  // before "voices". With no bank the line ends after the voice number.
  EXPECT_NE(text.text.find("  a\\x5Cb\\x01\\xE9 voices 3\n"), std::string::npos) << text.text;
  const Output events = rolinfo(path("ODD.ROL") + " --events");
  ASSERT_EQ(events.status, 0) << events.text;
  // rfind from position 0 tests for a prefix: the instrument event must be the first line of the
  // listing.
  EXPECT_EQ(events.text.rfind("0 3 instr a\\x5Cb\\x01\\xE9\n", 0), 0u) << events.text;
}

// Paths and names in UTF-8 go out as they are; only bytes that are not UTF-8 are escaped, as the
// characters of their code points.
TEST(RolinfoJson, GivesUtf8AsItIsAndEscapesOnlyTheBytesThatAreNot) {
  struct Case {
    std::string file;      // the song's name in its folder
    std::string instr;     // its instrument's name, quoted for rolc
    std::string file_out;  // the name as it stands in the output, between the quotes
    std::string instr_out;
  };
  // Rows differ in what must survive: valid UTF-8 passes unchanged, including the four-byte
  // character in the last row, while invalid bytes are escaped one by one. 7Fh is valid UTF-8 but
  // a control character, so it is escaped too.
  const Case table[] = {
      {"\xC3\xA9migr\xC3\xA9.rol", "\"\xC3\xA9t\xC3\xA9\"", "\xC3\xA9migr\xC3\xA9.rol",
       "\xC3\xA9t\xC3\xA9"},
      // Latin-1, a lone continuation byte, a cut sequence and an overlong one.
      {"\xE9migr\xE9.rol", "\"\x80x\xE2\x82\"", "\\u00e9migr\\u00e9.rol", "\\u0080x\\u00e2\\u0082"},
      {"\xC0\xAFx\xF0\x9F\x8E\xB5.rol", "\"\\x7F\"", "\\u00c0\\u00afx\xF0\x9F\x8E\xB5.rol",
       "\\u007f"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.file_out);
    // The folder's name comes from the test and the process, so it is the same for every row; the
    // drive must be destroyed at the end of each pass before the next one is made.
    Drive drive;
    drive.song(c.file, "voice 0\n instr 0 " + c.instr + "\n notes C4");
    // Running inside the folder with the bare file name keeps the temporary path out of the `file`
    // value, which can then be compared whole.
    const Output out = run_tool("cd '" + drive.dir().string() + "' && " + bin("rolinfo") + " '" +
                                c.file + "' --json");
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find("\"file\": \"" + c.file_out + "\""), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("\"name\": \"" + c.instr_out + "\""), std::string::npos) << out.text;
    // The parser also refuses invalid UTF-8, so a raw byte left unescaped anywhere in the output
    // fails here.
    EXPECT_TRUE(Json::accept(out.text)) << out.text;
  }
}

// Without --bank, rolinfo takes the bank rolplay would play with: the song's own, then
// STANDARD.BNK beside it; a damaged one passed over is said on stderr, and with none the
// instruments are told without a bank.
TEST(RolinfoBank, WithoutABankItAsksTheOneRolplayWouldChoose) {
  const std::string one = "piano1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> banks;  // file, bank text ("" damaged)
    const char* chosen;                                      // nullptr: no bank
    bool bass_found;
    const char* said;  // on stderr, "" for nothing
  };
  // `one` has piano1 and lacks BASS1, whereas the small bank has both. `bass_found` therefore
  // tells which bank was really consulted, apart from the path that is reported.
  const std::vector<Case> cases = {
      {"none", {}, nullptr, false, ""},
      {"damaged alone", {{"ORDER.BNK", ""}}, nullptr, false, "ORDER.BNK: "},
      {"standard", {{"STANDARD.BNK", one}}, "STANDARD.BNK", false, ""},
      {"own first", {{"STANDARD.BNK", one}, {"ORDER.BNK", "small"}}, "ORDER.BNK", true, ""},
      {"damaged own",
       {{"STANDARD.BNK", one}, {"ORDER.BNK", ""}},
       "STANDARD.BNK",
       false,
       "ORDER.BNK: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drive drive;
    drive.song("ORDER.ROL", fixture_text("order.roltxt"));
    for (const auto& [file, text] : c.banks) {
      if (text.empty()) {
        // Ten bytes, shorter than a bank's 28-byte header, so the file exists but cannot be read
        // as a bank.
        drive.write(file, {'n', 'o', 't', ' ', 'a', ' ', 'b', 'a', 'n', 'k'});
      } else {
        drive.bank(file, text == "small" ? fixture_text("small.bnktxt") : text);
      }
    }
    const fs::path err = drive.dir() / "stderr.txt";
    // The braces keep the inner 2> in force. run_tool appends 2>&1, and directly after the inner
    // redirection it would win and mix the messages into the JSON that is parsed below.
    const Output out = run_tool("{ " + bin("rolinfo") + " " + (drive.dir() / "ORDER.ROL").string() +
                                " --json 2>" + err.string() + "; }");
    ASSERT_EQ(out.status, 0) << out.text;
    const auto got = Json::parse(out.text);
    std::ifstream err_in(err);
    const std::string said{std::istreambuf_iterator<char>(err_in), {}};
    if (c.chosen == nullptr) {
      EXPECT_TRUE(got["bank"].is_null());
      EXPECT_TRUE(got["instruments"][0]["in_bank"].is_null());
    } else {
      EXPECT_EQ(got["bank"], (drive.dir() / c.chosen).string());
      EXPECT_EQ(got["instruments"][0]["in_bank"], true);  // piano1
      EXPECT_EQ(got["instruments"][1]["in_bank"], c.bass_found);
    }
    if (*c.said == 0) {
      EXPECT_EQ(said, "");
    } else {
      // The message must start with the program's name and the full path of the damaged bank; what
      // is wrong with it is left open, and the search further down checks what is used in its
      // place.
      EXPECT_EQ(said.rfind("rolinfo: " + (drive.dir() / c.said).string(), 0), 0u) << said;
      const std::string then = c.chosen == nullptr
                                   ? "; the instruments are told without a bank\n"
                                   : "; using " + (drive.dir() / c.chosen).string() + "\n";
      EXPECT_NE(said.find(then), std::string::npos) << said;
    }
  }
}

TEST_F(Tools, RolinfoTellsTheLengthAsThePlayerComputesIt) {
  struct Case {
    const char* song;
    const char* text;  // after "length             "
    const char* json;  // the value of "length"
  };
  // Where a song sets nothing else, it has 4 ticks a beat, 4 beats a measure and 120 beats a
  // minute. So 520 ticks are 130 beats, or 65 s; in measures of 3 that is 43 and 1 beat over. With
  // 0 beats a measure there is no such division: the text leaves measures out and the JSON has
  // null. With 0 ticks a beat the whole `length` is null.
  const Case cases[] = {
      // 240 ticks at 60 beats a minute, 120 s, then 240 at 120, 60 s.
      {"ticks_per_beat 2\nbasic_tempo 60\ntempo 0 1.0\ntempo 240 2.0\nvoice 0\n notes C4/480",
       "3:00 (180 s, 240 beats, 60 measures)",
       "{\"seconds\": 180, \"clock\": \"3:00\", \"ticks\": 480, \"beats\": 240, \"measures\": 60, "
       "\"extra_beats\": 0}"},
      // No tempo event: the basic tempo throughout; the longest voice counts.
      {"beats_per_measure 3\nvoice 0\n notes C4/100\nvoice 5\n notes C4/520",
       "1:05 (65 s, 130 beats, 43 measures and 1 beat)",
       "{\"seconds\": 65, \"clock\": \"1:05\", \"ticks\": 520, \"beats\": 130, \"measures\": 43, "
       "\"extra_beats\": 1}"},
      {"beats_per_measure 0\nvoice 0\n notes C4/520", "1:05 (65 s, 130 beats)",
       "{\"seconds\": 65, \"clock\": \"1:05\", \"ticks\": 520, \"beats\": 130, \"measures\": null, "
       "\"extra_beats\": null}"},
      // A basic tempo below 1 makes the divisor 0, and the player's length 0.
      {"basic_tempo 0.5\nvoice 0\n notes C4/8", "0:00 (0 s, 2 beats, 0 measures and 2 beats)",
       "{\"seconds\": 0, \"clock\": \"0:00\", \"ticks\": 8, \"beats\": 2, \"measures\": 0, "
       "\"extra_beats\": 2}"},
      {"ticks_per_beat 0\nvoice 0\n notes C4/8",
       "none: ticks per beat below 1 (the player refuses the song)", "null"},
      // 240 ticks a beat at 150 beats a minute: 36000, past the library's 16-bit product (its
      // own length is -4 s); ten beats are 4 s.
      {"ticks_per_beat 240\nbasic_tempo 150\nvoice 0\n notes C4/2400",
       "0:04 (4 s, 10 beats, 2 measures and 2 beats)",
       "{\"seconds\": 4, \"clock\": \"0:04\", \"ticks\": 2400, \"beats\": 10, \"measures\": 2, "
       "\"extra_beats\": 2}"},
  };
  for (const Case& c : cases) {
    drive_.song("LEN.ROL", c.song);
    const Output text = rolinfo(path("LEN.ROL"));
    EXPECT_EQ(text.status, 0) << text.text;
    // The newlines on both sides make this match the complete line, so any extra text after the
    // length fails.
    EXPECT_NE(text.text.find(std::string("\nlength             ") + c.text + "\n"),
              std::string::npos)
        << c.song << "\n"
        << text.text;
    const Output json = rolinfo(path("LEN.ROL") + " --json");
    ASSERT_EQ(json.status, 0) << json.text;
    EXPECT_EQ(Json::parse(json.text)["length"].dump(), Json::parse(c.json).dump()) << c.song << "\n"
                                                                                   << json.text;
  }
}

// One failing call of rolinfo. `name` becomes part of the test's name, so it may contain just
// letters and digits.
struct FailCase {
  const char* name;
  std::vector<std::uint8_t> song;  // empty: no file
  std::string bank_text;           // empty: no --bank
  // Looked for anywhere in the output. Texts that end in a newline also fix the end of the
  // message; the others leave the rest of it open.
  const char* message;
};
class RolinfoFailures : public ::testing::TestWithParam<FailCase> {};

TEST_P(RolinfoFailures, SayWhatIsWrongWithWhichFile) {
  Drive drive;
  const FailCase& c = GetParam();
  if (!c.song.empty()) drive.write("S.ROL", c.song);
  std::string args = (drive.dir() / "S.ROL").string();
  if (!c.bank_text.empty()) {
    std::string error;
    // The text "none" still passes --bank but writes no file, which gives the case of a named bank
    // that does not exist. An empty text leaves the option out.
    if (c.bank_text != "none") {
      ASSERT_TRUE(songtext::write_binary_file(drive.dir() / "B.BNK",
                                              {c.bank_text.begin(), c.bank_text.end()}, &error));
    }
    args += " --bank " + (drive.dir() / "B.BNK").string();
  }
  const Output out = run_tool(bin("rolinfo") + " " + args);
  EXPECT_EQ(out.status, 2);
  EXPECT_NE(out.text.find(c.message), std::string::npos) << out.text;
  // Exactly one newline: the fault is told in one line, with no part of the normal listing before
  // or after it.
  EXPECT_EQ(std::count(out.text.begin(), out.text.end(), '\n'), 1) << out.text;
}
// Takes the value without a check, so `text` must parse. Damage is therefore put in through raw
// keywords such as `instr_count -1`, which the notation accepts.
std::vector<std::uint8_t> song_file(const char* text) {
  return songtext::write_rol(*songtext::parse_rol(text).value);
}
// These 14 bytes are also shorter than a ROL header, so the case holds only if the MIDI test comes
// before the length test that answers the 150 zero bytes.
const std::vector<std::uint8_t> kMidi = {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
// An empty notation text gives a valid default song, so in the three bank cases the bank is the
// one fault. The text without a signature is 33 bytes, long enough to pass the 28-byte header
// length and reach the signature test; "short text" stops at the length.
INSTANTIATE_TEST_SUITE_P(
    Cases, RolinfoFailures,
    ::testing::Values(FailCase{"missing", {}, "", "S.ROL: not found\n"},
                      FailCase{"midi", kMidi, "", "S.ROL: is a Standard MIDI file, not a ROL song"},
                      FailCase{"short", std::vector<std::uint8_t>(150, 0), "",
                               "S.ROL: not a ROL song: shorter"},
                      FailCase{"damaged", song_file("voice 0\n instr_count -1"), "",
                               "S.ROL: not a readable ROL song"},
                      FailCase{"bankMissing", song_file(""), "none", "B.BNK: not found\n"},
                      FailCase{"notABank", song_file(""), "just some text, no signature here",
                               "B.BNK: not a bank: no signature\n"},
                      FailCase{"cutShortBank", song_file(""), "short text",
                               "B.BNK: not a bank: cut short (10 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// A song's bytes: the header (4 ticks a beat, 120 beats a minute), one tempo event, then per
// voice `notes` notes of one tick and `volumes` volume events; no instruments or pitches.
std::vector<std::uint8_t> plain_song(const std::vector<std::pair<int, int>>& voices) {
  // The fixed header fills bytes 0 to 200. The tempo count and its one event add 2 + 6 bytes, so
  // the first voice starts at 209.
  std::vector<std::uint8_t> out(201, 0);
  // Appends a 16-bit word, low byte first, as the file stores its numbers.
  const auto word = [&out](int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
  };
  const auto one = [&out](const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
  };
  const std::vector<std::uint8_t> kOne = {0x00, 0x00, 0x80, 0x3F};  // 1.0f
  out[44] = 4;
  out[46] = 4;
  out[199] = 0xF0;  // 120.0f at offset 197
  out[200] = 0x42;
  word(1);
  word(0);
  one(kOne);
  // The file has eleven voices in any case; those beyond the end of `voices` are written with
  // empty tracks, 4 * 17 = 68 bytes each.
  for (int v = 0; v < 11; ++v) {
    const auto [notes, volumes] = v < static_cast<int>(voices.size()) ? voices[v] : std::pair{0, 0};
    out.resize(out.size() + 15, 0);
    // This word is the track's end time in ticks, not a count. It equals `notes` because each note
    // below lasts one tick.
    word(notes);
    for (int n = 0; n < notes; ++n) {
      word(60);
      word(1);
    }
    for (int track = 0; track < 3; ++track) {
      out.resize(out.size() + 15, 0);
      // The tracks after the notes are instruments, volumes and pitches in that order, so index 1
      // gets the events. Each is its time `k` and the value 1.0, 6 bytes.
      const int count = track == 1 ? volumes : 0;
      word(count);
      for (int k = 0; k < count; ++k) {
        word(k);
        one(kOne);
      }
    }
  }
  return out;
}

// Songs the library loads as if whole, or refuses with one word for several faults, and a bank
// cut inside its name index: rolplay and rolinfo name the fault, status 2; a bank beside the song
// that is cut is passed over.
TEST(MusicTools, NameTheFaultOfASongOrBankTheLibraryWouldPlayAsIfWhole) {
  const fs::path data = WALKDEMO_DATA_DIR;
  std::vector<std::uint8_t> standard;
  {
    std::ifstream in(data / "STANDARD.BNK", std::ios::binary);
    standard.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A file that could not be opened just gives an empty vector, so the test must stop here before
  // the cut below takes iterators into it.
  ASSERT_GT(standard.size(), 40u);
  // The 28-byte header, five whole index entries of 12 bytes and 3 bytes of the sixth: 91 bytes,
  // with the signature and the counts intact.
  const std::vector<std::uint8_t> cut_bank(standard.begin(), standard.begin() + 28 + 12 * 5 + 3);
  std::vector<std::uint8_t> cut_song = plain_song({{1, 0}, {2, 0}});
  // 209 + 68 + 4 = 281: voice 0 has four track heads of 17 bytes and one 4-byte note. The cut
  // falls exactly between two voices, so no event is split. The 961 bytes in the message are 209 +
  // 11 * 68 + 4, what the heads of all eleven voices and that one note need.
  cut_song.resize(209 + 4 * 17 + 4);  // after voice 0's block
  struct Case {
    const char* what;
    std::vector<std::uint8_t> song;
    std::vector<std::uint8_t> bank;    // as B.BNK, named with --bank; empty: none
    std::vector<std::uint8_t> beside;  // as S.BNK; empty: none
    int status;
    std::string rolplay_says, rolinfo_says;
  };
  const std::string unreadable = "S.ROL: cannot be read as a ROL song: ";
  const std::string unreadable_info = "S.ROL: not a readable ROL song: ";
  const std::string cut =
      "cut short: it ends at byte 281, in voice 1's note track (its header "
      "and counts need 961 bytes or more)";
  const std::string too_long =
      "voice 0's note track holds more than the 8191 notes the player "
      "takes";
  // Stops before the voice number, so the case does not depend on which voice the memory gives out
  // at.
  const std::string memory = "the modelled PC's memory ran out reading voice ";
  // In the memory case each volume track takes 10900 * 6 = 65400 bytes, just under 64 KB, so no
  // single track is too large but the eleven together come to 719400. The 9000 notes of the case
  // before it are over the limit of 8191 for one track. The last case expects status 0, as a bank
  // that was not asked for by name is replaced.
  const Case table[] = {
      {"cut between two voices", cut_song, {}, {}, 2, unreadable + cut, unreadable_info + cut},
      {"a note track too long",
       plain_song({{9000, 0}}),
       {},
       {},
       2,
       unreadable + too_long,
       unreadable_info + too_long},
      {"out of memory",
       plain_song(std::vector<std::pair<int, int>>(11, {1, 10900})),
       {},
       {},
       2,
       unreadable + memory,
       unreadable_info + memory},
      {"a bank cut in its index",
       plain_song({{1, 0}}),
       cut_bank,
       {},
       2,
       "B.BNK: not a bank: its name index is cut short\n",
       "B.BNK: not a bank: its name index is cut short\n"},
      {"a cut bank beside the song",
       plain_song({{1, 0}}),
       {},
       cut_bank,
       0,
       "S.BNK: not a bank: its name index is cut short; playing with STANDARD.BNK\n",
       "S.BNK: not a bank: its name index is cut short; using STANDARD.BNK\n"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    Drive drive;
    drive.write("S.ROL", c.song);
    // A whole bank lies beside the song in all the cases, so the last one has something to fall
    // back on and the others cannot fail for want of a bank.
    drive.write("STANDARD.BNK", standard);
    std::string bank;
    if (!c.bank.empty()) {
      drive.write("B.BNK", c.bank);
      bank = " --bank B.BNK";
    }
    if (!c.beside.empty()) drive.write("S.BNK", c.beside);
    // Both programs run inside the folder, so their messages show bare file names and the expected
    // texts need no temporary path.
    const std::string in = "cd '" + drive.dir().string() + "' && ";
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation): a command once per case
    const Output play = run_tool(in + bin("rolplay") + " S.ROL --no-tail -o x.wav" + bank);
    EXPECT_EQ(play.status, c.status) << play.text;
    // Both programs must name the same fault, each under its own name; the search leaves room for
    // other output around the message.
    EXPECT_NE(play.text.find("rolplay: " + c.rolplay_says), std::string::npos) << play.text;
    // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
    const Output info = run_tool(in + bin("rolinfo") + " S.ROL" + bank);
    EXPECT_EQ(info.status, c.status) << info.text;
    EXPECT_NE(info.text.find("rolinfo: " + c.rolinfo_says), std::string::npos) << info.text;
  }
}

}  // namespace
