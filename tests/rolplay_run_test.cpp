// One rolplay run as the web page's player drives it: its own sound installer, a stop asked by
// the caller, its own time limit. What the run says and its status, and whether the outputs
// are completed.
#include "song_tools/rolplay_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/sound.h"
#include "pc/machine.h"
#include "shell/status.h"

namespace {

namespace fs = std::filesystem;

// The host's sound, counting the calls that complete or drop the outputs.
class CountedSound final : public host::Sound {
 public:
  explicit CountedSound(std::unique_ptr<host::Sound> inner, int& finished)
      : inner_(std::move(inner)), finished_(finished) {}
  void pull(std::int16_t* out, std::size_t frames) override { inner_->pull(out, frames); }
  bool chip_silent() override { return inner_->chip_silent(); }
  std::uint64_t underruns() const override { return inner_->underruns(); }
  std::string finish() override {
    ++finished_;
    return inner_->finish();
  }
  void abandon() override { inner_->abandon(); }

 private:
  std::unique_ptr<host::Sound> inner_;
  int& finished_;
};

struct Told {
  std::vector<std::string> said;
  std::string song_line;
  int finished = 0;
};

rolplay::Names title_names() {
  std::string message;
  auto names =
      rolplay::check_inputs(fs::path(WALKDEMO_DATA_DIR) / "TITLE.ROL", std::nullopt, "", message);
  EXPECT_TRUE(names) << message;
  return *names;
}

struct StopCase {
  const char* name;
  bool to_device;
  bool stop_at_once;  // the caller stops the machine before it runs
  std::optional<double> most_seconds;
  int status;
  int finished;      // finish() calls: the outputs completed
  const char* line;  // the one line said, or "" for none
};

class RolplayRunStops : public testing::TestWithParam<StopCase> {};

TEST_P(RolplayRunStops, EndWithTheirStatusAndLine) {
  const StopCase& c = GetParam();
  const rolplay::Names names = title_names();
  Told told;
  bool stopped = false;
  rolplay::RunSettings settings;
  settings.to_device = c.to_device;
  settings.most_seconds = c.most_seconds;
  settings.limit_name = "the test's limit";
  rolplay::RunVoice voice;
  voice.say = [&told](const std::string& line) { told.said.push_back(line); };
  voice.song_line = [&told](const std::string& line) { told.song_line = line; };
  voice.on_machine = [&](pc::Machine& machine) {
    if (!c.stop_at_once) return;
    stopped = true;
    machine.request_stop(shell::kInterrupted, "stopped");
  };
  voice.stopped_by_caller = [&stopped] { return stopped; };
  rolplay::Run run(names, settings, voice);
  const auto set_up = run.set_up([&told](pc::Machine& machine, const host::SoundOptions& options,
                                         std::string& error) {
    auto sound = host::install_sound(machine, options, error);
    return std::unique_ptr<host::Sound>(sound ? new CountedSound(std::move(sound), told.finished)
                                              : nullptr);
  });
  ASSERT_EQ(set_up, std::nullopt);
  EXPECT_EQ(run.play(), c.status);
  EXPECT_EQ(told.finished, c.finished);
  if (*c.line == '\0') {
    EXPECT_TRUE(told.said.empty()) << told.said.front();
  } else {
    EXPECT_EQ(told.said, std::vector<std::string>{c.line});
  }
  if (!c.stop_at_once) {
    EXPECT_EQ(told.song_line.rfind("TITLE.ROL with STANDARD.BNK: ", 0), 0u) << told.song_line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RolplayRunStops,
    testing::Values(
        // A play the caller ends is done; a render it ends keeps nothing.
        StopCase{"play_stopped", true, true, std::nullopt, shell::kDone, 1, ""},
        StopCase{"render_stopped", false, true, 600.0, shell::kInterrupted, 0, ""},
        // The time limit ends a render that is completed, named as the caller names it.
        StopCase{"render_at_the_limit", false, false, 0.5, shell::kTimeLimit, 1,
                 "stopped at 0.5 modelled seconds (the test's limit)"},
        StopCase{"render_at_one_second", false, false, 1.0, shell::kTimeLimit, 1,
                 "stopped at 1 modelled second (the test's limit)"}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST(RolplayRun, ASoundThatCannotBeInstalledEndsTheRunWithItsLineEscaped) {
  const rolplay::Names names = title_names();
  std::vector<std::string> said;
  rolplay::RunVoice voice;
  voice.say = [&said](const std::string& line) { said.push_back(line); };
  rolplay::Run run(names, rolplay::RunSettings{}, voice);
  const auto status = run.set_up([](pc::Machine&, const host::SoundOptions&, std::string& error) {
    error = "out\x01.wav: cannot be made";
    return std::unique_ptr<host::Sound>();
  });
  EXPECT_EQ(status, shell::kUnusable);
  EXPECT_EQ(said, std::vector<std::string>{"out\\x01.wav: cannot be made"});
}

}  // namespace
