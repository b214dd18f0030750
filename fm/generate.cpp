// The sample loop. Per sample: every channel's operators (output from the state before this
// sample's updates, then the phase advance), the envelopes that can change, the envelope
// clock, the noise generator, the DAC. LFO and timer events fall on chunk boundaries. A channel
// that cannot be heard for a whole chunk is left out of the loop and brought up to date after
// it from its phases alone.
#include <algorithm>
#include <array>
#include <bit>

#include "fm/chip.h"
#include "fm/layout.h"

namespace fm {
namespace {

constexpr int kSilentLevel = 504;  // from here on an operator is silent (top 6 level bits set)

// The DAC's floating-point word: a 10-bit mantissa with the smallest exponent that holds the
// sample; the bits below the mantissa are dropped (rounding toward −∞).
inline std::int16_t dac(std::int32_t mix) {
  const std::int32_t x = std::clamp(mix, -32768, 32767);
  const std::uint32_t magnitude = static_cast<std::uint32_t>(x ^ (x >> 31)) | 511u;
  const int shift = 23 - std::countl_zero(magnitude);
  return static_cast<std::int16_t>((x >> shift) * (1 << shift));
}

// 18 clocks of the 23-bit noise register (x^23 + x^14 + 1, shifting right, new bit 22).
inline std::uint32_t advance_noise(std::uint32_t s) {
  const std::uint32_t first = (s ^ (s >> 14)) & 0x1FF;      // the next 9 new bits
  const std::uint32_t second = ((s >> 9) ^ first) & 0x1FF;  // and the 9 after them
  return (s >> 18) | (first << 5) | (second << 14);
}

// The cymbal/hi-hat phase bit from hi-hat phase bits h and cymbal phase bits c.
inline std::uint32_t metal(std::uint32_t h, std::uint32_t c) {
  return (((h >> 2) ^ (h >> 7)) | ((h >> 3) ^ (c >> 5)) | ((c >> 3) ^ (c >> 5))) & 1;
}

}  // namespace

// One melodic channel. kLag: the carrier takes the modulator's previous output (channels 0–2).
template <bool kLag>
inline std::int32_t Chip::melodic(Voice& v, const Tables& t) {
  const std::int32_t fb = ((v.fb1 + v.fb2) >> v.fb_shift) & v.fb_mask;
  const std::int32_t m = t.output((v.mod.phase >> 9) + fb, v.mod.wave, v.mod.atten);
  const std::int32_t mod = (kLag ? v.fb1 : m) & v.fm_mask;
  v.fb2 = v.fb1;
  v.fb1 = m;
  const std::int32_t c = t.output((v.car.phase >> 9) + mod, v.car.wave, v.car.atten);
  v.mod.phase += v.mod.step;
  v.car.phase += v.car.step;
  return (c & v.car.audible) + (m & v.mod.audible & v.add_mask);
}

// Channels 6–8 in rhythm mode: bass drum, hi-hat + snare, tom-tom + top cymbal, each heard at
// double weight. The bass drum: CON = 1 leaves the carrier unmodulated, and the modulator is
// never heard.
inline std::int32_t Chip::bass_drum(Voice& bd, const Tables& t) {
  const std::int32_t fb = ((bd.fb1 + bd.fb2) >> bd.fb_shift) & bd.fb_mask;
  const std::int32_t m = t.output((bd.mod.phase >> 9) + fb, bd.mod.wave, bd.mod.atten);
  bd.fb2 = bd.fb1;
  bd.fb1 = m;
  const std::int32_t bass =
      t.output((bd.car.phase >> 9) + (m & bd.fm_mask), bd.car.wave, bd.car.atten);
  bd.mod.phase += bd.mod.step;
  bd.car.phase += bd.car.step;
  return bass & bd.car.audible;
}

// The four drums of channels 7 and 8, which share phase bits and the noise. kHiHatSnare,
// kTomCymbal: which pairs are computed; the phases and the cymbal's phase index move on for all.
template <bool kHiHatSnare, bool kTomCymbal>
inline std::int32_t Chip::metal_drums(Voice& hs, Voice& tt, const Tables& t) {
  const std::uint32_t h = hs.mod.phase >> 9;
  const std::uint32_t c = tt.car.phase >> 9;
  std::int32_t sum = 0;
  if constexpr (kHiHatSnare) {
    const std::uint32_t hh_bit = metal(h, cymbal_phase_);  // the cymbal's phase of last sample
    const std::uint32_t hh_noise = (noise_ >> 13) & 1;     // noise seen in slot 13
    const std::uint32_t hh_phase = (hh_bit << 9) | ((hh_bit ^ hh_noise) ? 0xD0 : 0x34);
    const std::uint32_t h8 = (h >> 8) & 1;
    const std::uint32_t sd_noise = (noise_ >> 16) & 1;  // and in slot 16
    const std::uint32_t sd_phase = (h8 << 9) | ((h8 ^ sd_noise) << 8);
    const std::int32_t hihat = t.output(hh_phase, hs.mod.wave, hs.mod.atten);
    const std::int32_t snare = t.output(sd_phase, hs.car.wave, hs.car.atten);
    hs.fb2 = hs.fb1;
    hs.fb1 = hihat;
    sum += (hihat & hs.mod.audible) + (snare & hs.car.audible);
  }
  if constexpr (kTomCymbal) {
    const std::uint32_t tc_phase = (metal(h, c) << 9) | 0x100;
    const std::int32_t tom = t.output(tt.mod.phase >> 9, tt.mod.wave, tt.mod.atten);
    const std::int32_t cymbal = t.output(tc_phase, tt.car.wave, tt.car.atten);
    tt.fb2 = tt.fb1;
    tt.fb1 = tom;
    sum += (tom & tt.mod.audible) + (cymbal & tt.car.audible);
  }
  cymbal_phase_ = c;
  for (Voice* v : {&hs, &tt}) {
    v->mod.phase += v->mod.step;
    v->car.phase += v->car.step;
  }
  return sum;
}

// After the outputs: the envelopes that can change in this sample, then the clock moves on.
inline void Chip::envelope_clock() {
  const std::uint8_t* steps = tables_->eg_step[(eg_parity_ * 14 + eg_k_) * 4 + eg_l_].data();
  std::uint32_t due = eg_dirty_ | eg_fast_;
  if (eg_parity_) {
    // Slow rates step when rate / 4 + K is 12, 13 or 14.
    due |= eg_class_[14 - eg_k_] | eg_class_[15 - eg_k_] | eg_class_[16 - eg_k_];
  }
  while (due != 0) {
    const int slot = std::countr_zero(due);
    due &= due - 1;
    if (eg_dirty_ >> slot & 1) {
      envelope_update(slot, steps);
      continue;
    }
    // A slot filed by its rate alone: no key event, no stage change due, not silent (outside
    // an attack). Its update is a plain step, or nothing at a step of 0; only a step onto a
    // transition needs the whole update's bookkeeping.
    Slot& e = slots_[slot];
    const int step = steps[e.rate];
    if (step == 0) continue;
    int level = e.level;
    bool transition = false;
    if (e.stage == Stage::kAttack) {
      level += ~level >> (4 - step);
      transition = level == 0;
    } else {
      level += 1 << (step - 1);
      transition = level >= kSilentLevel || (e.stage == Stage::kDecay && (level >> 4) == e.sl);
    }
    e.level = static_cast<std::int16_t>(level);
    if (transition) {
      refresh(slot);
    } else {
      Voice& v = voices_[layout::kSlotChannel[slot]];
      Operator& o = layout::is_carrier(slot) ? v.car : v.mod;
      const int sum = level + e.base_atten + (e.am ? trem_ : 0);
      o.atten = static_cast<std::uint32_t>(std::min(kSilentAtten, 8 * sum));
    }
  }
  if (eg_parity_) {
    const std::uint32_t low = eg_counter_ & 0x1FFF;
    eg_k_ = static_cast<std::uint8_t>(low ? 1 + std::countr_zero(low) : 0);
    eg_l_ = static_cast<std::uint8_t>(eg_counter_ & 3);
    ++eg_counter_;
  }
  eg_parity_ ^= 1;
}

template <bool kRhythm>
void Chip::run(std::int16_t* out, std::size_t count) {
  const Tables& t = *tables_;
  auto& v = voices_;
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t mix = melodic<true>(v[0], t) + melodic<true>(v[1], t) + melodic<true>(v[2], t) +
                       melodic<false>(v[3], t) + melodic<false>(v[4], t) + melodic<false>(v[5], t);
    if constexpr (kRhythm) {
      mix += 2 * (bass_drum(v[6], t) + metal_drums<true, true>(v[7], v[8], t));
    } else {
      mix += melodic<false>(v[6], t) + melodic<false>(v[7], t) + melodic<false>(v[8], t);
    }
    envelope_clock();
    noise_ = advance_noise(noise_);
    out[i] = dac(mix);
  }
}

