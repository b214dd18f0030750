// One run of the program on the modelled PC, shared by the window and the headless runner:
// the machine set up from the options, the sound driver installed, the script's keys scheduled
// at their modelled times and its shots taken from the scanned-out frames.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/core/capture.h"
#include "host/core/options.h"
#include "host/core/script.h"
#include "host/core/shots.h"
#include "host/core/sound.h"
#include "pc/machine.h"

namespace host {

using Program = std::function<void()>;

// What a front end puts behind a session: where the sound goes and how a shot is kept.
struct SessionOutputs {
  std::function<std::unique_ptr<Sound>(pc::Machine& machine, const SoundOptions& options,
                                       std::string& error)>
      install_sound;
  ShotTaker::Encode encode_shot;
  Capture* capture = nullptr;  // the video's frames and sound, if any; not owned
};

class Session {
 public:
  // `interactive`: modelled time follows the wall clock and the sound goes to the device. The
  // sound goes to the audio device, WAV and VGM files and the shots are PNG files.
  // With `capture`, it gets every frame and sample too and is completed by finish().
  Session(const Options& options, bool interactive, Capture* capture = nullptr);
  // The same with the front end's own outputs.
  Session(const Options& options, bool interactive, SessionOutputs outputs);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // What stopped the set-up (bad script, unopenable file), or an empty string.
  const std::string& error() const { return error_; }
  // The exit status for that error: 1 for outputs that name an input or each other, else 2.
  int error_status() const { return error_status_; }

  pc::Machine& machine() { return *machine_; }
  Sound& sound() { return *sound_; }
  ShotTaker& shots() { return *shots_; }

  // Another receiver of every scanned-out frame (the window); called on the machine's thread.
  void set_frame_listener(std::function<void(const pc::Frame&)> listener);
  // Hears of each key of the script as it is sent: a press (true) or a release; called on the
  // machine's thread. Set before the run.
  void set_key_observer(std::function<void(ScanCode key, bool press)> observer) {
    key_observer_ = std::move(observer);
  }

  // The options in force: the command line's, with the script's settings for the others.
  const Options& options() const { return options_; }
  // The script the session runs (empty without one).
  const Script& script() const { return script_; }

  // Runs the program on the calling thread.
  pc::RunResult run(const Program& program);
  // After the run, on the thread that ran it: takes the remaining shots, completes the shots
  // and sound files and puts them in place, prints the reason of an abnormal end (a stop
  // without a message ends quietly), and returns the exit status for the process (2 when an
  // output could not be written). A session destroyed without finish() leaves every output
  // target as it was.
  int finish(const pc::RunResult& result);
  // The same, but the shots taken are handed over into `shots` instead of written.
  int finish(const pc::RunResult& result, std::vector<ShotTaker::Taken>& shots);

 private:
  int complete(const pc::RunResult& result, std::vector<ShotTaker::Taken>* shots);
  void schedule_keys(const Script& script);
  void send(const std::vector<std::uint8_t>& bytes);
  void send_key(ScanCode key, bool press);

  Options options_;
  Script script_;
  std::function<void(ScanCode, bool)> key_observer_;
  std::string error_;
  int error_status_ = shell::kUnusable;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Sound> sound_;
  std::unique_ptr<ShotTaker> shots_;
  Capture* capture_ = nullptr;
  std::mutex listener_mutex_;
  std::function<void(const pc::Frame&)> listener_;
};

// Whether the program itself ended the run (returned or exited) with a status other than 0.
bool program_failed(const pc::RunResult& result);

// The BIOS tick count at `seconds` after midnight (1193182 / 65536 ticks a second).
std::uint32_t tick_at_time_of_day(std::uint32_t seconds);

}  // namespace host
