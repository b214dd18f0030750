// walkdemo's command line: the machine's options, their defaults and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <variant>

#include "host/core/options.h"
#include "host/core/script.h"
#include "host/core/session.h"

namespace {

// The result is either the options of a run or, as an int, the status to exit with at once. args
// is a copy because argv needs pointers to writable strings that last for the whole call.
std::variant<host::Options, int> parse(std::vector<std::string> args) {
  // The name goes in before any pointer is taken: inserting moves the strings, and pointers taken
  // earlier would be stale.
  args.insert(args.begin(), "walkdemo");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  return host::parse_command_line(static_cast<int>(argv.size()), argv.data(), "/data/default");
}

TEST(HostCli, DefaultsNeedNoArguments) {
  const auto r = parse({});
  ASSERT_TRUE(std::holds_alternative<host::Options>(r));
  const auto& o = std::get<host::Options>(r);
  EXPECT_EQ(o.data_dir, "/data/default");
  EXPECT_TRUE(o.sound_driver);
  EXPECT_EQ(o.speed, 1.0);
  EXPECT_EQ(o.scale, 3);
  EXPECT_FALSE(o.headless);
  EXPECT_FALSE(o.script);
  EXPECT_EQ(o.rate_hz, 48000);
  // Empty, not filled with a number, so that time_limit_seconds can tell a given limit from none
  // and choose by the kind of run.
  EXPECT_FALSE(o.max_seconds);
  EXPECT_FALSE(o.clock_s);
}

// A window run has no time limit of its own; a headless one ends after 60 modelled seconds
// unless --max-seconds says otherwise.
TEST(HostCli, OnlyAHeadlessRunHasADefaultTimeLimit) {
  const auto window = parse({});
  ASSERT_TRUE(std::holds_alternative<host::Options>(window));
  EXPECT_FALSE(host::time_limit_seconds(std::get<host::Options>(window)));
  // The script is named because --headless is refused without one.
  const auto headless = parse({"--headless", "--script", "s.script"});
  ASSERT_TRUE(std::holds_alternative<host::Options>(headless));
  EXPECT_EQ(host::time_limit_seconds(std::get<host::Options>(headless)), 60.0);
  // A given limit holds for both kinds of run: 90 goes past the headless 60, which is a default
  // and not a ceiling.
  for (const bool is_headless : {false, true}) {
    std::vector<std::string> args = {"--max-seconds", "90", "--script", "s.script"};
    if (is_headless) args.push_back("--headless");
    const auto given = parse(args);
    ASSERT_TRUE(std::holds_alternative<host::Options>(given));
    EXPECT_EQ(host::time_limit_seconds(std::get<host::Options>(given)), 90.0) << is_headless;
  }
}

TEST(HostCli, EveryOptionIsRead) {
  const auto r = parse({"--data",
                        "/d",
                        "--no-sound-driver",
                        "--speed",
                        "max",
                        "--scale",
                        "2",
                        "--volume",
                        "0.5",
                        "--script",
                        "s.script",
                        "--headless",
                        "--wav",
                        "o.wav",
                        "--rate",
                        "44100",
                        "--vgm",
                        "o.vgm",
                        "--max-seconds",
                        "7.5",
                        "--clock",
                        "23:59:50"});
  ASSERT_TRUE(std::holds_alternative<host::Options>(r));
  const auto& o = std::get<host::Options>(r);
  EXPECT_EQ(o.data_dir, "/d");
  EXPECT_FALSE(o.sound_driver);
  // "max" is held as 0. The number 0 is refused on the command line, so the two cannot be
  // confused.
  EXPECT_EQ(o.speed, 0.0);
  EXPECT_EQ(o.scale, 2);
  EXPECT_EQ(o.volume, 0.5);
  EXPECT_EQ(o.script, "s.script");
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.wav, "o.wav");
  EXPECT_EQ(o.rate_hz, 44100);
  EXPECT_EQ(o.vgm, "o.vgm");
  EXPECT_EQ(o.max_seconds, 7.5);
  // 23 * 3600 + 59 * 60 + 50 = 86390 seconds since midnight.
  EXPECT_EQ(o.clock_s, 86390u);
}

