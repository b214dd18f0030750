// Key codes: set-1 make and break bytes, E0h prefixes for the grey keys, terminal decoding.
#include <gtest/gtest.h>

#include <string>

#include "host/core/keys.h"
#include "host/native/terminal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A break code is the make code with bit 7 set: esc 0x01 becomes 0x81. A grey key repeats its E0
// prefix unchanged and sets the bit in the second byte alone, so up goes from E0 48 to E0 C8.
TEST(HostKeys, NamedKeysSendTheirSet1Bytes) {
  struct Case {
    const char* name;
    Bytes make, brk;
  };
  const Case cases[] = {
      {"esc", {0x01}, {0x81}},
      {"enter", {0x1C}, {0x9C}},
      {"space", {0x39}, {0xB9}},
      {"up", {0xE0, 0x48}, {0xE0, 0xC8}},
      {"down", {0xE0, 0x50}, {0xE0, 0xD0}},
      {"left", {0xE0, 0x4B}, {0xE0, 0xCB}},
      {"right", {0xE0, 0x4D}, {0xE0, 0xCD}},
      {"a", {0x1E}, {0x9E}},
      {"Z", {0x2C}, {0xAC}},
      {"m", {0x32}, {0xB2}},
      {"q", {0x10}, {0x90}},
  };
  for (const auto& c : cases) {
    const auto key = host::key_by_name(c.name);
    // Stops the test here on an unknown name, because the next lines dereference the result.
    ASSERT_TRUE(key) << c.name;
    EXPECT_EQ(host::make_bytes(*key), c.make) << c.name;
    EXPECT_EQ(host::break_bytes(*key), c.brk) << c.name;
  }
  // Words are matched exactly and in lower case, so "ESC" is refused although the single letter
  // "Z" is accepted. Digits and function keys have no word of their own; the next test reaches
  // them by code.
  for (const char* bad : {"", "escape", "ESC", "1", "ab", "f1", "@"}) {
    EXPECT_FALSE(host::key_by_name(bad)) << bad;
  }
}

// The keys without a name (a recording holds every key the window sent) by their make code.
TEST(HostKeys, AnyKeyIsNamedByItsCodeAndEveryNameReadsBack) {
  struct Case {
    const char* name;
    Bytes make;
  };
  const Case cases[] = {
      {"scan-3b", {0x3B}},           // F1
      {"scan-02", {0x02}},           // 1
      {"scan-2A", {0x2A}},           // left shift, hexadecimal in either case
      {"scan-e0-1d", {0xE0, 0x1D}},  // right Ctrl
      {"scan-7f", {0x7F}},
  };
  for (const auto& c : cases) {
    const auto key = host::key_by_name(c.name);
    ASSERT_TRUE(key) << c.name;
    EXPECT_EQ(host::make_bytes(*key), c.make) << c.name;
  }
  // A code has exactly two hexadecimal digits and lies between 01 and 7f. 80 and above would
  // already carry the break bit, and e0 is the one prefix accepted. "scan--1" makes sure that a
  // sign is not read as part of the number.
  for (const char* bad : {"scan-", "scan-00", "scan-80", "scan-ff", "scan-3", "scan-3bb", "scan-e0",
                          "scan-e0-", "scan-e1-1d", "scan-g1", "scan--1"}) {
    EXPECT_FALSE(host::key_by_name(bad)) << bad;
  }
  // Runs through 127 codes, each plain and grey, 254 keys in all. A name that is refused gives an
  // empty result, which equals no key, so the comparison fails without a dereference.
  for (int code = 1; code < 0x80; ++code) {
    for (bool grey : {false, true}) {
      const host::ScanCode key{static_cast<std::uint8_t>(code), grey};
      const std::string name = host::key_name(key);
      EXPECT_EQ(host::key_by_name(name), key) << name;
    }
  }
  EXPECT_EQ(host::key_name(host::scan::kLeft), "left");
  EXPECT_EQ(host::key_name(host::ScanCode{0x1E}), "a");
  // The grey flag is part of the key's identity: 0x1E alone is "a", but with the prefix it must
  // fall back to its code. If it were also named "a", it would read back as the plain key.
  EXPECT_EQ(host::key_name(host::ScanCode{0x1E, true}), "scan-e0-1e");
}

TEST(HostKeys, EveryLetterHasItsOwnCode) {
  std::vector<std::uint8_t> seen;
  for (char c = 'a'; c <= 'z'; ++c) {
    const auto key = host::letter_key(c);
    ASSERT_TRUE(key);
    // Shifts the letter to upper case, for example 'c' (99) - 97 + 65 = 67, 'C'. Both cases must
    // give the same key, since Shift is a key of its own.
    EXPECT_EQ(host::letter_key(static_cast<char>(c - 'a' + 'A')), key);
    EXPECT_FALSE(key->extended);
    // Looked up before this code is added, so a count above 0 means that an earlier letter already
    // has it.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), key->code), 0) << c;
    seen.push_back(key->code);
  }
}

