// fmrender's input: a register log as VGM bytes or gzipped (VGZ), within bounds on its size;
// and the block in which fmrender renders it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "fm/vgm.h"

namespace fmrender {

// The largest input file read, and the most its gzip data may inflate to: 32 MiB.
inline constexpr std::size_t kMaxFileBytes = std::size_t{32} << 20;
inline constexpr std::size_t kMaxInflatedBytes = std::size_t{32} << 20;

inline constexpr std::size_t kBlockSamples = 16384;  // native samples rendered at a time

// The log in `bytes` (VGM, or VGM in gzip), or nothing with `error` saying what is wrong:
// "damaged gzip data", "inflates to more than N bytes", or the reader's refusal.
std::optional<fm::VgmLog> read_log(std::span<const std::uint8_t> bytes, std::string& error,
                                   std::size_t max_inflated = kMaxInflatedBytes,
                                   std::uint64_t max_samples = fm::kMaxLengthSamples);

}  // namespace fmrender
