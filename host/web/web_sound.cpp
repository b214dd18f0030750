#include "host/web/web_sound.h"

#include <algorithm>
#include <new>
#include <string>

#include "audio/pcm.h"
#include "driver/driver.h"
#include "host/audio/fanout.h"
#include "shell/status.h"

namespace host::web {

namespace {

// The chip's samples at the volume, kept in memory (what a WAV at 49716 Hz holds). When the
// module's memory holds no more, the run is stopped, as a run whose output cannot be written.
class SampleKeeper final : public driver::Output {
 public:
  explicit SampleKeeper(double volume) : volume_(volume) {}
  void set_machine(pc::Machine* machine) { machine_ = machine; }

  void chip_samples(const std::int16_t* native, std::size_t count) override {
    if (full_) return;
    try {
      const std::size_t needed = samples_.size() + count;
      if (needed > samples_.capacity()) samples_.reserve(std::max(needed, 2 * samples_.capacity()));
    } catch (const std::bad_alloc&) {
      full_ = true;
      if (machine_) {
        machine_->request_stop(shell::kUnusable,
                               "the sound: the page's memory holds no more than " +
                                   std::to_string(samples_.size() / AudioStream::kRateHz) +
                                   " s of it");
      }
      return;
    }
    for (std::size_t i = 0; i < count; ++i) {
      samples_.push_back(::audio::scale_pcm16(native[i], volume_));
    }
  }
  const std::vector<std::int16_t>& samples() const { return samples_; }

 private:
  double volume_;
  pc::Machine* machine_ = nullptr;
  bool full_ = false;
  std::vector<std::int16_t> samples_;
};

class DriverSound final : public WebSound {
 public:
  explicit DriverSound(const SoundOptions& o) : keeper_(o.volume) {
    if (o.to_device) {
      stream_ = std::make_unique<AudioStream>(AudioStream::Settings{.volume = o.volume});
      fanout_.add(stream_.get());
    } else {
      fanout_.add(&keeper_);
    }
  }

  bool install(pc::Machine& machine) {
    keeper_.set_machine(&machine);
    driver_ = driver::install(machine, {.output = &fanout_});
    return driver_ != nullptr;
  }

  // The worklet pulls from the ring itself; this is the same pull, for a caller in C++.
  void pull(std::int16_t* out, std::size_t frames) override {
    if (stream_) {
      stream_->pull(out, frames);
    } else {
      std::fill_n(out, frames, 0);
    }
  }
  bool chip_silent() override { return !driver_ || driver_->chip_silent(); }
  std::uint64_t underruns() const override { return stream_ ? stream_->underruns() : 0; }
  std::string finish() override {
    if (driver_ && !stream_) driver_->flush();  // on the thread that ran the machine
    return {};
  }
  void abandon() override {}

  AudioStream* stream() override { return stream_.get(); }
  const std::vector<std::int16_t>& samples() const override { return keeper_.samples(); }

 private:
  SampleKeeper keeper_;
  std::unique_ptr<AudioStream> stream_;
  audio::Fanout fanout_;
  // Last, so that it goes first: it hands over what it rendered and lets go of the outputs.
  std::unique_ptr<driver::SoundDriver> driver_;
};

}  // namespace

std::unique_ptr<WebSound> install_web_sound(pc::Machine& machine, const SoundOptions& options,
                                            std::string& error) {
  auto sound = std::make_unique<DriverSound>(options);
  if (options.install_driver && !sound->install(machine)) {
    error = "the sound driver does not fit in the DOS memory arena";
    return nullptr;
  }
  return sound;
}

}  // namespace host::web
