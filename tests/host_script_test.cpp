// Scripts: what a good script holds, and what every kind of malformed line is told.
#include <gtest/gtest.h>

#include <fstream>

#include "host/script.h"

namespace {

using host::ScriptEvent;
using A = ScriptEvent::Action;

TEST(HostScript, ReadsEventsInFileOrderWithTheirLines) {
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
  // Asserted rather than expected, because the checks below index up to ev[5].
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
    // An error leaves no events at all: in the first case "0 tap space" is valid, yet it is not
    // returned.
    EXPECT_TRUE(r.script.events.empty()) << c.text;
  }
}

// Times may repeat but not go back: three events at 100 are kept, while 100 after 200 is refused
// above.
TEST(HostScript, EventsAtTheSameTimeAreAllowed) {
  const auto r = host::parse_script("100 press a\n100 release a\n100 shot x.png\n", "s");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.script.events.size(), 3u);
}

TEST(HostScript, AFileThatCannotBeReadIsReportedInWords) {
  const auto dir = std::filesystem::path(testing::TempDir()) / "script_folder";
  std::filesystem::create_directories(dir);
  const std::pair<std::string, std::string> cases[] = {
      {"/nonexistent/walk.script", "/nonexistent/walk.script: not found"},
      {dir.string(), dir.string() + ": is a folder"}};
  // Both messages start with the path alone, without a line number, since no line was read.
  for (const auto& [path, error] : cases) {
    const auto r = host::load_script(path);
    EXPECT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error, error);
  }
}

// A quoted word shows control and non-ASCII bytes as \xNN and is cut after 24 bytes.
TEST(HostScript, AMessageQuotesABadWordShortAndPrintable) {
  EXPECT_EQ(host::parse_script("\xFF\x1B[2J tap a\n", "s").error,
            "s:1: bad time '\\xFF\\x1B[2J' (milliseconds, digits only)");
  // Of the 40 letters the first 24 are kept and "..." marks the cut.
  EXPECT_EQ(host::parse_script("5 tap " + std::string(40, 'k') + "\n", "s").error,
            "s:1: unknown key '" + std::string(24, 'k') +
                "...' (esc enter space up down left right, a-z)");
}

TEST(HostScript, AnEmptyFileIsAScriptWithoutEvents) {
  const auto path = std::filesystem::path(testing::TempDir()) / "empty.script";
  // The unnamed stream creates the empty file and closes it at the semicolon, before load_script
  // opens it.
  std::ofstream{path};
  const auto r = host::load_script(path);
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.script.events.empty());
}

TEST(HostScript, LoadsAFileUnderItsOwnName) {
  const auto path = std::filesystem::path(testing::TempDir()) / "bad.script";
  // The temporary stream is flushed and closed at the end of this statement, so the load below
  // sees both lines.
  std::ofstream(path) << "0 tap space\n10 jump\n";
  const auto r = host::load_script(path);
  EXPECT_EQ(r.error, path.string() + ":2: unknown action 'jump' (press, release, tap or shot)");
}

}  // namespace
