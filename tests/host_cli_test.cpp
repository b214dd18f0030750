// walkdemo's command line: the machine's options, their defaults and refusals.
#include <gtest/gtest.h>

#include <variant>

#include "host/options.h"
#include "host/session.h"

namespace {

std::variant<host::Options, int> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "walkdemo");
  std::vector<char*> argv;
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
  EXPECT_EQ(o.max_seconds, 60.0);
  EXPECT_FALSE(o.clock_s);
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
  EXPECT_EQ(o.speed, 0.0);
  EXPECT_EQ(o.scale, 2);
  EXPECT_EQ(o.volume, 0.5);
  EXPECT_EQ(o.script, "s.script");
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.wav, "o.wav");
  EXPECT_EQ(o.rate_hz, 44100);
  EXPECT_EQ(o.vgm, "o.vgm");
  EXPECT_EQ(o.max_seconds, 7.5);
  EXPECT_EQ(o.clock_s, 86390u);
}

TEST(HostCli, BadValuesEndWithStatus2) {
  const std::vector<std::vector<std::string>> cases = {{"--speed", "0"},
                                                       {"--speed", "fast"},
                                                       {"--speed", "-2"},
                                                       {"--scale", "0"},
                                                       {"--max-seconds", "0"},
                                                       {"--max-seconds", "x"},
                                                       {"--headless", "--clock", "24:00:00"},
                                                       {"--headless", "--clock", "1:00:00"},
                                                       {"--wav", "o.wav"},
                                                       {"--clock", "12:00:00"},
                                                       {"--bogus"},
                                                       {"extra"}};
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  for (const auto& args : cases) {
    const auto r = parse(args);
    ASSERT_TRUE(std::holds_alternative<int>(r)) << args[0];
    EXPECT_NE(std::get<int>(r), 0) << args[0];
  }
  testing::internal::GetCapturedStdout();
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST(HostCli, HelpEndsWithStatus0) {
  testing::internal::CaptureStdout();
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
  for (const char* bad : {"", "12:34", "12:60:00", "12:00:60", "1a:00:00", "12-00-00"}) {
    EXPECT_FALSE(host::parse_clock(bad)) << bad;
  }
  EXPECT_EQ(host::parse_speed("max"), 0.0);
  EXPECT_EQ(host::parse_speed("2.5"), 2.5);
  EXPECT_FALSE(host::parse_speed("2.5x"));
  EXPECT_FALSE(host::parse_speed("inf"));
}

TEST(HostCli, TheClockGivesTheBiosTickOfThatTimeOfDay) {
  // 1193182 / 65536 ticks a second, rounded down: a day has 1800B0h ticks.
  EXPECT_EQ(host::tick_at_time_of_day(0), 0u);
  EXPECT_EQ(host::tick_at_time_of_day(43200), 786521u);
  EXPECT_EQ(host::tick_at_time_of_day(86399), 1573024u);
  EXPECT_LT(host::tick_at_time_of_day(86399), 0x1800B0u);
}

}  // namespace