// Each mistake on the command line: status 1 and one line that names it.
TEST(HostCli, MistakesEndWithStatus1AndOneLine) {
  struct Case {
    std::vector<std::string> args;
    // Only the start of the expected line; a case may leave out what follows, such as "(see
    // --help)".
    std::string line;
  };
  // Several values lie just outside a limit, such as 17 for a scale up to 16 and 7999 for a rate
  // from 8000. nan needs its own cases, since it is neither below nor above a bound and plain
  // comparisons with both would let it through. The --rate and --clock values come with --headless
  // and a script, so that the value is the only mistake.
  const Case cases[] = {
      {{"--speed", "0"}, "walkdemo: --speed: max, or from 0.001 to 1000, not '0' (see --help)"},
      {{"--speed", "fast"}, "walkdemo: --speed: max, or from 0.001 to 1000, not 'fast'"},
      {{"--speed", "-2"}, "walkdemo: --speed: max, or from 0.001 to 1000, not '-2'"},
      {{"--speed", "1e-300"}, "walkdemo: --speed: max, or from 0.001 to 1000, not '1e-300'"},
      {{"--speed", "nan"}, "walkdemo: --speed: max, or from 0.001 to 1000, not 'nan'"},
      {{"--speed", "1001"}, "walkdemo: --speed: max, or from 0.001 to 1000, not '1001'"},
      {{"--scale", "0"}, "walkdemo: --scale: from 1 to 16, not '0'"},
      {{"--scale", "17"}, "walkdemo: --scale: from 1 to 16, not '17'"},
      {{"--scale", "2.5"}, "walkdemo: --scale: a whole number from 1 to 16, not '2.5'"},
      {{"--volume", "nan"}, "walkdemo: --volume: from 0 to 4, not 'nan'"},
      {{"--volume", "inf"}, "walkdemo: --volume: from 0 to 4, not 'inf'"},
      {{"--volume", "-0.5"}, "walkdemo: --volume: from 0 to 4, not '-0.5'"},
      {{"--max-seconds", "0"}, "walkdemo: --max-seconds: more than 0, not '0'"},
      {{"--max-seconds", "x"}, "walkdemo: --max-seconds: more than 0, not 'x'"},
      {{"--max-seconds", "1e300"}, "walkdemo: --max-seconds: at most 604800, not '1e300'"},
      {{"--max-seconds", "-inf"}, "walkdemo: --max-seconds: more than 0, not '-inf'"},
      {{"--headless", "--script", "s", "--rate", "7999"},
       "walkdemo: --rate: from 8000 to 192000, not '7999'"},
      {{"--headless", "--script", "s", "--clock", "24:00:00"},
       "walkdemo: --clock: HH:MM:SS, not '24:00:00'"},
      {{"--headless", "--script", "s", "--clock", "1:00:00"},
       "walkdemo: --clock: HH:MM:SS, not '1:00:00'"},
      {{"--wav", "o.wav"}, "walkdemo: --wav is for --headless runs"},
      {{"--clock", "12:00:00"}, "walkdemo: --clock is for --headless runs"},
      {{"--headless"}, "walkdemo: --headless needs --script FILE"},
      {{"--headless", "--script", "s", "--record", "r"},
       "walkdemo: --record is for window runs (a headless run replays a recording with --script)"},
      {{"--headless", "--replay", "r"}, "walkdemo: --replay is for window runs"},
      {{"--replay", "r", "--script", "s"},
       "walkdemo: --replay and --script both name a script; give one"},
      {{"--record", ""}, "walkdemo: --record takes a path, not ''"},
      {{"--headless", "--wav", "o.wav"}, "walkdemo: --headless needs --script FILE"},
      {{"--script", ""}, "walkdemo: --script takes a path, not ''"},
      {{"--script"}, "walkdemo: --script"},
      {{"--bogus"}, "walkdemo: The following argument was not expected: --bogus"},
      {{"extra"}, "walkdemo: The following argument was not expected: extra"}};
  for (const auto& c : cases) {
    // Both captures are closed again before the first check, so a failed ASSERT cannot leave one
    // open for the next test.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const auto r = parse(c.args);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string what = c.args.empty() ? "" : c.args[0] + " " + c.args.back();
    // An ASSERT, because std::get<int> would throw if the command line had been accepted.
    ASSERT_TRUE(std::holds_alternative<int>(r)) << what;
    EXPECT_EQ(std::get<int>(r), 1) << what;
    // rfind with position 0 can match only at the start, so a result of 0 means that err begins
    // with c.line.
    EXPECT_EQ(err.rfind(c.line, 0), 0u) << what << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << what << ": " << err;
    EXPECT_LT(err.size(), 200u) << what << ": " << err;
    EXPECT_EQ(out, "") << what;
  }
}

