/*
 * Turns the bytes of a VGM log into timed register writes and plays them through the chip.
 * read_vgm walks the commands once, adding up their waits, and converts the running total into a
 * native sample number for each YM3812 write. Converting the total and not each wait keeps
 * rounding errors from piling up, and leaves the writes sorted by sample. Renderer relies on that
 * order: it alternates between applying the writes that are due and generating samples up to the
 * next one, and keeps its position between calls.
 */
#include "fm/vgm.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace fm {
namespace {

constexpr std::array<std::uint8_t, 4> kSignature = {0x56, 0x67, 0x6D, 0x20};
constexpr std::size_t kHeaderMin = 0x40;
constexpr std::uint8_t kYm3812Write = 0x5A;
constexpr std::uint8_t kEnd = 0x66;
constexpr std::uint8_t kDataBlock = 0x67;

// The caller makes sure that four bytes from `at` exist. The top byte is widened first because
// shifting a promoted int by 24 could reach the sign bit.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::string hex(std::size_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%zX", v);
  return buf;
}

// Bytes taken by a command with fixed length (its code included), 0 for an unknown code.
std::size_t command_length(std::uint8_t c) {
  if (c >= 0x30 && c <= 0x3F) return 2;
  if (c >= 0x40 && c <= 0x4E) return 3;
  if (c == 0x4F || c == 0x50) return 2;
  if (c >= 0x51 && c <= 0x5F) return 3;
  if (c == 0x61) return 3;
  if (c == 0x62 || c == 0x63) return 1;
  if (c == 0x68) return 12;
  if (c >= 0x70 && c <= 0x8F) return 1;
  switch (c) {
    case 0x90:
    case 0x91:
    case 0x95:
      return 5;
    case 0x92:
      return 6;
    case 0x93:
      return 11;
    case 0x94:
      return 2;
    default:
      break;
  }
  if (c >= 0xA0 && c <= 0xBF) return 3;
  if (c >= 0xC0 && c <= 0xDF) return 4;
  if (c >= 0xE0) return 5;
  // A data block (67h) ends up here too, as its length lies in its own bytes; read_vgm sizes it
  // before taking 0 as unknown.
  return 0;
}

// Wait in VGM time carried by a command.
std::uint64_t wait_of(std::span<const std::uint8_t> b, std::size_t at) {
  const std::uint8_t c = b[at];
  if (c == 0x61) return b[at + 1] | (b[at + 2] << 8);
  // One frame at 60 Hz (44100 / 60); 63h below is one at 50 Hz (44100 / 50).
  if (c == 0x62) return 735;
  if (c == 0x63) return 882;
  if (c >= 0x70 && c <= 0x7F) return (c & 0x0F) + 1;
  if (c >= 0x80 && c <= 0x8F) return c & 0x0F;  // YM2612 sample write, then a wait
  return 0;
}

VgmReadResult fail(std::string why) {
  return {std::nullopt, std::move(why)};
}

VgmReadResult too_long(std::uint64_t max_samples) {
  return fail("longer than the limit of " + std::to_string(max_samples) + " native samples");
}

}  // namespace

std::uint64_t native_sample(std::uint64_t vgm_time, std::uint32_t clock_hz) {
  // t = q × d + r with q < 2^31 and r < 2^22: both products with the clock fit in 64 bits.
  constexpr std::uint64_t d = 72 * kVgmRateHz;
  // The part q × d converts without remainder, so only the second division rounds down. At 3579545
  // Hz, time 44100 gives q = 0 and 44100 × 3579545 / 3175200 = 49715.
  return vgm_time / d * clock_hz + vgm_time % d * clock_hz / d;
}