// As run(), with the channels in `quiet` (see quiet_voices) advanced without their samples.
template <bool kRhythm>
void Chip::run_sparse(std::int16_t* out, std::size_t count, std::uint32_t quiet) {
  const Tables& t = *tables_;
  auto& v = voices_;
  const auto heard = [quiet](int ch) { return !(quiet >> ch & 1); };
  std::array<bool, 9> on{};
  for (int ch = 0; ch < 9; ++ch) on[ch] = heard(ch);
  // What the quiet drums' feedback history is worked out from.
  const MetalStart start{v[7].mod.phase, v[8].mod.phase, v[8].car.phase, cymbal_phase_};
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t mix = 0;
    if (on[0]) mix += melodic<true>(v[0], t);
    if (on[1]) mix += melodic<true>(v[1], t);
    if (on[2]) mix += melodic<true>(v[2], t);
    if (on[3]) mix += melodic<false>(v[3], t);
    if (on[4]) mix += melodic<false>(v[4], t);
    if (on[5]) mix += melodic<false>(v[5], t);
    if constexpr (kRhythm) {
      std::int32_t drums = 0;
      if (on[6]) drums += bass_drum(v[6], t);
      if (on[7] && on[8]) {
        drums += metal_drums<true, true>(v[7], v[8], t);
      } else if (on[7]) {
        drums += metal_drums<true, false>(v[7], v[8], t);
      } else if (on[8]) {
        drums += metal_drums<false, true>(v[7], v[8], t);
      }
      mix += 2 * drums;
    } else {
      if (on[6]) mix += melodic<false>(v[6], t);
      if (on[7]) mix += melodic<false>(v[7], t);
      if (on[8]) mix += melodic<false>(v[8], t);
    }
    envelope_clock();
    noise_ = advance_noise(noise_);
    out[i] = dac(mix);
  }
  const auto n = static_cast<std::uint32_t>(count);
  for (int ch = 0; ch < (kRhythm ? 7 : 9); ++ch) {
    if (!on[ch]) skip_modulator(v[ch], n);
  }
  if (kRhythm && !(on[7] && on[8])) skip_metal_drums(n, start, !on[7], !on[8]);
}