TEST(HostTerminal, BytesBecomeKeys) {
  struct Case {
    std::string bytes;
    std::vector<host::ScanCode> keys;
  };
  using namespace host::scan;
  // The bytes of a row arrive in one read. An escape sequence that stands for no known key is
  // swallowed whole, so the "5" and "~" of page up do not come out as typed characters. An ESC
  // followed by a byte that cannot continue a sequence is released as the Escape key, ahead of
  // that byte's own key.
  const Case cases[] = {
      {"a", {{0x1E}}},
      {"\r", {kEnter}},
      {"\n", {kEnter}},
      {" 1", {kSpace, {0x02}}},
      {"0", {{0x0B}}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {kUp, kDown, kRight, kLeft}},
      {"\x1bOA", {kUp}},             // application cursor mode
      {"\x1b[1;5C", {kRight}},       // with a modifier
      {"\x1b[5~", {}},               // page up: not a key the program is typed
      {"\x1bq", {kEscape, {0x10}}},  // Escape typed just before a letter
      {"\x7f\t", {}},
  };
  for (const auto& c : cases) {
    // The decoder keeps an unfinished sequence between calls, so each case starts with a new one.
    host::TerminalDecoder d;
    const auto keys = d.feed(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(keys, c.keys) << c.bytes;
    // Nothing may be left waiting after these inputs; a leftover ESC would show up here as an
    // extra Escape key.
    EXPECT_TRUE(d.idle().empty()) << c.bytes;
  }
}

// The byte 1B is both the Escape key and the start of an arrow's sequence. feed() therefore holds
// it back, and idle() settles the question when no more bytes have come.
TEST(HostTerminal, ALoneEscapeIsTheEscapeKeyOnceNothingFollows) {
  host::TerminalDecoder d;
  const std::uint8_t esc = 0x1B;
  EXPECT_TRUE(d.feed(&esc, 1).empty());
  EXPECT_EQ(d.idle(), std::vector<host::ScanCode>{host::scan::kEscape});
  // The held Escape is handed out once; a second idle() must not repeat it.
  EXPECT_TRUE(d.idle().empty());
  // A sequence split over two reads still decodes.
  const std::uint8_t rest[] = {'[', 'D'};
  // No idle() may come between these two reads, or the ESC would be given out as the Escape key
  // and "[D" would lose its start.
  EXPECT_TRUE(d.feed(&esc, 1).empty());
  EXPECT_EQ(d.feed(rest, 2), std::vector<host::ScanCode>{host::scan::kLeft});
}

// A key typed in the terminal is held from its first bytes until its repeats stop: timed bytes
// in, presses and releases out.
TEST(HostTerminal, AKeyIsHeldWhileTheTerminalRepeatsIt) {
  using Ms = host::TerminalKeyHold::Ms;
  using Event = host::TerminalKeyHold::Event;
  using namespace host::scan;
  struct Step {
    // Time since the start of the case, not since the previous step.
    int at_ms;
    std::string bytes;  // empty: no bytes came up to then
    std::vector<Event> events;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const std::string right = "\x1b[C";
  // A first press is released 600 ms after its bytes, and once the key has repeated, 150 ms after
  // the latest ones: the last repeat at 566 gives 716. The first repeat at 500 falls inside the
  // 600, so no release comes between. A lone ESC waits 50 ms before it counts as a press, and its
  // 600 ms run from there, to 650.
  const Case cases[] = {
      {"one press: held for the repeat delay",
       {{0, right, {{kRight, true}}}, {599, "", {}}, {600, "", {{kRight, false}}}, {900, "", {}}}},
      {"held: the first repeat after the delay, then at the repeat rate",
       {{0, right, {{kRight, true}}},
        {500, right, {{kRight, true}}},
        {533, right, {{kRight, true}}},
        {566, right, {{kRight, true}}},
        {700, "", {}},
        {716, "", {{kRight, false}}}}},
      {"another key ends the repeat of the one before",
       {{0, right, {{kRight, true}}},
        {100, "\x1b[A", {{kRight, false}, {kUp, true}}},
        {700, "", {{kUp, false}}}}},
      {"a repeat in the same read",
       {{0, right + right, {{kRight, true}, {kRight, true}}}, {150, "", {{kRight, false}}}}},
      {"a lone Escape, once nothing follows",
       {{0, "\x1b", {}},
        {49, "", {}},
        {50, "", {{kEscape, true}}},
        {649, "", {}},
        {650, "", {{kEscape, false}}}}},
      {"letters",
       {{0, "ab", {{{0x1E}, true}, {{0x1E}, false}, {{0x30}, true}}},
        {600, "", {{{0x30}, false}}}}},
  };
  for (const Case& c : cases) {
    host::TerminalKeyHold hold;
    for (const Step& step : c.steps) {
      const auto events = step.bytes.empty()
                              ? hold.idle(Ms{step.at_ms})
                              : hold.feed(reinterpret_cast<const std::uint8_t*>(step.bytes.data()),
                                          step.bytes.size(), Ms{step.at_ms});
      EXPECT_EQ(events, step.events) << c.what << ", at " << step.at_ms << " ms";
    }
    // An empty result means that no release or undecided ESC is pending, which differs from a wait
    // of 0.
    EXPECT_FALSE(hold.wait(Ms{10000})) << c.what << ": nothing left to do";
  }
  // The reader's wait: until the release, shorter once the key repeats.
  host::TerminalKeyHold hold;
  const std::uint8_t* arrow = reinterpret_cast<const std::uint8_t*>(right.data());
  hold.feed(arrow, right.size(), Ms{0});
  // The release is due at 600, so 500 ms remain at 100. The repeat at 550 moves it to 700, which
  // leaves 100 at 600. At 800 it is overdue, and the wait is 0 rather than negative.
  EXPECT_EQ(hold.wait(Ms{100}), Ms{500});
  hold.feed(arrow, right.size(), Ms{550});
  EXPECT_EQ(hold.wait(Ms{600}), Ms{100});
  EXPECT_EQ(hold.wait(Ms{800}), Ms{0});
}

}  // namespace
