// The song and bank notations at their limits, and rolc and bnkc as their users run them.
#include "notation/songtext.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "notation/text_source.h"

namespace {

namespace fs = std::filesystem;

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t k = 0; k < times; ++k) out += piece;
  return out;
}

// ---------------------------------------------------------------------------------------------
// The reader of every text source.

TEST(TextSource, LinesAreNumberedAsGetlineGivesThem) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;  // each line's content, without '\r'
    std::vector<std::string> raw;    // each line's text
  };
  // A final newline ends a line and doesn't begin another, so "a" and "a\n" both give one line,
  // while the empty text gives none. Of the two '\r' in "a\r\r\n" only the last is dropped from
  // the content. The text with a zero byte is built with its length, since a plain literal would
  // end at that byte.
  const Case cases[] = {
      {"", {}, {}},
      {"\n", {""}, {""}},
      {"a", {"a"}, {"a"}},
      {"a\n", {"a"}, {"a"}},
      {"a\n\nb", {"a", "", "b"}, {"a", "", "b"}},
      {"a\r\nb\r", {"a", "b"}, {"a\r", "b\r"}},
      {"a\r\r\n", {"a\r"}, {"a\r\r"}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}, {std::string("x\0y", 3)}},
  };
  for (const Case& c : cases) {
    const auto lines = text_source::lines(c.text);
    std::vector<std::string> got, raw;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Numbers start at 1 and count empty lines too, so they agree with what an editor shows.
      EXPECT_EQ(lines[i].number, static_cast<int>(i) + 1);
      got.emplace_back(lines[i].content());
      raw.emplace_back(lines[i].text);
    }
    EXPECT_EQ(got, c.lines) << testing::PrintToString(c.text);
    EXPECT_EQ(raw, c.raw) << testing::PrintToString(c.text);
  }
}

TEST(TextSource, WholeNumbers) {
  using text_source::Base;
  struct Case {
    const char* word;
    Base base;
    std::optional<long> value;
  };
  // The whole word has to be a number: decimal "0x1F" is refused and not read as 0, and blanks on
  // either side are refused. The last case is refused although a 64-bit long can hold that value,
  // so a caller can't count on reading the smallest long.
  const Case cases[] = {
      {"0", Base::decimal, 0},
      {"+5", Base::decimal, 5},
      {"-12", Base::decimal, -12},
      {"0x1F", Base::decimal, std::nullopt},
      {"0x1F", Base::decimal_or_hex, 31},
      {"-0X10", Base::decimal_or_hex, -16},
      {"0x", Base::decimal_or_hex, std::nullopt},
      {"0xG", Base::decimal_or_hex, std::nullopt},
      {"", Base::decimal, std::nullopt},
      {"-", Base::decimal, std::nullopt},
      {"+-1", Base::decimal, std::nullopt},
      {"1e3", Base::decimal, std::nullopt},
      {" 1", Base::decimal, std::nullopt},
      {"1 ", Base::decimal, std::nullopt},
      {"9223372036854775807", Base::decimal, 9223372036854775807L},
      {"9223372036854775808", Base::decimal, std::nullopt},  // beyond a long
      {"-9223372036854775808", Base::decimal, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_source::integer(c.word, c.base), c.value) << c.word;
  }
  // The view is given its length so that it includes the zero byte. A reader that stops there, as
  // strtol does, would take this for 12.
  EXPECT_EQ(text_source::integer(std::string_view("12\0", 3)), std::nullopt);
}

TEST(TextSource, AMistakeNamesItsFileAndLine) {
  EXPECT_EQ(text_source::located("a/b.txt", {3, "bad note"}), "a/b.txt:3: bad note");
  EXPECT_EQ(text_source::located("a/b.txt", {0, "holds no tile"}), "a/b.txt: holds no tile");
}

// ---------------------------------------------------------------------------------------------
// The song notation.