void Chip::generate(std::int16_t* out, std::size_t count) {
  while (count > 0) {
    const std::size_t n = std::min(count, chunk_limit());
    const std::uint32_t quiet = skip_silent_ ? quiet_voices() : 0;
    if (rhythm_) {
      if (quiet != 0) {
        run_sparse<true>(out, n, quiet);
      } else {
        run<true>(out, n);
      }
    } else if (quiet != 0) {
      run_sparse<false>(out, n, quiet);
    } else {
      run<false>(out, n);
    }
    out += n;
    count -= n;
    finish_chunk(n);
  }
}

// A channel that cannot be heard until a register write or a CSM pulse: its carrier is gated
// out of the mix (that lasts: a gated level only rises until a key-on), and its modulator is
// silent, putting only 0 or −1 into its carrier and its feedback, and stays so (its level
// cannot fall: no attack and no key-on waiting; when heard, gated as the carrier).
bool Chip::quiet(int ch, bool modulator_heard) const {
  const Voice& v = voices_[ch];
  if (v.car.audible != 0 || v.mod.atten != kSilentAtten) return false;
  if (modulator_heard) return v.mod.audible == 0;
  const Slot& m = slots_[layout::modulator_slot(ch)];
  return m.stage != Stage::kAttack && !(m.key && m.stage == Stage::kRelease);
}

