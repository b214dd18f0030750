// Scripts: what a good script holds, and what every kind of malformed line is told.
#include <gtest/gtest.h>

#include <fstream>

#include "host/core/recording.h"
#include "host/core/script.h"

namespace {

using host::ScriptEvent;
using A = ScriptEvent::Action;

TEST(HostScript, ReadsEventsInFileOrderWithTheirLines) {
  // Besides the plain lines this covers a blank line, a comment after an event, tabs as
  // separators, a CR before the line end and a last line without a newline.
  const auto ok = host::parse_script(
      "# a walk\n"
      "\n"
      "0 tap space   # start\n"
      "500 press right\n"
      "500 shot out/a.png\n"
      "1500 release right\n"
      "\t2000\tpress\tQ\r\n"
      "2000 tap esc",
      "walk.script");
  ASSERT_TRUE(ok.ok()) << ok.error;
  const auto& ev = ok.script.events;
  // Must hold before the events are indexed below.
  ASSERT_EQ(ev.size(), 6u);
  EXPECT_EQ(ev[0].action, A::tap);
  EXPECT_EQ(ev[0].key, host::scan::kSpace);
  EXPECT_EQ(ev[0].line, 3);
  EXPECT_EQ(ev[1].time_ms, 500u);
  EXPECT_EQ(ev[1].key, host::scan::kRight);
  EXPECT_EQ(ev[2].action, A::shot);
  EXPECT_EQ(ev[2].file, "out/a.png");
  EXPECT_EQ(ev[3].action, A::release);
  EXPECT_EQ(ev[4].key, (host::ScanCode{0x10, false}));  // Q, either case
  EXPECT_EQ(ev[5].key, host::scan::kEscape);
  EXPECT_EQ(ev[5].line, 8);
}

TEST(HostScript, EachMalformedLineIsNamedWithWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The time must be digits only, which rules out a sign and a fraction. Twenty nines exceed the
  // largest 64-bit number, about 1.8 * 10^19, and are refused rather than wrapped to a small time.
  // In the last row the order is checked against the previous event, while the comment between
  // them still counts as a line, hence s:3.
  const Case cases[] = {
      {"0 tap space\nabc tap space\n", "s:2: bad time 'abc' (milliseconds, digits only)"},
      {"-5 tap space\n", "s:1: bad time '-5' (milliseconds, digits only)"},
      {"1.5 tap space\n", "s:1: bad time '1.5' (milliseconds, digits only)"},
      {"99999999999999999999 tap a\n",
       "s:1: bad time '99999999999999999999' (milliseconds, digits only)"},
      {"100\n", "s:1: missing action after the time"},
      {"100 hold a\n", "s:1: unknown action 'hold' (press, release, tap or shot)"},
      {"100 press\n", "s:1: press takes one key"},
      {"100 tap a b\n", "s:1: tap takes one key"},
      {"100 press f1\n", "s:1: unknown key 'f1' (esc enter space up down left right, a-z)"},
      {"100 release 7\n", "s:1: unknown key '7' (esc enter space up down left right, a-z)"},
      {"100 shot\n", "s:1: shot takes one file name"},
      {"100 shot a.png b.png\n", "s:1: shot takes one file name"},
      {"200 tap a\n# fine\n100 tap b\n", "s:3: time 100 is before the previous event's 200"},
  };
  for (const auto& c : cases) {
    const auto r = host::parse_script(c.text, "s");
    EXPECT_EQ(r.error, c.error) << c.text;
    // One bad line empties the whole script: in the first row "0 tap space" is good, yet it must
    // not remain, or a caller could play half a script.
    EXPECT_TRUE(r.script.events.empty()) << c.text;
  }
}

// The order rule refuses only a time smaller than the one before, so a press and its release may
// share a millisecond.
TEST(HostScript, EventsAtTheSameTimeAreAllowed) {
  const auto r = host::parse_script("100 press a\n100 release a\n100 shot x.png\n", "s");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.script.events.size(), 3u);
}

TEST(HostScript, AFileThatCannotBeReadIsReportedInWords) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "script_folder";
  // On Linux a folder can be opened for reading and fails only at the read, so it needs a message
  // of its own instead of passing for an empty script.
  std::filesystem::create_directories(dir);
  const std::pair<std::string, std::string> cases[] = {
      {"/nonexistent/walk.script", "/nonexistent/walk.script: not found"},
      {dir.string(), dir.string() + ": is a folder"}};
  for (const auto& [path, error] : cases) {
    const auto r = host::load_script(path);
    EXPECT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error, error);
  }
}

