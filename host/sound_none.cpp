// The sound of a build without a sound driver: the audio device plays silence.
#include <algorithm>
#include <cstdio>

#include "host/sound.h"

namespace host {

namespace {

class Silence final : public Sound {
 public:
  void pull(std::int16_t* out, std::size_t frames) override { std::fill_n(out, frames, 0); }
  std::uint64_t underruns() const override { return 0; }
  std::string finish() override { return {}; }
  void abandon() override {}
};

}  // namespace

bool sound_driver_available() {
  return false;
}

std::unique_ptr<Sound> install_sound(pc::Machine&, const SoundOptions& options, std::string&) {
  if (options.wav || options.vgm) {
    std::fprintf(stderr,
                 "walkdemo: warning: this build has no sound driver; "
                 "no WAV or VGM file is written\n");
  }
  return std::make_unique<Silence>();
}

}  // namespace host