// Bit c: channel c is quiet for the coming chunk. In rhythm mode channel 6 is the bass drum, 7
// the hi-hat and the snare drum, 8 the tom-tom and the top cymbal, quiet when both are gated.
std::uint32_t Chip::quiet_voices() const {
  std::uint32_t q = 0;
  const int melodic_channels = rhythm_ ? 6 : 9;
  for (int ch = 0; ch < melodic_channels; ++ch) {
    if (quiet(ch, voices_[ch].add_mask != 0)) q |= 1u << ch;
  }
  if (rhythm_) {
    if (quiet(6, false)) q |= 1u << 6;
    for (int ch : {7, 8}) {
      if ((voices_[ch].mod.audible | voices_[ch].car.audible) == 0) q |= 1u << ch;
    }
  }
  return q;
}

// `count` samples of a quiet channel. Its modulator's outputs are 0 or −1, so from the third
// sample on its feedback offset is 0 or −1 too, and a sample whose phase index sits where a step
// of −1 does not change the output has an output that follows from the phase alone. The last
// two outputs (the feedback history) come from the last two such samples in a row, followed
// sample by sample from there (from the start when there are none).
void Chip::skip_modulator(Voice& v, std::uint32_t count) {
  const Tables& t = *tables_;
  const Operator& m = v.mod;
  auto index = [&](std::uint32_t n) { return (m.phase + n * m.step) >> 9; };
  auto output = [&](std::uint32_t p) { return t.output(p, m.wave, m.atten); };
  auto fixed = [&](std::uint32_t n) {
    const std::uint32_t p = index(n);
    return output(p) == output(p - 1);
  };
  std::uint32_t from = 0;
  std::int32_t f1 = v.fb1;
  std::int32_t f2 = v.fb2;
  if (v.fb_mask == 0) {
    from = count >= 2 ? count - 2 : 0;  // without feedback every output follows from its phase
  } else {
    for (std::uint32_t n = count; n-- > 3;) {
      if (fixed(n) && fixed(n - 1)) {
        from = n + 1;
        f1 = output(index(n));
        f2 = output(index(n - 1));
        break;
      }
    }
  }
  std::uint32_t to = count;
  if (from == 0 && m.step == 0 && count > 16) {
    // A phase that does not move, resting where −1 matters: from the second sample on, the
    // history goes round a map on its four values, so from the fifth it repeats every 12.
    to = 5 + (count - 5) % 12;
  }
  for (std::uint32_t n = from; n < to; ++n) {
    const std::int32_t fb = ((f1 + f2) >> v.fb_shift) & v.fb_mask;
    f2 = f1;
    f1 = output(index(n) + fb);
  }
  v.fb1 = f1;
  v.fb2 = f2;
  v.mod.phase += count * v.mod.step;
  v.car.phase += count * v.car.step;
}