// A quoted word shows control and non-ASCII bytes as \xNN and is cut after 24 bytes.
TEST(HostScript, AMessageQuotesABadWordShortAndPrintable) {
  // ESC [2J would clear the screen if the message printed it raw. The ESC becomes the four
  // characters \x1B, while the printable "[2J" stays as it is.
  EXPECT_EQ(host::parse_script("\xFF\x1B[2J tap a\n", "s").error,
            "s:1: bad time '\\xFF\\x1B[2J' (milliseconds, digits only)");
  // 40 letters are cut to 24, and the dots inside the quotes show that the word went on.
  EXPECT_EQ(host::parse_script("5 tap " + std::string(40, 'k') + "\n", "s").error,
            "s:1: unknown key '" + std::string(24, 'k') +
                "...' (esc enter space up down left right, a-z)");
}

TEST(HostScript, AnEmptyFileIsAScriptWithoutEvents) {
  const auto path = std::filesystem::path(testing::TempDir()) / "empty.script";
  // Creates the file, or cuts an old one to nothing. Reading zero bytes must count as success,
  // unlike a file that cannot be opened.
  std::ofstream(path).close();
  const auto r = host::load_script(path);
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.script.events.empty());
}

TEST(HostScript, LoadsAFileUnderItsOwnName) {
  const auto path = std::filesystem::path(testing::TempDir()) / "bad.script";
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // load_script reads it.
  std::ofstream(path) << "0 tap space\n10 jump\n";
  const auto r = host::load_script(path);
  EXPECT_EQ(r.error, path.string() + ":2: unknown action 'jump' (press, release, tap or shot)");
}

// The settings of a recording's header: '#:' comments before the first event.
TEST(HostScript, SettingsInTheHeaderAreRead) {
  // A setting may be indented and may end in a comment. 1573039 is the highest start tick allowed;
  // the next test refuses 1573040.
  const auto r = host::parse_script(
      "# a recording\n"
      "#: speed max\n"
      "  #: sound-driver off   # trailing comment\n"
      "#: volume 0.5\n"
      "#: start-tick 1573039\n"
      "#: max-seconds 12.5\n"
      "100 press scan-e0-1d\n",
      "s");
  ASSERT_TRUE(r.ok()) << r.error;
  // "max" is stored as 0.0. The setting is optional, so this is a value that was set, not one left
  // out.
  EXPECT_EQ(r.script.settings.speed, 0.0);
  EXPECT_EQ(r.script.settings.sound_driver, false);
  EXPECT_EQ(r.script.settings.volume, 0.5);
  EXPECT_EQ(r.script.settings.start_tick, 1573039u);
  EXPECT_EQ(r.script.settings.max_seconds, 12.5);
  ASSERT_EQ(r.script.events.size(), 1u);
  EXPECT_EQ(r.script.events[0].key, (host::ScanCode{0x1D, true}));

  const auto none = host::parse_script("# plain: not a setting\n0 tap a\n", "s");
  ASSERT_TRUE(none.ok()) << none.error;
  // These test presence, not value: a speed of 0.0 or a sound driver set to off would count as
  // set. A colon later in a comment does not make it a setting; it must follow the # directly.
  EXPECT_FALSE(none.script.settings.speed || none.script.settings.sound_driver ||
               none.script.settings.volume || none.script.settings.start_tick ||
               none.script.settings.max_seconds);
}