struct Refusal {
  std::string text;
  std::string error;  // the start of the message, line number first
};
// Its messages are compared only at their start, so a case can stop before the part that repeats a
// long word or lists a range.
class RolRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(RolRefusals, NameTheLineAndWhatIsWrong) {
  const auto song = songtext::parse_rol(GetParam().text);
  EXPECT_FALSE(song.value);
  EXPECT_EQ(song.error.substr(0, GetParam().error.size()), GetParam().error);
}
// With no settings a beat has 4 ticks and a bar 4 beats, so 2049:1 is 2048 * 16 = 32768, one past
// the last tick. The bar 1152921504606846978 is 2^60 + 2: less one and times 16 that is 2^64 + 16,
// which would wrap to an innocent 16 in 64 bits. Voice 3 sums 16384 + 16384 + 4096 = 36864. A
// voice holds 2^20 notes: 16 * 65535 + 17 = 1048577 is one too many. Durations of /0 keep the tick
// limit out of those cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, RolRefusals,
    ::testing::Values(
        // Dots and triplet marks: the length grows past the 16-bit ticks, or is no whole tick.
        Refusal{"voice 0\n notes C4/q" + repeated(".", 80), "2: duration \"q....."},
        Refusal{"voice 0\n notes C4/q" + repeated("3", 80), "2: duration \"q333"},
        Refusal{"ticks_per_beat 10000\nvoice 0\n notes C4/w", "3: duration \"w\" is longer"},
        Refusal{"ticks_per_beat 0\nvoice 0\n notes C4", "3: duration \"q\": note values need"},
        Refusal{"ticks_per_beat -4\nvoice 0\n len e", "3: duration \"e\": note values need"},
        // BAR:BEAT times whose product passes any integer, and ticks past the last.
        Refusal{"voice 0\n end 1152921504606846978:1", "2: time \"1152921504606846978:1\" lies"},
        Refusal{"tempo 1:99999999999999999 1", "1: time \"1:99999999999999999\" lies beyond"},
        Refusal{"voice 0\n end 1:1:32768", "2: time \"1:1:32768\" lies beyond tick 32767"},
        Refusal{"voice 0\n end 2049:1", "2: time \"2049:1\" lies beyond tick 32767"},
        Refusal{"voice 0\n end 99999999999999999999:1", "2: bad time"},
        Refusal{"voice 0\n end 40000", "2: bad time \"40000\" (-32768 to 32767)"},
        Refusal{"ticks_per_beat 0\nvoice 0\n end 2:1", "3: BAR:BEAT times need"},
        Refusal{"beats_per_measure -1\ntempo 1:1 1", "2: BAR:BEAT times need"},
        // A voice's end, the sum of its durations, past the 16-bit ticks.
        Refusal{"ticks_per_beat 4096\nvoice 3\n notes C4/w C4/w C4/q\n",
                "3: the notes of voice 3 end at tick 36864, beyond tick 32767"},
        Refusal{"voice 0\n notes 60/-32768 60/-1", "2: the notes of voice 0 end at tick -32769"},
        // Nesting past its limit, however deep.
        Refusal{"voice 0\n notes " + repeated("(", 17) + "C4" + repeated(")", 17),
                "2: groups nest more than 16 deep"},
        Refusal{"voice 0\n notes " + repeated("(", 100000) + "C4" + repeated(")", 100000),
                "2: groups nest more than 16 deep"},
        // Repeat counts out of range, of an empty group too.
        Refusal{"voice 0\n notes ()x999999999999", "2: bad repeat \")x999999999999\" (1 to 65535"},
        Refusal{"voice 0\n notes (C4)x65536", "2: bad repeat \")x65536\" (1 to 65535 times)"},
        Refusal{"voice 0\n notes (C4)x0", "2: bad repeat \")x0\" (1 to 65535 times)"},
        Refusal{"voice 0\n notes (C4)y2", "2: bad repeat \")y2\" (as in )x3)"},
        // Repeats whose product, or sum, passes a voice's notes: refused before they expand.
        Refusal{"voice 0\n notes ((C4 C4)x65535)x65535", "2: voice 0 would hold more than 1048576"},
        Refusal{"voice 0\n notes ((((C4)x65535)x65535)x65535)x65535",
                "2: voice 0 would hold more than 1048576 notes"},
        Refusal{"voice 5\n notes " + repeated("(C4/0)x65535 ", 17),
                "2: voice 5 would hold more than 1048576 notes"},
        Refusal{"voice 1\n" + repeated(" notes (C4/0)x65535\n", 16) + " notes (C4/0)x17",
                "18: voice 1 would hold more than 1048576 notes"},
        // Other numbers out of their range.
        Refusal{"voice 0\n notes C" + repeated("#", 40000) + "4", "2: note \"C####"},
        Refusal{"voice 0\n notes 32768", "2: note number \"32768\" out of range"},
        Refusal{"basic_tempo 1e39", "1: basic_tempo \"1e39\" is beyond a 32-bit float"},
        Refusal{"voice 0\n pitch 0 -1e39", "2: pitch \"-1e39\" is beyond a 32-bit float"},
        Refusal{repeated("tempo 0 1\n", 32768), "32768: more than 32767 tempo events"},
        // Statements short of their values say what they take.
        Refusal{"tempo_count", "1: tempo_count N"}, Refusal{"mode", "1: mode percussive|melodic"},
        Refusal{"fill", "1: fill BYTE"}, Refusal{"voice", "1: voice V (0 to 10)"},
        Refusal{"truncate", "1: truncate N"},
        Refusal{"voice 2\n volume_count", "2: volume_count N"},
        // A long word is cut short in the message.
        Refusal{"voice 0\n notes " + repeated("H", 1000),
                "2: bad note \"" + repeated("H", 40) + "...\""}));