// --replay FILE is a window run of that script; --record names the recording, which may not be
// the script the run reads; the options the command line names come before a script's settings.
TEST(HostCli, RecordAndReplayAreWindowRunsOfAScript) {
  const auto replay = parse({"--replay", "r.script", "--record", "again.script"});
  ASSERT_TRUE(std::holds_alternative<host::Options>(replay));
  const auto& o = std::get<host::Options>(replay);
  // --replay fills the same field as --script, and giving both is refused in the cases above.
  EXPECT_EQ(o.script, "r.script");
  EXPECT_EQ(o.record, "again.script");
  EXPECT_FALSE(o.headless);
  // named tells which options the command line gave, as the value alone cannot: --speed 1 leaves
  // the same 1.0 as no option.
  EXPECT_FALSE(o.named.speed || o.named.sound_driver || o.named.volume);

  const auto named = parse({"--speed", "2", "--volume", "1", "--no-sound-driver"});
  ASSERT_TRUE(std::holds_alternative<host::Options>(named));
  const auto& n = std::get<host::Options>(named);
  EXPECT_TRUE(n.named.speed && n.named.sound_driver && n.named.volume);
  host::ScriptSettings settings;
  // The first three settings differ from what the command line gave, 0 being max speed, so each
  // result shows which side won.
  settings.speed = 0;
  settings.sound_driver = true;
  settings.volume = 0.5;
  settings.max_seconds = 9;
  const host::Options kept = host::with_settings(n, settings);
  EXPECT_EQ(kept.speed, 2.0);
  EXPECT_FALSE(kept.sound_driver);
  EXPECT_EQ(kept.volume, 1.0);
  // No --max-seconds was given, so the script's limit is taken although other options were named:
  // the choice is made option by option.
  EXPECT_EQ(kept.max_seconds, 9.0);
  const host::Options taken = host::with_settings(o, settings);
  EXPECT_EQ(taken.speed, 0.0);
  EXPECT_TRUE(taken.sound_driver);
  EXPECT_EQ(taken.volume, 0.5);

  const auto script = std::filesystem::path(testing::TempDir()) / "record_self.script";
  std::ofstream(script).close();  // an empty script
  testing::internal::CaptureStderr();
  const auto self = parse({"--script", script.string(), "--record", script.string()});
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(std::holds_alternative<int>(self));
  EXPECT_EQ(std::get<int>(self), 1);
  EXPECT_EQ(err, "walkdemo: --record names the script the run reads: " + script.string() + "\n");
}

TEST(HostCli, HelpEndsWithStatus0) {
  testing::internal::CaptureStdout();
  // Help comes back as a status, like a mistake, so no run follows; but the status is 0 and the
  // text goes to stdout.
  const auto r = parse({"--help"});
  const std::string help = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(std::holds_alternative<int>(r));
  EXPECT_EQ(std::get<int>(r), 0);
  EXPECT_NE(help.find("--max-seconds"), std::string::npos);
}

TEST(HostCli, ClockAndSpeedValues) {
  EXPECT_EQ(host::parse_clock("00:00:00"), 0u);
  EXPECT_EQ(host::parse_clock("12:34:56"), 45296u);
  EXPECT_EQ(host::parse_clock("23:59:59"), 86399u);
  // A time needs all three fields, digits throughout, colons between them, and minutes and seconds
  // below 60.
  for (const char* bad : {"", "12:34", "12:60:00", "12:00:60", "1a:00:00", "12-00-00"}) {
    EXPECT_FALSE(host::parse_clock(bad)) << bad;
  }
  EXPECT_EQ(host::parse_speed("max"), 0.0);
  EXPECT_EQ(host::parse_speed("2.5"), 2.5);
  EXPECT_EQ(host::parse_speed("0.001"), 0.001);
  EXPECT_EQ(host::parse_speed("1000"), 1000.0);
  // "0" is refused although "max" gives 0.0, "2.5x" because the whole word must be the number, and
  // 0.0009 and 1000.5 because they lie just outside the limits.
  for (const char* bad : {"", "2.5x", "inf", "nan", "0", "1e-300", "0.0009", "1000.5"}) {
    EXPECT_FALSE(host::parse_speed(bad)) << bad;
  }
}

TEST(HostCli, TheClockGivesTheBiosTickOfThatTimeOfDay) {
  // 1193182 / 65536 ticks a second, rounded down: a day has 1800B0h ticks.
  EXPECT_EQ(host::tick_at_time_of_day(0), 0u);
  // 43200 * 1193182 / 65536 is about 786521.34, and the fraction is dropped.
  EXPECT_EQ(host::tick_at_time_of_day(43200), 786521u);
  EXPECT_EQ(host::tick_at_time_of_day(86399), 1573024u);
  // 1800B0h is 1573040, so a clock set to 23:59:59 starts 16 ticks before the end of the BIOS day
  // and not beyond it.
  EXPECT_LT(host::tick_at_time_of_day(86399), 0x1800B0u);
}

}  // namespace