// `count` samples of the drums of channels 7 and 8 with the hi-hat and snare drum quiet, or
// the tom-tom and top cymbal, or both (then nothing of them was computed): the quiet ones'
// feedback history (the hi-hat's and the tom-tom's last two outputs) from the phases at the
// chunk's `start`; with both quiet also the phases and the cymbal's last phase index. Silent,
// the hi-hat gives −1 or 0 by its phase's sign bit alone, which the noise does not touch.
void Chip::skip_metal_drums(std::uint32_t count, const MetalStart& start, bool hihat_snare,
                            bool tom_cymbal) {
  const Tables& t = *tables_;
  Voice& hs = voices_[7];
  Voice& tt = voices_[8];
  auto index = [](std::uint32_t phase, std::uint32_t step, std::uint32_t n) {
    return (phase + n * step) >> 9;
  };
  // The cymbal's phase index as the hi-hat sees it at sample n: that of the sample before.
  auto cymbal_before = [&](std::uint32_t n) {
    return n == 0 ? start.cymbal_index : index(start.cymbal, tt.car.step, n - 1);
  };
  auto hihat = [&](std::uint32_t n) {
    const std::uint32_t bit = metal(index(start.hihat, hs.mod.step, n), cymbal_before(n));
    const std::uint32_t phase = (bit << 9) | ((bit ^ ((noise_ >> 13) & 1)) ? 0xD0 : 0x34);
    return t.output(phase, hs.mod.wave, hs.mod.atten);
  };
  auto tom = [&](std::uint32_t n) {
    return t.output(index(start.tom, tt.mod.step, n), tt.mod.wave, tt.mod.atten);
  };
  const std::uint32_t last = count - 1;
  if (hihat_snare) {
    const std::int32_t before = count >= 2 ? hihat(last - 1) : hs.fb1;
    hs.fb1 = hihat(last);
    hs.fb2 = before;
  }
  if (tom_cymbal) {
    const std::int32_t before = count >= 2 ? tom(last - 1) : tt.fb1;
    tt.fb1 = tom(last);
    tt.fb2 = before;
  }
  if (hihat_snare && tom_cymbal) {
    cymbal_phase_ = index(start.cymbal, tt.car.step, last);
    for (Voice* v : {&hs, &tt}) {
      v->mod.phase += count * v->mod.step;
      v->car.phase += count * v->car.step;
    }
  }
}

// Samples up to and including the next one after which something global changes.
std::size_t Chip::chunk_limit() const {
  if (dam_changed_ || csm_pulse_) return 1;
  std::size_t n = 64 - (sample_index_ & 63);  // the next tremolo step
  if (csm_enabled_ && timer1_.running) {
    const std::size_t overflow = (4 - timer1_.sub) + (255 - timer1_.count) * 4;
    n = std::min(n, overflow);
  }
  return n;
}

void Chip::finish_chunk(std::size_t count) {
  const std::uint32_t last = sample_index_ + static_cast<std::uint32_t>(count) - 1;
  sample_index_ += static_cast<std::uint32_t>(count);

  if (csm_pulse_) {
    csm_pulse_ = false;
    update_keys();
  }
  bool t1_overflow = false;
  bool t2_overflow = false;
  advance_timer(timer1_, 4, count, t1_overflow);
  advance_timer(timer2_, 16, count, t2_overflow);
  if (t1_overflow && csm_enabled_) {  // a one-sample key-on of every operator
    csm_pulse_ = true;
    update_keys();
  }

  if ((last & 63) == 63) {
    trem_pos_ = static_cast<std::uint8_t>((trem_pos_ + 1) % 210);
    if ((last & 1023) == 1023) {
      vib_pos_ = (vib_pos_ + 1) & 7;
      for (int s = 0; s < 18; ++s) {
        if (slots_[s].vib) update_step(s);
      }
    }
  }
  const int v = trem_pos_ < 105 ? trem_pos_ : 210 - trem_pos_;
  const auto trem = static_cast<std::uint8_t>(dam_ ? v >> 2 : v >> 4);
  dam_changed_ = false;
  if (trem != trem_) {
    trem_ = trem;
    for (int s = 0; s < 18; ++s) {
      if (slots_[s].am) refresh_atten(s);
    }
  }
}

// Counts a running timer over `count` samples; `overflow_at_end`: it overflowed at the last.
void Chip::advance_timer(Timer& t, int period, std::size_t count, bool& overflow_at_end) {
  if (!t.running) return;
  const std::uint64_t total = t.sub + count;
  const std::uint64_t ticks = total / period;
  t.sub = static_cast<std::uint8_t>(total % period);
  const std::uint64_t reached = t.count + ticks;
  if (reached < 256) {
    t.count = static_cast<std::uint16_t>(reached);
    return;
  }
  if (!t.masked) t.flag = true;
  const std::uint64_t span = 256 - t.preset;
  t.count = static_cast<std::uint16_t>(t.preset + (reached - 256) % span);
  overflow_at_end = t.sub == 0 && t.count == t.preset;
}

}  // namespace fm