// Notes of a line as (note, ticks) pairs of voice 0.
std::vector<std::pair<int, int>> voice0(const std::string& notes) {
  const auto song = songtext::parse_rol("voice 0\n notes " + notes);
  EXPECT_TRUE(song.value) << notes << ": " << song.error;
  std::vector<std::pair<int, int>> out;
  if (song.value) {
    for (const auto& n : song.value->voices[0].notes) out.emplace_back(n.note, n.duration_ticks);
  }
  return out;
}

TEST(RolGroups, NestedGroupsExpandInOrder) {
  using Notes = std::vector<std::pair<int, int>>;
  // C4 is note 60, and a note without a length is a quarter: one beat, 4 ticks by default.
  const std::pair<int, int> c{60, 4};
  const std::pair<int, int> d{62, 4};
  const std::pair<int, int> e{64, 4};
  EXPECT_EQ(voice0("((C4)x2)x3"), Notes(6, c));
  // *2 repeats a group just as x2 does, so this gives 2 * 2 * 2 = 8 notes.
  EXPECT_EQ(voice0("(((C4)x2)x2)*2"), Notes(8, c));
  // The inner group is written out in full before E4 follows, and the outer repeat then copies all
  // five notes in that order.
  EXPECT_EQ(voice0("((C4 D4)x2 E4)x2"), (Notes{c, d, c, d, e, c, d, c, d, e}));
  EXPECT_EQ(voice0("( ( C4 )x2 )x2"), Notes(4, c));
  // A group without a count is played once.
  EXPECT_EQ(voice0("((C4)x2) D4"), (Notes{c, c, d}));
  // No blank is needed between a note and the parenthesis after it.
  EXPECT_EQ(voice0("(C4(D4)x2)x2"), (Notes{c, d, d, c, d, d}));
  // An empty group adds nothing however often it is repeated, and its largest count is accepted.
  EXPECT_EQ(voice0("()x65535 E4"), Notes({e}));
}

