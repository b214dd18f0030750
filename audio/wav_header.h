// The 44-byte header of a 16-bit mono PCM WAV file, as libsndfile writes it, for writers that
// write their header themselves: a stream to a pipe, where the length is not known until the
// end and the sizes say "unknown" (all ones, the value readers of streamed WAV take to mean
// "read to the end"), and the web player's file of the samples it kept. Header only, without
// libsndfile: part of audio_core.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace audio {

inline constexpr std::size_t kWavHeaderBytes = 44;
// A WAV's sizes are 32-bit: the RIFF size (the file's length less 8) must fit.
inline constexpr std::uint64_t kWavMostDataBytes = 0xFFFFFFFFu - (kWavHeaderBytes - 8);
// The size fields of a stream whose length is not known.
inline constexpr std::uint32_t kWavUnknownSize = 0xFFFFFFFFu;

// The header for `data_bytes` bytes of samples (at most kWavMostDataBytes), or for a stream of
// unknown length when nothing is given.
inline std::array<unsigned char, kWavHeaderBytes> wav_header(
    int rate_hz, std::optional<std::uint64_t> data_bytes) {
  std::array<unsigned char, kWavHeaderBytes> h{};
  auto put = [&h](std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) h[at + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  auto tag = [&h](std::size_t at, unsigned char a, unsigned char b, unsigned char c,
                  unsigned char d) {
    h[at] = a;
    h[at + 1] = b;
    h[at + 2] = c;
    h[at + 3] = d;
  };
  const auto rate = static_cast<std::uint32_t>(rate_hz);
  const std::uint32_t data = data_bytes ? static_cast<std::uint32_t>(*data_bytes) : kWavUnknownSize;
  const std::uint32_t riff =
      data_bytes ? static_cast<std::uint32_t>(*data_bytes + kWavHeaderBytes - 8) : kWavUnknownSize;
  tag(0, 0x52, 0x49, 0x46, 0x46);  // the RIFF chunk
  put(4, riff, 4);
  tag(8, 0x57, 0x41, 0x56, 0x45);   // of the WAVE form
  tag(12, 0x66, 0x6D, 0x74, 0x20);  // its format chunk
  put(16, 16, 4);
  put(20, 1, 2);                    // PCM
  put(22, 1, 2);                    // one channel
  put(24, rate, 4);                 // samples a second
  put(28, rate * 2, 4);             // bytes a second
  put(32, 2, 2);                    // bytes a frame
  put(34, 16, 2);                   // bits a sample
  tag(36, 0x64, 0x61, 0x74, 0x61);  // the samples
  put(40, data, 4);
  return h;
}

}  // namespace audio
