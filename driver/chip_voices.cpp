/*
 * Turns requests about voices into chip register writes, sent at once through sink_. slot() maps a
 * voice to its operator, channel and drum bit for the current mode, and the other voice methods
 * work from its answer; a voice with no place in that mode is ignored. b0_ and bd_ mirror the
 * registers that hold the key bits, because writes go one way only: one bit can then change while
 * the rest of the byte is kept.
 */
#include "driver/chip_voices.h"

#include <utility>

namespace driver {

namespace {

constexpr std::uint8_t kRhythm = 0x20;  // BDh bit 5
constexpr std::uint8_t kKey = 0x20;     // B0h bit 5
constexpr std::array<int, 18> kOperatorOffsets = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                                  0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                                                  0x10, 0x11, 0x12, 0x13, 0x14, 0x15};

// Channels come in groups of three, the groups 8 offsets apart: channel 4 gives 8 * 1 + 1 = 9, and
// its carrier sits 3 further on, at 0Ch.
constexpr int modulator_offset(int channel) {
  return 8 * (channel / 3) + channel % 3;
}

std::uint8_t reg(int base, int offset) {
  return static_cast<std::uint8_t>(base + offset);
}

}  // namespace

ChipVoices::ChipVoices(RegisterSink sink) : sink_(std::move(sink)) {}

void ChipVoices::clear_chip(bool percussive) {
  for (int r : {0x01, 0x02, 0x03, 0x04, 0x08}) write(reg(r, 0), 0);
  for (int base : {0x20, 0x40, 0x60, 0x80, 0xE0}) {
    for (int offset : kOperatorOffsets) write(reg(base, offset), 0);
  }
  for (int base : {0xA0, 0xB0, 0xC0}) {
    for (int ch = 0; ch < 9; ++ch) write(reg(base, ch), 0);
  }
  write(0xBD, 0);
  // The mirrors must follow the zeroed registers, or a later key_off() would write an old pitch
  // back.
  b0_.fill(0);
  bd_ = 0;
  percussive_ = percussive;
  if (percussive_) {
    bd_ = kRhythm;
    write(0xBD, bd_);
  }
}

void ChipVoices::set_percussive(bool percussive) {
  percussive_ = percussive;
  bd_ = percussive ? kRhythm : 0;  // the drums' keys go with the mode
  write(0xBD, bd_);
}

void ChipVoices::set_waveform_select(bool on) {
  write(0x01, on ? 0x20 : 0x00);
}

ChipVoices::Slot ChipVoices::slot(int voice) const {
  // Returned unchanged, this means the voice has no place: a number out of range, or voices 9 and
  // 10 in melodic mode. has_channel() tests for just this pair of melodic kind and channel -1.
  Slot s;
  if (voice < 0 || voice >= kVoices) return s;
  if (!percussive_ || voice < 6) {
    if (voice < 9) {
      s.channel = voice;
      s.op_offset = modulator_offset(voice);
    }
    return s;
  }
  switch (voice) {
    case 6:
      return {Kind::bass_drum, 6, 0x10, 0x10};
    case 7:
      return {Kind::single_drum, 7, 0x14, 0x08};  // snare: channel 7's carrier
    case 8:
      return {Kind::single_drum, 8, 0x12, 0x04};  // tom-tom: channel 8's modulator
    case 9:
      return {Kind::single_drum, -1, 0x15, 0x02};  // top cymbal: channel 8's carrier
    default:
      return {Kind::single_drum, -1, 0x11, 0x01};  // hi-hat: channel 7's modulator
  }
}

bool ChipVoices::has_channel(int voice) const {
  const Slot s = slot(voice);
  return s.kind != Kind::melodic || s.channel >= 0;
}

void ChipVoices::write_operator(int offset, const OperatorParams& p, int level, int wave) {
  write(reg(0x20, offset), reg20(p));
  write(reg(0x40, offset), reg40(p, level));
  write(reg(0x60, offset), reg60(p));
  write(reg(0x80, offset), reg80(p));
  write(reg(0xE0, offset), static_cast<std::uint8_t>(wave & 3));
}

void ChipVoices::write_timbre(int voice, const Timbre& t, Volume v) {
  const Slot s = slot(voice);
  if (!has_channel(voice)) return;
  const OperatorParams m = t.op(0);
  if (s.kind == Kind::single_drum) {
    write_operator(s.op_offset, m, scaled_level(m.output, v), t.wave(0));
    return;
  }
  const OperatorParams c = t.op(1);
  // Unless the connection is additive, the modulator's level shapes the tone rather than the
  // loudness, so the volume leaves it alone.
  write_operator(s.op_offset, m, t.additive() ? scaled_level(m.output, v) : m.output, t.wave(0));
  write_operator(s.op_offset + 3, c, scaled_level(c.output, v), t.wave(1));
  write(reg(0xC0, s.channel), regC0(t));
}

void ChipVoices::write_volume(int voice, const Timbre& t, Volume v) {
  if (!has_channel(voice)) return;
  write_levels(slot(voice), t, v);
}

void ChipVoices::write_levels(const Slot& s, const Timbre& t, Volume v) {
  const OperatorParams m = t.op(0);
  if (s.kind == Kind::single_drum) {
    write(reg(0x40, s.op_offset), reg40(m, scaled_level(m.output, v)));
    return;
  }
  const OperatorParams c = t.op(1);
  if (t.additive()) write(reg(0x40, s.op_offset), reg40(m, scaled_level(m.output, v)));
  write(reg(0x40, s.op_offset + 3), reg40(c, scaled_level(c.output, v)));
}

void ChipVoices::key_on(int voice, Frequency f) {
  const Slot s = slot(voice);
  if (!has_channel(voice)) return;
  if (s.kind == Kind::melodic) {
    retune(voice, f, true);
    return;
  }
  // The pitch goes first so that the drum starts on it; top cymbal and hi-hat have channel -1, so
  // nothing is written for them here. With no other drum keyed, the snare then takes bd_ from 20h
  // to 28h.
  retune(voice, f, false);
  bd_ = static_cast<std::uint8_t>(bd_ | s.bd_bit);
  write(0xBD, bd_);
}

void ChipVoices::retune(int voice, Frequency f, bool key) {
  const Slot s = slot(voice);
  if (s.channel < 0) return;
  const bool channel_key = s.kind == Kind::melodic && key;  // drums key through BDh only
  b0_[s.channel] = regB0(f, channel_key);
  write(reg(0xA0, s.channel), regA0(f));
  // Written after A0h, so a key-on starts with the whole new frequency in place.
  write(reg(0xB0, s.channel), b0_[s.channel]);
}

void ChipVoices::key_off(int voice) {
  const Slot s = slot(voice);
  if (!has_channel(voice)) return;
  if (s.kind == Kind::melodic) {
    // Clearing the key bit alone keeps the octave and high frequency bits, so the note's release
    // fades at the same pitch.
    b0_[s.channel] = static_cast<std::uint8_t>(b0_[s.channel] & ~kKey);
    write(reg(0xB0, s.channel), b0_[s.channel]);
    return;
  }
  bd_ = static_cast<std::uint8_t>(bd_ & ~s.bd_bit);
  write(0xBD, bd_);
}

}  // namespace driver
