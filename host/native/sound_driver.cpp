// The sound of a run with the resident sound driver: the driver installed into the machine, its
// samples to the audio device's stream (interactive) or to WAV and VGM files (headless).
#include <algorithm>
#include <cstdio>

#include "driver/driver.h"
#include "host/audio/device_stream.h"
#include "host/audio/fanout.h"
#include "host/audio/vgm_writer.h"
#include "host/audio/wav_writer.h"
#include "host/core/sound.h"

namespace host {

namespace {

class DriverSound final : public Sound {
 public:
  ~DriverSound() override { abandon(); }

  // Opens the outputs; returns what went wrong, or an empty string.
  std::string open(const SoundOptions& o) {
    std::string error;
    if (o.to_device) {
      device_ = audio::DeviceStream::create({.volume = o.volume}, error);
      if (!device_) return "audio stream: " + error;
      fanout_.add(device_.get());
    }
    if (o.wav) {
      wav_ =
          audio::WavWriter::create(*o.wav, o.wav_rate_hz, o.volume, error,
                                   audio::WavWriter::Pipeline::second_thread, o.wav_most_seconds);
      if (!wav_) return error;
      if (o.on_wav_failure) wav_->on_failure(o.on_wav_failure);
      fanout_.add(wav_.get());
    }
    if (o.vgm) {
      vgm_ = audio::VgmWriter::create(*o.vgm, error);
      if (!vgm_) return error;
      fanout_.add(vgm_.get());
    }
    fanout_.add(o.capture);
    capture_ = o.capture != nullptr;
    return {};
  }

  // Installs the driver; returns what went wrong, or an empty string.
  std::string install(pc::Machine& machine) {
    driver_ = driver::install(machine, {.output = &fanout_});
    if (!driver_) return "the sound driver does not fit in the DOS memory arena";
    return {};
  }

  void pull(std::int16_t* out, std::size_t frames) override {
    if (device_) {
      device_->pull(out, frames);
    } else {
      std::fill_n(out, frames, 0);
    }
  }

  bool chip_silent() override { return !driver_ || driver_->chip_silent(); }
  std::uint64_t underruns() const override { return device_ ? device_->underruns() : 0; }

  // Each file on its own: one that fails is dropped, the others are put in place.
  std::string finish() override {
    std::string error;
    if (driver_ && (wav_ || vgm_ || capture_))
      driver_->flush();  // on the thread that ran the machine
    if (wav_) error = wav_->finish();
    if (vgm_) {
      const std::string vgm_error = vgm_->finish();
      if (!vgm_error.empty()) error += (error.empty() ? "" : "; ") + vgm_error;
    }
    return error;
  }

  Levels wav_levels() const override {
    if (!wav_) return {};
    return {wav_->clips().clipped, wav_->clips().peak};
  }

  void abandon() override {
    if (wav_) wav_->abandon();
    if (vgm_) vgm_->abandon();
  }

 private:
  std::unique_ptr<audio::DeviceStream> device_;
  std::unique_ptr<audio::WavWriter> wav_;
  std::unique_ptr<audio::VgmWriter> vgm_;
  bool capture_ = false;  // the fanout feeds a capture too
  audio::Fanout fanout_;
  // Last, so that it goes first: it hands over what it rendered and lets go of the outputs.
  std::unique_ptr<driver::SoundDriver> driver_;
};

}  // namespace

std::unique_ptr<Sound> install_sound(pc::Machine& machine, const SoundOptions& options,
                                     std::string& error) {
  auto sound = std::make_unique<DriverSound>();
  if (!options.install_driver) {
    if (options.wav || options.vgm) {
      std::fprintf(stderr,
                   "walkdemo: warning: --no-sound-driver: no WAV or VGM file is "
                   "written\n");
    }
    return sound;
  }
  error = sound->open(options);
  if (error.empty()) error = sound->install(machine);
  if (!error.empty()) return nullptr;
  return sound;
}

}  // namespace host