// The other side of the refusals above: each limit reached exactly, or one passed in a way that is
// allowed.
TEST(RolGroups, LimitsThemselvesAreAccepted) {
  EXPECT_EQ(voice0(repeated("(", 16) + "C4" + repeated(")", 16)).size(), 1u);
  // 65535 is the largest count. With the default 4 ticks a note, the voice would end far past tick
  // 32767, hence /0.
  EXPECT_EQ(voice0("(C4/0)x65535").size(), 65535u);
  const auto full =
      songtext::parse_rol("voice 1\n" + repeated(" notes (C4/0)x65535\n", 16) + " notes (C4/0)x16");
  ASSERT_TRUE(full.value) << full.error;
  // 16 * 65535 + 16 = 1048576, exactly 2^20; one note more is refused in the table above.
  EXPECT_EQ(full.value->voices[1].notes.size(), std::size_t{1} << 20);
  const auto last =
      songtext::parse_rol("ticks_per_beat 1\nbeats_per_measure 1\nvoice 0\n end 32768:1");
  ASSERT_TRUE(last.value) << last.error;
  // With one tick to the bar, bar 32768 begins at tick 32768 - 1 = 32767, the last one.
  EXPECT_EQ(last.value->voices[0].end_time, 32767);
  const auto dotted = songtext::parse_rol("ticks_per_beat 16\nvoice 0\n notes C4/q.... C4/w3.3.");
  ASSERT_TRUE(dotted.value) << dotted.error;
  // Each dot makes the length half as long again: 16, 24, 36, 54, 81.
  EXPECT_EQ(dotted.value->voices[0].notes[0].duration_ticks, 81);
  // A whole note is 64 ticks here; each 3 takes two thirds and each dot gives the half back, so it
  // ends at 64. After the first 3 it is 42 2/3, so the length has to be kept as a fraction and
  // tested for a whole tick only at the end.
  EXPECT_EQ(dotted.value->voices[0].notes[1].duration_ticks, 64);
  const auto ended =
      songtext::parse_rol("ticks_per_beat 4096\nvoice 3\n notes C4/w C4/w C4/q\n end 0\n");
  // The same notes without an end are refused, as their sum is 36864. A voice that states its end
  // doesn't take it from that sum, so here they pass.
  EXPECT_TRUE(ended.value) << ended.error;
}

// The count has to stand right against the parenthesis. After a blank, x2 is read as the next note
// and refused as one.
TEST(RolGroups, AWordOfRepeatApartIsANote) {
  const auto song = songtext::parse_rol("voice 0\n notes (C4) x2");
  EXPECT_FALSE(song.value);
  EXPECT_EQ(song.error, "2: bad note \"x2\"");
}

// ---------------------------------------------------------------------------------------------
// The bank notation.

const std::string kValues29 = repeated(" 0", 29);

