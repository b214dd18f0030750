/*
 * Builds a timed command log in memory and writes it out behind its header in one go. chip_write()
 * first brings the log's clock up to the write's time with wait commands, then adds the write;
 * chip_samples() merely counts, which fixes where the log ends. finish() and abandon() share
 * finished_, so whichever comes first settles the file's fate.
 */
#include "host/audio/vgm_writer.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace host::audio {

namespace {

constexpr std::size_t kHeaderBytes = 0x80;  // VGM 1.51
constexpr std::uint8_t kWriteYm3812 = 0x5A;
constexpr std::uint8_t kWait = 0x61;       // wait nnnn samples
constexpr std::uint8_t kWaitShort = 0x70;  // 70h + n: wait n + 1 samples (1-16)
constexpr std::uint8_t kEnd = 0x66;

// Least significant byte first, whatever the host's order: 0x151 becomes 51 01 00 00.
void put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::unique_ptr<VgmWriter> VgmWriter::create(const std::filesystem::path& path,
                                             std::string& error) {
  std::unique_ptr<VgmWriter> w(new VgmWriter);
  w->out_ = shell::OutputFile::open(path, error);
  if (!w->out_) return nullptr;
  return w;
}

VgmWriter::~VgmWriter() {
  abandon();
}

void VgmWriter::abandon() {
  if (finished_) return;
  finished_ = true;
  // There is no output here if create() failed to open it.
  if (out_) out_->discard();
}

std::uint64_t VgmWriter::vgm_time(std::uint64_t native_sample) {
  // round(n * 44100 / 49716), halves up
  const unsigned __int128 n = native_sample;
  constexpr unsigned rate_hz = fm::Chip::kRateHz;
  // Adding half the divisor rounds: sample 100 gives 8869716 / 99432, which is 89 (88.7
  // unrounded). The product is 128 bits wide, so it cannot overflow.
  return static_cast<std::uint64_t>((n * 2 * kVgmRateHz + rate_hz) / (2 * rate_hz));
}

void VgmWriter::chip_samples(const std::int16_t*, std::size_t count) {
  native_samples_ += count;
}

void VgmWriter::chip_write(std::uint64_t sample_index, std::uint8_t reg, std::uint8_t value) {
  if (finished_) return;
  // An index earlier than the log's clock adds no wait, so such a write stands at the current
  // time.
  wait_until(vgm_time(sample_index));
  data_.insert(data_.end(), {kWriteYm3812, reg, value});
}

void VgmWriter::wait_until(std::uint64_t vgm_samples) {
  while (vgm_now_ < vgm_samples) {
    // One command waits at most 65535 samples: a gap of 70000 becomes 65535 and then 4465, stored
    // as 61 71 11.
    const std::uint64_t gap = std::min<std::uint64_t>(vgm_samples - vgm_now_, 0xFFFF);
    // Up to 16 samples fit in one byte instead of three; a wait of 16 is 7F.
    if (gap <= 16) {
      data_.push_back(static_cast<std::uint8_t>(kWaitShort + gap - 1));
    } else {
      data_.insert(data_.end(), {kWait, static_cast<std::uint8_t>(gap & 0xFF),
                                 static_cast<std::uint8_t>(gap >> 8)});
    }
    vgm_now_ += gap;
  }
}

std::string VgmWriter::finish() {
  if (finished_) return error_;
  finished_ = true;
  wait_until(std::max(vgm_now_, vgm_time(native_samples_)));
  data_.push_back(kEnd);

  std::array<std::uint8_t, kHeaderBytes> header{};
  const std::uint8_t ident[4] = {0x56, 0x67, 0x6D, 0x20};  // "Vgm "
  std::copy(std::begin(ident), std::end(ident), header.begin());
  const std::uint64_t file_bytes = kHeaderBytes + data_.size();
  // Offsets count from their own field, hence the 4 here and the 0x34 below.
  put32(&header[0x04], static_cast<std::uint32_t>(file_bytes - 4));  // end-of-file offset
  put32(&header[0x08], 0x00000151);                                  // version 1.51
  // A longer log saturates the field instead of wrapping round.
  put32(&header[0x18], static_cast<std::uint32_t>(
                           std::min<std::uint64_t>(vgm_now_, 0xFFFFFFFFu)));  // total samples
  put32(&header[0x34], kHeaderBytes - 0x34);                                  // data offset
  put32(&header[0x50], kClockHz);                                             // YM3812 clock
  if (!out_->write(header.data(), header.size(), error_) ||
      !out_->write(data_.data(), data_.size(), error_) || !out_->commit(error_)) {
    out_->discard();
  }
  return error_;
}

}  // namespace host::audio