VgmReadResult read_vgm(std::span<const std::uint8_t> bytes, std::uint64_t max_samples) {
  // The cap keeps every sample number within the 32 bits of VgmWrite::sample.
  max_samples = std::min(max_samples, kMaxLengthSamples);
  if (bytes.size() < kHeaderMin ||
      !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
    return fail("not a VGM file");
  }
  // The data ends at the header's end-of-file offset or at the end of the bytes, if sooner.
  std::size_t limit = bytes.size();
  // The offset counts from its own position, 4. The sum is made in 64 bits so that a huge field
  // can't wrap; a field of 0 gives 4 and is ignored.
  if (const std::uint64_t eof = std::uint64_t{le32(bytes, 0x04)} + 4; eof > 4 && eof < limit) {
    limit = static_cast<std::size_t>(eof);
  }
  const std::uint32_t version = le32(bytes, 0x08);
  std::size_t at = kHeaderMin;
  // This offset is relative to 34h, so 0Ch means 40h.
  if (version >= 0x150 && le32(bytes, 0x34) != 0) at = 0x34 + std::size_t{le32(bytes, 0x34)};

  VgmLog log;
  // The clock field counts only if the data starts after it; otherwise those bytes already belong
  // to the commands.
  if (version >= 0x151 && at >= 0x54 && limit >= 0x54) {
    const std::uint32_t clock = le32(bytes, 0x50) & 0x3FFFFFFF;  // bits 31–30 are flags
    if (clock != 0) log.clock_hz = clock;
  }
  const std::uint64_t tail = log.length_samples();  // with end_sample 0
  if (tail > max_samples) return too_long(max_samples);
  // At most one write in three bytes; pages not written take no memory.
  log.writes.reserve((limit - std::min(at, limit)) / 3);
  std::uint64_t time = 0;
  bool ended = false;
  while (at < limit) {
    const std::uint8_t c = bytes[at];
    if (c == kEnd) {
      ended = true;
      break;
    }
    std::size_t length = command_length(c);
    if (c == kDataBlock) {
      // The block's size field must be inside the data before it is read.
      if (at + 7 > limit) return fail("command at " + hex(at) + " runs past the end of the data");
      length = 7 + std::size_t{le32(bytes, at + 3) & 0x7FFFFFFF};
    } else if (length == 0) {
      return fail("unknown command " + hex(c) + " at " + hex(at));
    }
    // Checked before any operand is used, so the write and wait code below can index freely.
    if (at + length > limit)
      return fail("command at " + hex(at) + " runs past the end of the data");
    if (c == kYm3812Write) {
      // Within the limit, checked at the last wait.
      const auto sample = static_cast<std::uint32_t>(native_sample(time, log.clock_hz));
      log.writes.push_back({sample, bytes[at + 1], bytes[at + 2]});
    }
    if (const std::uint64_t wait = wait_of(bytes, at); wait != 0) {
      // Checked at every wait, so the time stays far below native_sample's bound.
      time += wait;
      if (native_sample(time, log.clock_hz) + tail > max_samples) {
        return too_long(max_samples);
      }
    }
    at += length;
  }
  if (!ended) return fail("the commands run past the end of the data (no end command)");
  if (log.writes.empty()) return fail("no YM3812 commands");
  log.end_sample = native_sample(time, log.clock_hz);
  return {std::move(log), {}};
}

std::size_t Renderer::render(std::span<std::int16_t> out) {
  const std::uint64_t stop = std::min<std::uint64_t>(length_, done_ + out.size());
  std::size_t filled = 0;
  while (done_ < stop) {
    const std::vector<VgmWrite>& writes = log_.writes;
    // Writes sharing a sample are all applied, in log order, before that sample is generated.
    while (next_write_ < writes.size() && writes[next_write_].sample <= done_) {
      chip_.write(writes[next_write_].reg, writes[next_write_].value);
      ++next_write_;
    }
    std::uint64_t until = stop;
    if (next_write_ < writes.size())
      until = std::min<std::uint64_t>(until, writes[next_write_].sample);
    // Never 0, since the writes left lie after done_. With writes at 0 and 100 and room for 256
    // samples, the passes generate 100, then 156.
    const auto count = static_cast<std::size_t>(until - done_);
    chip_.generate(out.data() + filled, count);
    filled += count;
    done_ = until;
  }
  return filled;
}

std::vector<std::int16_t> render(const VgmLog& log) {
  std::vector<std::int16_t> out(log.length_samples());
  Renderer renderer(log);
  renderer.render(out);
  return out;
}

}  // namespace fm