// The bank's messages are compared whole, unlike the song's, so a change in their wording has to
// be made here too.
class BnkRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(BnkRefusals, NameTheLineAndWhatIsWrong) {
  const auto bank = songtext::parse_bnk(GetParam().text);
  EXPECT_FALSE(bank.value);
  EXPECT_EQ(bank.error, GetParam().error);
}
// An instrument has 1 + 1 + 13 + 13 + 2 = 30 values, and kValues29 leaves the last to be added by
// each case; the bar is a divider and isn't counted. In the case of -129, two values and op0's 13
// come first, so it is value 16, op1's first. Values run from -128 to 255, so a byte can be
// written signed or unsigned. A quoted name marks an instrument even with nothing after it, while
// the bare pianoo with two numbers is taken for a keyword.
INSTANTIATE_TEST_SUITE_P(
    Cases, BnkRefusals,
    ::testing::Values(
        Refusal{"piano1 1" + kValues29,
                "1: an instrument line is NAME, USED and 30 values (mode perc_voice, op0's 13, "
                "op1's 13, wave0 wave1); found USED and 29 values"},
        Refusal{"# head\npiano1 1 | " + kValues29 + " 0 0",
                "2: an instrument line is NAME, USED and 30 values (mode perc_voice, op0's 13, "
                "op1's 13, wave0 wave1); found USED and 31 values"},
        Refusal{"\"piano1\"",
                "1: an instrument line is NAME, USED and 30 values (mode perc_voice, op0's 13, "
                "op1's 13, wave0 wave1); found nothing after the name"},
        Refusal{"pianoo 1 0", "1: unknown keyword \"pianoo\""},
        Refusal{"piano1 300" + kValues29 + " 0", "1: bad used flag \"300\" (0 to 255)"},
        Refusal{"piano1 1" + kValues29 + " 999", "1: bad wave1 \"999\" (-128 to 255)"},
        Refusal{"piano1 1 0 0" + repeated(" 0", 13) + " -129" + repeated(" 0", 14),
                "1: bad op1 ksl \"-129\" (-128 to 255)"},
        Refusal{"piano1 1 0 0 0 x" + repeated(" 0", 26),
                "1: bad op0 freq_mult \"x\" (-128 to 255)"},
        Refusal{"inst_all_num 65536", "1: bad inst_all_num \"65536\" (0 to 65535)"},
        Refusal{"inst_all_num", "1: inst_all_num N"},
        Refusal{"filler 1 2", "1: filler takes 8 bytes; found 2"},
        Refusal{"index up", "1: index sorted|as-written"},
        Refusal{"records", "1: records as-written|reversed"},
        Refusal{"signature \"\\x41\\x44\\x4C\\x49\\x42\"",
                "1: signature takes 6 byte values, or one quoted string of 6 bytes"},
        Refusal{"signature 0x41 0x44 0x4C 0x49 0x42",
                "1: signature takes 6 byte values, or one quoted string of 6 bytes"},
        Refusal{"signature 0x41 0x44 0x4C 0x49 0x42 256",
                "1: bad signature byte \"256\" (0 to 255)"},
        Refusal{"signature 0x41 0x44 0x4C 0x49 0x42 \"x\"",
                "1: bad signature byte \"x\" (0 to 255)"},
        Refusal{repeated("i 1" + kValues29 + " 0\n", 65536),
                "65536: more than 65535 instruments"}));

// The signature as six byte values or as a quoted string of escapes: bytes 2 to 7 of the file.
TEST(BnkSignature, ByteValuesAndEscapesAreTheHeaderBytes) {
  struct Case {
    std::string line;
    std::vector<std::uint8_t> bytes;
  };
  // The values cover both ends of a byte, and a zero at the end of the signature, which must reach
  // the file and not end the text early.
  const std::vector<Case> cases = {
      {"signature 0x41 0x44 0x4C 0x49 0x42 0x00", {0x41, 0x44, 0x4C, 0x49, 0x42, 0x00}},
      {"signature 0 1 2 253 254 255", {0x00, 0x01, 0x02, 0xFD, 0xFE, 0xFF}},
      {"signature \"\\x41\\x44\\x4C\\x49\\x42\\x2D\"", {0x41, 0x44, 0x4C, 0x49, 0x42, 0x2D}},
  };
  for (const Case& c : cases) {
    const auto bank = songtext::parse_bnk(c.line + "\npiano1 1" + kValues29 + " 0\n");
    ASSERT_TRUE(bank.value) << c.line << ": " << bank.error;
    const auto file = songtext::write_bnk(*bank.value);
    // Stops the test if the file is too short, since the iterators below go as far as its eighth
    // byte.
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 2, file.begin() + 8), c.bytes) << c.line;
  }
}

// ---------------------------------------------------------------------------------------------
// rolc and bnkc.

struct ToolRun {
  // Stays -1 if the command could not be started, which matches none of the expected statuses.
  int status = -1;
  std::string text;  // standard output and error
};

// Runs a command through the shell and gathers what it prints on both streams, in the order it
// arrives. The output is read to its end before pclose waits, so a tool with much to say doesn't
// block on a full pipe.
ToolRun run(const std::string& command) {
  ToolRun out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) out.text.append(chunk, n);
  const int status = ::pclose(p);
  // A tool killed by a signal gets 128 plus its number, as shells report it, so a crash can't be
  // taken for status 1 or 2.
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

