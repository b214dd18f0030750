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

#include "host/capture.h"
#include "host/options.h"
#include "host/script.h"
#include "host/shots.h"
#include "host/sound.h"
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

  pc::Machine& machine() { return *machine_; }
  Sound& sound() { return *sound_; }
  ShotTaker& shots() { return *shots_; }

  // Another receiver of every scanned-out frame (the window); called on the machine's thread.
  void set_frame_listener(std::function<void(const pc::Frame&)> listener);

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

  Options options_;
  std::string error_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Sound> sound_;
  std::unique_ptr<ShotTaker> shots_;
  Capture* capture_ = nullptr;
  std::mutex listener_mutex_;
  std::function<void(const pc::Frame&)> listener_;
};

// The BIOS tick count at `seconds` after midnight (1193182 / 65536 ticks a second).
std::uint32_t tick_at_time_of_day(std::uint32_t seconds);

}  // namespace host
