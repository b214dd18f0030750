/*
 * Plays a Sound through SDL. The constructor brings up the audio subsystem, opens the device and
 * starts it; from then on SDL calls callback on its own thread, and fill pulls the samples and
 * counts them. The Sound must outlive the device, since the callback uses it until the destructor
 * has closed the device.
 */
#include "host/sdl/audio.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace host::sdl {

AudioDevice::AudioDevice(Sound& sound) : sound_(sound) {
  const SdlAudioApi* sdl = sdl_audio_api(error_);
  if (sdl == nullptr) return;
  if (sdl->init_subsystem(SDL_INIT_AUDIO) != 0) {
    error_ = sdl->get_error();
    return;
  }
  // The driver is known only once the subsystem is up, and paced_ must be set before the callback
  // can run.
  const char* driver = sdl->current_audio_driver();
  paced_ = driver != nullptr && std::strcmp(driver, "dummy") == 0;
  SDL_AudioSpec want{};
  want.freq = Sound::kDeviceRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;  // about 21 ms a callback
  want.callback = &AudioDevice::callback;
  want.userdata = this;
  device_ = sdl->open_audio_device(nullptr, 0, &want, nullptr, 0);  // SDL converts if it must
  if (device_ == 0) {
    error_ = sdl->get_error();
    // Undoes the init above, since the destructor does nothing when device_ is 0.
    sdl->quit_subsystem(SDL_INIT_AUDIO);
    return;
  }
  sdl_ = sdl;
  // SDL opens a device paused; callbacks start here, when the members are set.
  sdl_->pause_audio_device(device_, 0);
}

AudioDevice::~AudioDevice() {
  if (device_ == 0) return;
  sdl_->close_audio_device(device_);
  sdl_->quit_subsystem(SDL_INIT_AUDIO);
}

void AudioDevice::callback(void* self, Uint8* stream, int len_bytes) {
  static_cast<AudioDevice*>(self)->fill(reinterpret_cast<std::int16_t*>(stream),
                                        static_cast<std::size_t>(len_bytes) / sizeof(std::int16_t));
}

void AudioDevice::fill(std::int16_t* out, std::size_t frames) {
  // The wait comes before this block is counted, so it covers earlier blocks only.
  if (paced_) wait_for_the_wall_clock();
  sound_.pull(out, frames);
  // Mono, so one sample is one frame; only a sample of exactly 0 counts as silent.
  const auto silent = static_cast<std::uint64_t>(std::count(out, out + frames, std::int16_t{0}));
  frames_with_sound_.fetch_add(frames - silent, std::memory_order_relaxed);
  frames_taken_.fetch_add(frames, std::memory_order_relaxed);
}

// Until the frames taken so far have played at the device's rate since the first callback.
void AudioDevice::wait_for_the_wall_clock() {
  using Clock = std::chrono::steady_clock;
  const std::uint64_t taken = frames_taken_.load(std::memory_order_relaxed);
  if (taken == 0) {
    first_callback_ = Clock::now();
    return;
  }
  const auto played = std::chrono::nanoseconds(taken * 1'000'000'000 / Sound::kDeviceRateHz);
  // After 1024 frames the deadline is 21.3 ms past the first callback, after 2048 it is 42.7 ms.
  // Measuring from the first callback keeps late wake-ups from adding up.
  std::this_thread::sleep_until(first_callback_ + played);
}

}  // namespace host::sdl