// Gives each test a folder of its own and the means to run the built tools on files in it.
class Converters : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    // The name of a test with parameters ends in "/" and its index; left as it is, that would make
    // a folder within a folder.
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::temp_directory_path() / ("songtext_test_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code, a failed removal doesn't throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::string bin(const std::string& name) {
    return std::string(WALKDEMO_BINARY_DIR) + "/bin/" + name;
  }
  fs::path dir_;
};

const std::string kSong = "voice 0\n notes C4 (D4 E4)x2\n";
const std::string kBank = "piano1 1" + kValues29 + " 0\n";

struct Use {
  const char* tool;
  // An empty text writes no file at all, which is how the case of a missing input is made.
  std::string input;  // written as in.txt unless empty
  std::string args;   // after the tool's name; IN and OUT stand for the two paths
  int status;
  std::string message;  // a part of what the tool prints
};
// The parameter comes from WithParamInterface because Converters is already a Test; TestWithParam
// would bring in a second Test base.
class ConverterUses : public Converters, public ::testing::WithParamInterface<Use> {};

TEST_P(ConverterUses, EndWithTheirStatusAndSayWhy) {
  const Use& u = GetParam();
  if (!u.input.empty()) write("in.txt", u.input);
  std::string args;
  // Copies args and puts paths in place of the three words. The search goes over u.args and not
  // over the result, so a path that happens to contain IN or OUT is not replaced again.
  for (std::size_t at = 0; at < u.args.size(); ++at) {
    if (u.args.compare(at, 2, "IN") == 0) {
      // The loop itself steps over one letter, so IN needs one step more, and OUT and DIR two.
      args += path("in.txt"), ++at;
    } else if (u.args.compare(at, 3, "OUT") == 0) {
      args += path("out.bin"), at += 2;
    } else if (u.args.compare(at, 3, "DIR") == 0) {
      args += dir_.string(), at += 2;
    } else {
      args += u.args[at];
    }
  }
  // The paths go to the shell unquoted, so the temporary folder's path must hold no blanks or
  // other characters the shell acts on.
  const ToolRun r = run(bin(u.tool) + " " + args);
  EXPECT_EQ(r.status, u.status) << r.text;
  // An empty message is found in any text, so the cases that succeed check their status and files
  // only.
  EXPECT_NE(r.text.find(u.message), std::string::npos) << r.text;
  // The C++ runtime prints this word when an exception leaves main, which must not happen whatever
  // the input.
  EXPECT_EQ(r.text.find("terminate"), std::string::npos) << r.text;
  // Nothing but what the tool wrote on success is left in the folder.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  // A folder is listed in no set order, so both lists are sorted before they are compared.
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected;
  if (!u.input.empty()) expected.emplace_back("in.txt");
  // The output is expected only from a run that succeeded and was told to write it; a temporary
  // file left by a failed run makes the lists differ.
  if (u.status == 0 && args.find(path("out.bin")) != std::string::npos)
    expected.emplace_back("out.bin");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}
