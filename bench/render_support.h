// Shared by the benches that render sound through the driver: an output that counts the chip's
// samples (and the loud ones), and a render into a temporary 48000 Hz WAV file.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "driver/driver.h"
#include "host/audio/wav_writer.h"

namespace bench_support {

// Throws the samples away, counting them and those beyond ±1000.
class Discard final : public driver::Output {
 public:
  void chip_samples(const std::int16_t* native, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) loud += native[i] > 1000 || native[i] < -1000;
    samples += count;
  }
  std::uint64_t samples = 0;
  std::uint64_t loud = 0;
};

// Runs `render` with a WAV writer at 48000 Hz on a temporary file named after `stem`, which is
// removed afterwards; the bench is skipped when the file cannot be made.
inline void render_to_wav48k(benchmark::State& state, const std::string& stem,
                             const std::function<void(driver::Output*)>& render) {
  const auto path =
      std::filesystem::temp_directory_path() / (stem + "_" + std::to_string(::getpid()) + ".wav");
  std::string error;
  auto wav = host::audio::WavWriter::create(path, 48000, 1.0, error);
  if (!wav) {
    state.SkipWithError(error.c_str());
    return;
  }
  render(wav.get());
  wav->finish();
  std::filesystem::remove(path);
}

}  // namespace bench_support
