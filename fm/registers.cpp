// Register decoding: every write updates the fields it sets and what depends on them, so the
// sample loop only reads ready values.
#include <algorithm>

#include "fm/chip.h"
#include "fm/layout.h"

namespace fm {
namespace {

// 2 × frequency multiplier, MULT 0..15.
constexpr std::array<std::uint8_t, 16> kMult2 = {1,  2,  4,  6,  8,  10, 12, 14,
                                                 16, 18, 20, 20, 24, 24, 30, 30};

// Key scale level at block 8 by the top four F-number bits, 0.75 dB units.
constexpr std::array<std::uint8_t, 16> kKslBase = {0,  32, 40, 45, 48, 51, 53, 55,
                                                   56, 58, 59, 60, 61, 62, 63, 64};

// Key scale level attenuation in envelope units. Code (40h+ bits 7–6): 0 off, 1 3 dB/octave,
// 2 1.5 dB/octave, 3 6 dB/octave.
int ksl_atten(int fnum, int block, int code) {
  const int k = std::max(0, kKslBase[fnum >> 6] - 8 * (8 - block)) * 4;
  switch (code) {
    case 1:
      return k >> 1;
    case 2:
      return k >> 2;
    case 3:
      return k;
    default:
      return 0;
  }
}

// F-number offset of the vibrato at position 0..7.
int vibrato_offset(int fnum, int pos, bool deep) {
  const int r = fnum >> 7;
  int mag = 0;
  switch (pos & 3) {
    case 0:
      return 0;
    case 2:
      mag = r;
      break;
    default:
      mag = r >> 1;
      break;
  }
  if (!deep) mag >>= 1;
  return pos >= 4 ? -mag : mag;
}

}  // namespace

Chip::Chip() {
  for (auto& v : voices_) {
    v.mod.wave = tables_->wave[0].data();
    v.car.wave = tables_->wave[0].data();
  }
  for (int s = 0; s < 18; ++s) refresh(s);
}

void Chip::reset() {
  *this = Chip();
}

std::uint8_t Chip::status() const {
  const bool t1 = timer1_.flag;
  const bool t2 = timer2_.flag;
  return static_cast<std::uint8_t>((t1 || t2 ? 0x80 : 0) | (t1 ? 0x40 : 0) | (t2 ? 0x20 : 0));
}

Chip::Operator& Chip::op(int slot) {
  Voice& v = voices_[layout::kSlotChannel[slot]];
  return layout::is_carrier(slot) ? v.car : v.mod;
}

void Chip::write(std::uint8_t reg, std::uint8_t value) {
  const int group = reg >> 5;
  switch (group) {
    case 0:
      switch (reg) {
        case 0x01:  // bit 5 waveform select enable; the other bits are test bits
          wse_ = value & 0x20;
          break;
        case 0x02:
          timer1_.preset = value;
          break;
        case 0x03:
          timer2_.preset = value;
          break;
        case 0x04:
          write_timer_control(value);
          break;
        case 0x08:
          csm_enabled_ = value & 0x80;
          nts_ = value & 0x40;
          break;
        default:
          break;
      }
      break;
    case 1:  // 20h+
    case 2:  // 40h+
    case 3:  // 60h+
    case 4:  // 80h+
    case 7:  // E0h+
      if (const int slot = layout::kOffsetSlot[reg & 0x1F]; slot >= 0) {
        write_operator(group, slot, value);
      }
      break;
    case 5:  // A0h–A8h, B0h–B8h, BDh
      if (reg == 0xBD) {
        write_rhythm(value);
      } else if ((reg & 0x0F) < 9) {
        write_channel(reg & 0xF0, reg & 0x0F, value);
      }
      break;
    case 6:  // C0h–C8h
      if (const int ch = reg - 0xC0; ch < 9) {
        feedback_[ch] = (value >> 1) & 7;
        additive_[ch] = value & 1;
        update_algorithm(ch);
      }
      break;
    default:
      break;
  }
}

void Chip::write_operator(int group, int slot, std::uint8_t value) {
  Slot& s = slots_[slot];
  switch (group) {
    case 1:  // AM VIB EGT KSR MULT
      s.am = value & 0x80;
      s.vib = value & 0x40;
      s.egt = value & 0x20;
      s.ksr = value & 0x10;
      s.mult2 = kMult2[value & 0x0F];
      update_slot(slot);
      break;
    case 2:  // KSL TL
      s.ksl = value >> 6;
      s.tl = value & 0x3F;
      update_slot(slot);
      break;
    case 3:  // AR DR
      s.ar = value >> 4;
      s.dr = value & 0x0F;
      refresh(slot);
      break;
    case 4: {  // SL RR
      const int sl = value >> 4;
      s.sl = static_cast<std::uint8_t>(sl == 15 ? 31 : sl);
      s.rr = value & 0x0F;
      refresh(slot);
      break;
    }
    default:  // WS, accepted only while waveform select is enabled
      if (wse_) op(slot).wave = tables_->wave[value & 3].data();
      break;
  }
}

void Chip::write_channel(int group, int ch, std::uint8_t value) {
  Channel& c = channels_[ch];
  if (group == 0xA0) {
    c.fnum = static_cast<std::uint16_t>((c.fnum & 0x300) | value);
  } else {
    c.fnum = static_cast<std::uint16_t>((c.fnum & 0xFF) | ((value & 3) << 8));
    c.block = (value >> 2) & 7;
    c.key = value & 0x20;
  }
  // The note-select bit is sampled here, not when 08h is written.
  const int n = nts_ ? (c.fnum >> 8) & 1 : (c.fnum >> 9) & 1;
  c.ksn = static_cast<std::uint8_t>(2 * c.block + n);
  update_slot(layout::modulator_slot(ch));
  update_slot(layout::carrier_slot(ch));
  if (group == 0xB0) update_keys();
}

void Chip::write_rhythm(std::uint8_t value) {
  const bool dam = value & 0x80;
  const bool dvb = value & 0x40;
  if (dam != dam_) dam_changed_ = true;  // the tremolo value is taken at the end of a sample
  dam_ = dam;
  if (dvb != dvb_) {
    dvb_ = dvb;
    for (int s = 0; s < 18; ++s) {
      if (slots_[s].vib) update_step(s);
    }
  }
  rhythm_ = value & 0x20;
  drum_keys_ = value & 0x1F;
  update_keys();
}

void Chip::write_timer_control(std::uint8_t value) {
  if (value & 0x80) {  // reset the flags; the rest of this write is ignored
    timer1_.flag = false;
    timer2_.flag = false;
    return;
  }
  timer1_.masked = value & 0x40;
  timer2_.masked = value & 0x20;
  for (auto [timer, start] :
       {std::pair{&timer1_, bool(value & 0x01)}, {&timer2_, bool(value & 0x02)}}) {
    if (start && !timer->running) {
      timer->count = timer->preset;
      timer->sub = 0;
    }
    timer->running = start;
  }
}

// Everything of a slot that follows from its registers and its channel's frequency.
void Chip::update_slot(int slot) {
  Slot& s = slots_[slot];
  const Channel& c = channels_[layout::kSlotChannel[slot]];
  s.ks = s.ksr ? c.ksn : c.ksn >> 2;
  s.base_atten = static_cast<std::int16_t>(4 * s.tl + ksl_atten(c.fnum, c.block, s.ksl));
  update_step(slot);
  refresh(slot);
}

void Chip::update_step(int slot) {
  const Slot& s = slots_[slot];
  const Channel& c = channels_[layout::kSlotChannel[slot]];
  const int f = c.fnum + (s.vib ? vibrato_offset(c.fnum, vib_pos_, dvb_) : 0);
  op(slot).step = static_cast<std::uint32_t>((((f << c.block) >> 1) * s.mult2) >> 1);
}

void Chip::update_keys() {
  for (int slot = 0; slot < 18; ++slot) {
    const bool drum = rhythm_ && (drum_keys_ & layout::drum_key_bit(slot));
    const bool key = channels_[layout::kSlotChannel[slot]].key || drum || csm_pulse_;
    if (key != slots_[slot].key) {
      slots_[slot].key = key;
      refresh(slot);
    }
  }
}

void Chip::update_algorithm(int ch) {
  Voice& v = voices_[ch];
  const int fb = feedback_[ch];
  v.fb_shift = fb ? 9 - fb : 0;
  v.fb_mask = fb ? -1 : 0;
  v.fm_mask = additive_[ch] ? 0 : -1;
  v.add_mask = additive_[ch] ? -1 : 0;
}

}  // namespace fm