// Status 1 is for a command line that can't be used, 2 for an input or output that can't. Naming
// the input as the output counts as a mistake of the command line and is refused before in.txt is
// touched. The bytes 01, 1B and FF have to come back as written escapes, so that they don't act on
// the terminal. The 50000 open parentheses are never closed, yet the depth is what gets reported,
// since the limit is met first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterUses,
    ::testing::Values(
        Use{"rolc", kSong, "IN -o OUT", 0, ""}, Use{"bnkc", kBank, "IN -o OUT", 0, ""},
        // The command line: 1.
        Use{"rolc", kSong, "IN", 1, "rolc: "}, Use{"bnkc", kBank, "-o OUT", 1, "bnkc: "},
        Use{"rolc", kSong, "IN IN -o OUT", 1, "rolc: "},
        Use{"bnkc", kBank, "IN -o OUT --loud", 1, "bnkc: "},
        Use{"rolc", kSong, "IN -o IN", 1, "in.txt: is the input; name another output"},
        Use{"bnkc", kBank, "IN -o IN", 1, "is the input; name another output"},
        // Inputs that cannot be used: 2.
        Use{"rolc", "", "DIR -o OUT", 2, ": is a folder"},
        Use{"bnkc", "", "DIR -o OUT", 2, ": is a folder"},
        Use{"rolc", "", "IN -o OUT", 2, "in.txt: not found"},
        Use{"rolc", "\n", "IN -o OUT", 2, "in.txt: holds no song (empty, or only comments)"},
        Use{"bnkc", "  # only a comment\n\n", "IN -o OUT", 2, "in.txt: holds no bank"},
        Use{"rolc", "voice 0\n notes C4 X9\n", "IN -o OUT", 2, "in.txt:2: bad note \"X9\""},
        Use{"bnkc", "piano1 1" + kValues29, "IN -o OUT", 2, "in.txt:1: an instrument line"},
        Use{"rolc", "voice 0\n notes \x01\x1b[2J\xff", "IN -o OUT", 2,
            "in.txt:2: bad note \"\\x01\\x1B[2J\\xFF\""},
        Use{"rolc", "voice 0\n notes " + repeated("(", 50000) + "C4", "IN -o OUT", 2,
            "in.txt:2: groups nest more than 16 deep"},
        // Outputs that cannot be written: 2.
        Use{"rolc", kSong, "IN -o /dev/full", 2, "/dev/full: "},
        Use{"bnkc", kBank, "IN -o /dev/full", 2, "/dev/full: "},
        Use{"rolc", kSong, "IN -o DIR/no/such/out.rol", 2, "out.rol"}));

TEST_F(Converters, AFailedRunLeavesTheTargetAsItWas) {
  write("bad.txt", "voice 0\n notes C4/q" + repeated(".", 100) + "\n");
  write("old.rol", "old bytes");
  write("good.txt", kSong);
  for (const std::string& args :
       {path("bad.txt") + " -o " + path("old.rol"), path(".") + " -o " + path("old.rol")}) {
    const ToolRun r = run(bin("rolc") + " " + args);
    EXPECT_EQ(r.status, 2) << r.text;
    EXPECT_EQ(read("old.rol"), "old bytes");
  }
  // The same target is then replaced by a good run, which shows that it could have been written
  // and was kept on purpose.
  const ToolRun ok = run(bin("rolc") + " " + path("good.txt") + " -o " + path("old.rol"));
  EXPECT_EQ(ok.status, 0) << ok.text;
  // The expected bytes are made by calling the library here, so the tool has to write just what
  // parse_rol and write_rol give.
  const auto song = songtext::parse_rol(kSong);
  ASSERT_TRUE(song.value);
  const auto bytes = songtext::write_rol(*song.value);
  EXPECT_EQ(read("old.rol"), std::string(bytes.begin(), bytes.end()));
}

TEST_F(Converters, AnInputPastTheLimitIsRefused) {
  {
    std::ofstream big(dir_ / "big.txt", std::ios::binary);
    big << "voice 0\n";
    // Writing one byte at this offset makes the file one byte longer than the limit. The gap in
    // between reads as zeros and needn't be written, so the test stays quick.
    big.seekp(static_cast<std::streamoff>(songtext::kMaxTextBytes));
    big << "\n";
  }
  const ToolRun r = run(bin("rolc") + " " + path("big.txt") + " -o " + path("big.rol"));
  EXPECT_EQ(r.status, 2) << r.text;
  // The limit is spelled out in the message, so a change of kMaxTextBytes needs a change here as
  // well.
  EXPECT_NE(r.text.find("big.txt: longer than 16777216 bytes"), std::string::npos) << r.text;
  EXPECT_FALSE(fs::exists(dir_ / "big.rol"));
}

}  // namespace