TEST(HostScript, EachBadSettingIsNamedWithWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;
  };
  // "speed 0" is refused although "max" is stored as 0, so a writer must use the word. The "nan"
  // row matters because NaN compares false with both limits, and a check for "below 0 or above 4"
  // would let it through. The rows 1573040 and 604801 lie one past their limits. The last row
  // shows that an event closes the header.
  const Case cases[] = {
      {"#:\n", "s:1: missing setting after '#:'"},
      {"#: turbo 2\n",
       "s:1: unknown setting 'turbo' (speed, sound-driver, volume, start-tick or "
       "max-seconds)"},
      {"#: speed\n", "s:1: speed takes one value"},
      {"#: volume 1 2\n", "s:1: volume takes one value"},
      {"#: speed 0\n", "s:1: speed is max or from 0.001 to 1000, not '0'"},
      {"#: speed fast\n", "s:1: speed is max or from 0.001 to 1000, not 'fast'"},
      {"#: sound-driver yes\n", "s:1: sound-driver is on or off, not 'yes'"},
      {"#: volume 5\n", "s:1: volume is from 0 to 4, not '5'"},
      {"#: volume nan\n", "s:1: volume is from 0 to 4, not 'nan'"},
      {"#: start-tick 1573040\n",
       "s:1: start-tick is a whole number from 0 to 1573039, not '1573040'"},
      {"#: start-tick -1\n", "s:1: start-tick is a whole number from 0 to 1573039, not '-1'"},
      {"#: max-seconds 0\n", "s:1: max-seconds is more than 0 and at most 604800, not '0'"},
      {"#: max-seconds 604801\n",
       "s:1: max-seconds is more than 0 and at most 604800, not '604801'"},
      {"0 tap a\n#: speed 2\n", "s:2: settings come before the first event"},
  };
  for (const auto& c : cases) {
    const auto r = host::parse_script(c.text, "s");
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_TRUE(r.script.events.empty()) << c.text;
  }
}

// A recording is a script: its text reads back as the keys, shots and settings it was given, in
// time order, a key at its millisecond and a shot at the millisecond after its frame.
TEST(HostRecording, ItsTextReadsBackAsTheScriptOfTheRun) {
  host::Recording rec;
  // The recorder takes its times in nanoseconds, while a script counts milliseconds.
  constexpr std::uint64_t kMs = 1'000'000;
  // Press and release share a time, so they must keep the order in which they were noted; swapped,
  // the key would stay down.
  rec.key(500 * kMs, true, host::scan::kSpace);
  rec.key(500 * kMs, false, host::scan::kSpace);
  rec.key(2000 * kMs, true, host::ScanCode{0x3B});     // F1: no name but its code
  rec.shot(1985 * kMs + 714'286, "walkdemo-001.png");  // a frame before the key, noted after it
  rec.key(2500 * kMs + 1, false, host::ScanCode{0x3B});
  host::ScriptSettings settings;
  // Has to be written as "max", because the parser refuses "speed 0".
  settings.speed = 0;
  settings.sound_driver = true;
  settings.volume = 0.75;
  settings.start_tick = 65536;
  // Compared exactly after the round trip, so the text needs enough digits to give back the same
  // double.
  settings.max_seconds = 3.002;
  // The shot was noted after the press at 2000 but belongs before it. The text must be sorted by
  // time, or the parser would refuse it for a time that goes backwards.
  const std::string text = rec.text(settings);
  const auto r = host::parse_script(text, "rec");
  ASSERT_TRUE(r.ok()) << r.error << "\n" << text;
  EXPECT_EQ(r.script.settings.speed, 0.0);
  EXPECT_EQ(r.script.settings.sound_driver, true);
  EXPECT_EQ(r.script.settings.volume, 0.75);
  EXPECT_EQ(r.script.settings.start_tick, 65536u);
  EXPECT_EQ(r.script.settings.max_seconds, 3.002);
  struct Want {
    std::uint64_t ms;
    A action;
    host::ScanCode key;
  };
  // Times round up to whole milliseconds: 1985.714286 becomes 1986, and one nanosecond past 2500
  // becomes 2501, while an exact 500 stays. The shot's key is a filler that the loop does not
  // compare.
  const Want want[] = {{500, A::press, host::scan::kSpace},
                       {500, A::release, host::scan::kSpace},
                       {1986, A::shot, {}},
                       {2000, A::press, {0x3B}},
                       {2501, A::release, {0x3B}}};
  // Checked before the loop, which indexes both lists by the same number.
  ASSERT_EQ(r.script.events.size(), std::size(want)) << text;
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const ScriptEvent& ev = r.script.events[i];
    EXPECT_EQ(ev.time_ms, want[i].ms) << i;
    EXPECT_EQ(ev.action, want[i].action) << i;
    if (ev.action == A::shot) {
      EXPECT_EQ(ev.file, "walkdemo-001.png");
    } else {
      EXPECT_EQ(ev.key, want[i].key) << i;
    }
  }
}

}  // namespace
