// The chip against a plain model: the same rules written the obvious way (every operator, every
// envelope, every sample, from the registers), driven with random register programs. The
// chip's caching of derived values and its skipping of envelope work must not change a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "fm/chip.h"

namespace {

// PlainChip keeps the raw register array and derives what it needs from it for each sample.
// sample() first captures level, phase index and key-on for all 18 operators, then advances
// envelopes and phases, mixes from the captured values, and lets end_of_sample() move the counters
// and timers for the next sample. write() stores registers, apart from timer loads, flag resets
// and one latched pitch bit. run_program() feeds the same writes from Program to this model and to
// fm::Chip, and stops at the first sample or status that differs.
class PlainChip {
 public:
  PlainChip() {
    for (int i = 0; i < 256; ++i) {
      // A quarter sine as attenuation, 256 units per halving. The half-step offset keeps sin() off
      // zero: entry 0 is 2137, entry 255 is 0.
      logsin_[i] = int(std::lround(-std::log2(std::sin((i + 0.5) * std::numbers::pi / 512)) * 256));
      exp_[i] = int(std::lround((std::pow(2.0, i / 256.0) - 1) * 1024));
    }
  }

  std::uint8_t status() const {
    return std::uint8_t((flag1_ || flag2_ ? 0x80 : 0) | (flag1_ ? 0x40 : 0) | (flag2_ ? 0x20 : 0));
  }

  void write(int reg, int v) {
    // The write is dropped, not stored, so waveforms chosen earlier stay in effect after the
    // enable bit is cleared.
    if (reg >= 0xE0 && !(regs_[1] & 0x20)) return;  // waveform select disabled
    if (reg == 0x04) {
      // A flag reset returns before the store, so the timers' start and mask bits keep their old
      // values.
      if (v & 0x80) {
        flag1_ = flag2_ = false;
        return;
      }
      // Only a start bit going from 0 to 1 reloads a counter. The test needs the old regs_[4], so
      // it must come before the store below.
      if ((v & 1) && !(regs_[4] & 1)) t1_ = regs_[2], t1sub_ = 0;
      if ((v & 2) && !(regs_[4] & 2)) t2_ = regs_[3], t2sub_ = 0;
    }
    regs_[reg] = v;
    const int ch = reg & 15;
    // The bit is latched when a pitch register is written. Changing regs_[8] alone has no effect
    // until the channel's next 0xA0 or 0xB0 write.
    if (((reg & 0xF0) == 0xA0 || (reg & 0xF0) == 0xB0) && ch < 9) {
      nts_bit_[ch] = (regs_[8] & 0x40) ? (fnum(ch) >> 8) & 1 : (fnum(ch) >> 9) & 1;
    }
  }

  std::int16_t sample() {
    const bool rhy = regs_[0xBD] & 0x20;
    std::array<int, 18> env{}, index{};
    std::array<bool, 18> heard{}, key_on{};
    for (int s = 0; s < 18; ++s) {
      const Op& o = op_[s];
      env[s] = std::min(
          511, o.level + 4 * (oreg(0x40, s) & 63) + ksl(s) + ((oreg(0x20, s) & 0x80) ? trem_ : 0));
      key_on[s] = key(s) && o.state == kRelease;
      // A silent operator must be left out of the mix explicitly, because out() gives -1, not 0,
      // in the negative half of a fully attenuated wave. Its output still feeds modulation and
      // feedback.
      heard[s] = !(o.level >= 504 && o.state != kAttack && !key_on[s]);
      index[s] = (o.phase >> 9) & 1023;
    }
    for (int s = 0; s < 18; ++s) envelope(s);
    for (int s = 0; s < 18; ++s) {
      // Key-on restarts the phase at one increment, heard from the next sample. That value may
      // exceed 19 bits, which is harmless: index keeps ten bits and the next step masks.
      op_[s].phase = key_on[s] ? increment(s) : (op_[s].phase + increment(s)) & 0x7FFFF;
    }
    // Noise as each slot sees it: bit 0 of the register, clocked once per slot.
    int noise_hh = 0, noise_sd = 0;
    for (int slot = 0; slot < 18; ++slot) {
      if (slot == 13) noise_hh = noise_ & 1;
      if (slot == 16) noise_sd = noise_ & 1;
      noise_ = (noise_ >> 1) | (((noise_ ^ (noise_ >> 14)) & 1) << 22);
    }

    int mix = 0;
    for (int ch = 0; ch < (rhy ? 6 : 9); ++ch) {
      // Operators lie in groups of six, three modulators then their carriers: channel 4 gives m =
      // 7 and c = 10.
      const int m = 6 * (ch / 3) + ch % 3, c = m + 3;
      const int fb = (regs_[0xC0 + ch] >> 1) & 7;
      const bool con = regs_[0xC0 + ch] & 1;
      Op& mo = op_[m];
      const int prev = mo.out1;
      const int mod_out = out(index[m] + (fb ? (mo.out1 + mo.out2) >> (9 - fb) : 0), env[m], m);
      mo.out2 = mo.out1;
      mo.out1 = mod_out;
      const int phase_mod = con ? 0 : (ch < 3 ? prev : mod_out);  // channels 0–2 lag a sample
      const int car_out = out(index[c] + phase_mod, env[c], c);
      mix += (heard[c] ? car_out : 0) + (con && heard[m] ? mod_out : 0);
    }
    if (rhy) {
      Op& bd = op_[12];
      const int fb = (regs_[0xC6] >> 1) & 7;
      const int bd_mod = out(index[12] + (fb ? (bd.out1 + bd.out2) >> (9 - fb) : 0), env[12], 12);
      bd.out2 = bd.out1;
      bd.out1 = bd_mod;
      const int bass = out(index[15] + ((regs_[0xC6] & 1) ? 0 : bd_mod), env[15], 15);
      auto bit = [](int v, int n) { return (v >> n) & 1; };
      auto r = [&](int h, int c) {
        return (bit(h, 2) ^ bit(h, 7)) | (bit(h, 3) ^ bit(c, 5)) | (bit(c, 3) ^ bit(c, 5));
      };
      const int h = index[13];
      // The hi-hat combines its own phase with the cymbal phase of the previous sample, so
      // cymbal_index_ may be updated only after this line.
      const int r_hh = r(h, cymbal_index_);
      const int hihat = out(r_hh * 512 + ((r_hh ^ noise_hh) ? 0xD0 : 0x34), env[13], 13);
      const int snare = out(bit(h, 8) * 512 + (bit(h, 8) ^ noise_sd) * 256, env[16], 16);
      const int tom = out(index[14], env[14], 14);
      const int cymbal = out(r(h, index[17]) * 512 + 0x100, env[17], 17);
      cymbal_index_ = index[17];
      // Slots 13 and 14 are the modulators of channels 7 and 8, so their history must be kept for
      // feedback once rhythm mode is switched off.
      op_[13].out2 = op_[13].out1;
      op_[13].out1 = hihat;
      op_[14].out2 = op_[14].out1;
      op_[14].out1 = tom;
      mix += 2 * ((heard[15] ? bass : 0) + (heard[13] ? hihat : 0) + (heard[16] ? snare : 0) +
                  (heard[14] ? tom : 0) + (heard[17] ? cymbal : 0));
    }
    end_of_sample();
    mix = std::clamp(mix, -32768, 32767);
    // Finds the smallest shift that fits the mix into ten signed bits, then drops the bits below:
    // 1001 becomes 1000, and 32767 becomes 511 << 6 = 32704.
    int e = 0;
    while (e < 6 && ((mix >> e) < -512 || (mix >> e) > 511)) ++e;
    return std::int16_t((mix >> e) * (1 << e));
  }

 private:
  enum State { kAttack, kDecay, kSustain, kRelease };
  struct Op {
    std::uint32_t phase = 0;
    int level = 511;
    State state = kRelease;
    int out1 = 0, out2 = 0;
  };
  static constexpr int kOffset[18] = {0,  1,  2,  3,  4,  5,  8,  9,  10,
                                      11, 12, 13, 16, 17, 18, 19, 20, 21};
  static constexpr int kChannel[18] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};

  int oreg(int base, int s) const { return regs_[base + kOffset[s]]; }
  int fnum(int ch) const { return regs_[0xA0 + ch] | ((regs_[0xB0 + ch] & 3) << 8); }
  int block(int ch) const { return (regs_[0xB0 + ch] >> 2) & 7; }

  bool key(int s) const {
    bool k = regs_[0xB0 + kChannel[s]] & 0x20;
    if (regs_[0xBD] & 0x20) {
      static constexpr int kDrumBit[18] = {0, 0, 0, 0,    0,    0,    0,    0,    0,
                                           0, 0, 0, 0x10, 0x01, 0x04, 0x10, 0x08, 0x02};
      // Slots 12 and 15 share bit 0x10, so the bass drum keys both of its operators.
      k = k || (regs_[0xBD] & kDrumBit[s]);
    }
    return k || csm_pulse_;
  }
  int ksl(int s) const {
    static constexpr int kBase[16] = {0,  32, 40, 45, 48, 51, 53, 55,
                                      56, 58, 59, 60, 61, 62, 63, 64};
    const int ch = kChannel[s];
    // With fnum 1023 and block 7 this is (64 - 8) * 4 = 224, which codes 1, 2 and 3 turn into 112,
    // 56 and 224.
    const int k = std::max(0, kBase[fnum(ch) >> 6] - 8 * (8 - block(ch))) * 4;
    static constexpr int kShift[4] = {99, 1, 2, 0};
    const int code = oreg(0x40, s) >> 6;
    return code == 0 ? 0 : k >> kShift[code];
  }
  int increment(int s) const {
    static constexpr int kMult2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
    const int ch = kChannel[s];
    int f = fnum(ch);
    if (oreg(0x20, s) & 0x40) {
      const int r = f >> 7;
      const bool deep = regs_[0xBD] & 0x40;
      static constexpr int kDeep[8] = {0, 1, 2, 1, 0, -1, -2, -1};  // × r/2
      const int d = kDeep[vib_pos_];
      // The depth follows the top three bits of fnum: for 1023 the peak shift is 7 when deep and 3
      // when shallow.
      int mag = d == 0 ? 0 : (std::abs(d) == 2 ? r : r >> 1);
      if (!deep) mag >>= 1;
      f += d < 0 ? -mag : mag;
    }
    // Multipliers are stored doubled so that one half stays an integer. The block shift is halved
    // before multiplying, and that truncation counts: fnum 1 in block 0 gives 0 for every
    // multiplier.
    return (((f << block(ch)) >> 1) * kMult2[oreg(0x20, s) & 15]) >> 1;
  }
  int out(int p, int e, int s) const {
    p &= 1023;
    const int ws = oreg(0xE0, s) & 3;
    int q = (p & 256) ? 255 - (p & 255) : p & 255;
    bool neg = false;
    if (ws == 0) neg = p & 512;
    if (ws == 1 && (p & 512)) return 0;
    if (ws == 3) {
      if (p & 256) return 0;
      q = p & 255;
    }
    // One envelope unit is 8 table units, so 32 of them halve the output.
    const int a = std::min(4095, logsin_[q] + 8 * e);
    const int v = ((exp_[255 - (a & 255)] + 1024) << 1) >> (a >> 8);
    return neg ? ~v : v;
  }
  // Returns 0 for no change or a step code from 1 to 3. A zero rate register returns early, so key
  // scaling cannot set it moving.
  int step(int rate_reg, int ks) const {
    if (rate_reg == 0) return 0;
    const int rate = 4 * rate_reg + ks;
    const int hi = std::min(15, rate >> 2), lo = rate & 3;
    if (hi < 12) {
      if (!parity_) return 0;
      // For hi = 8, k_ must be 4, which happens once in 16 values of t_, or every 32 samples. The
      // bits of lo add steps at the rarer k_ values 5 and 6.
      switch (hi + k_) {
        case 12:
          return 1;
        case 13:
          return (lo >> 1) & 1;
        case 14:
          return lo & 1;
        default:
          return 0;
      }
    }
    static constexpr int kPattern[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
    const int s = std::min(3, hi - 12 + kPattern[lo][l_]);
    return s == 0 ? parity_ : s;
  }
  void envelope(int s) {
    Op& o = op_[s];
    const bool k = key(s);
    const bool key_on = k && o.state == kRelease;
    const int ar = oreg(0x60, s) >> 4, dr = oreg(0x60, s) & 15;
    // Sustain level 15 means 31, so decay runs on to level 496.
    const int sl = (oreg(0x80, s) >> 4) == 15 ? 31 : oreg(0x80, s) >> 4;
    const int rr = oreg(0x80, s) & 15;
    const bool egt = oreg(0x20, s) & 0x20;
    int r = rr;
    if (o.state == kAttack || key_on)
      r = ar;
    else if (o.state == kDecay)
      r = dr;
    else if (o.state == kSustain)
      r = egt ? 0 : rr;
    const int ch = kChannel[s];
    const int ksn = 2 * block(ch) + nts_bit_[ch];
    const int ks = (oreg(0x20, s) & 0x10) ? ksn : ksn >> 2;
    const int st = step(r, ks);
    const int hi = std::min(15, (4 * r + ks) >> 2);
    int base = o.level;
    // At the top rate the attack is skipped: the level drops to 0 at key-on.
    if (key_on && r != 0 && hi == 15) base = 0;
    const bool silent = o.level >= 504;
    // Snapping to 511 from 504 up keeps the largest step, 4, from wrapping the level back to loud.
    if (o.state != kAttack && !key_on && silent) base = 511;
    int add = 0;
    // The attack step is proportional to the remaining level: 511 with st = 3 goes to 255. The
    // shift rounds down, so even level 1 still reaches 0.
    if (o.state == kAttack) {
      if (o.level == 0)
        o.state = kDecay;
      else if (k && st > 0 && hi != 15)
        add = (~o.level) >> (4 - st);
    } else if (o.state == kDecay && (o.level >> 4) == sl) {
      o.state = kSustain;
    } else if (!silent && !key_on && st > 0) {
      add = 1 << (st - 1);
    }
    o.level = (base + add) & 511;
    if (key_on) o.state = kAttack;
    if (!k) o.state = kRelease;
  }
  void end_of_sample() {
    csm_pulse_ = false;
    if ((n_ & 63) == 63) trem_pos_ = (trem_pos_ + 1) % 210;
    if ((n_ & 1023) == 1023) vib_pos_ = (vib_pos_ + 1) & 7;
    // A triangle peaking at 105, which adds 26 envelope units when deep and 6 when shallow.
    const int v = trem_pos_ < 105 ? trem_pos_ : 210 - trem_pos_;
    trem_ = (regs_[0xBD] & 0x80) ? v >> 2 : v >> 4;
    ++n_;
    if (parity_) {
      const int low = t_ & 0x1FFF;
      // For t_ = 8 this gives 4. Zero needs its own case because it has no set bit to count to.
      k_ = low ? 1 + std::countr_zero(unsigned(low)) : 0;
      l_ = t_ & 3;
      ++t_;
    }
    parity_ ^= 1;
    // The counter moves every 4 samples and overflows at 256, so a load of 0xC0 lasts 256 samples.
    // The mask bit hides only the flag; the reload and the CSM pulse still happen.
    if ((regs_[4] & 1) && ++t1sub_ == 4) {
      t1sub_ = 0;
      if (++t1_ == 256) {
        t1_ = regs_[2];
        if (!(regs_[4] & 0x40)) flag1_ = true;
        if (regs_[8] & 0x80) csm_pulse_ = true;
      }
    }
    if ((regs_[4] & 2) && ++t2sub_ == 16) {
      t2sub_ = 0;
      if (++t2_ == 256) {
        t2_ = regs_[3];
        if (!(regs_[4] & 0x20)) flag2_ = true;
      }
    }
  }

  std::array<int, 256> regs_{};
  std::array<Op, 18> op_{};
  std::array<int, 9> nts_bit_{};
  std::array<int, 256> logsin_{}, exp_{};
  // The seed must not be zero, or the feedback would never produce a set bit.
  std::uint32_t noise_ = 1;
  int cymbal_index_ = 0;
  int trem_pos_ = 0, vib_pos_ = 0, trem_ = 0;
  std::uint32_t n_ = 0, t_ = 0;
  int parity_ = 0, k_ = 0, l_ = 0;
  int t1_ = 0, t2_ = 0, t1sub_ = 0, t2sub_ = 0;
  bool flag1_ = false, flag2_ = false, csm_pulse_ = false;
};

// A random register program biased toward sound: patches, notes keyed on and off, rhythm mode,
// LFO depths, waveform select, timers and CSM, writes to unused addresses.
class Program {
 public:
  explicit Program(std::uint32_t seed) : rng_(seed) {}

  std::pair<int, int> next_write() {
    static constexpr int kGroups[] = {0x20, 0x40, 0x60, 0x80, 0xE0};
    const int kind = pick(100);
    if (kind < 40) {
      const int reg = kGroups[pick(5)] + pick(0x16);
      int v = pick(256);
      if ((reg & 0xE0) == 0x40 && pick(3)) v &= 0xDF;  // mostly audible levels
      if ((reg & 0xE0) == 0x60 && pick(2)) v |= 0x80;  // mostly quick attacks
      return {reg, v};
    }
    if (kind < 70) return {(pick(2) ? 0xA0 : 0xB0) + pick(9), pick(256)};
    if (kind < 78) return {0xC0 + pick(9), pick(16)};
    if (kind < 86) return {0xBD, pick(256)};
    if (kind < 90) return {0x01, pick(2) ? 0x20 : 0};
    if (kind < 93) return {0x08, pick(256) & 0xC0};
    // High load values keep timer periods short enough to overflow often within the gaps.
    if (kind < 95) return {0x02 + pick(2), 0xC0 + pick(64)};
    if (kind < 98) return {0x04, pick(4) == 0 ? 0x80 : pick(256) & 0x63};
    return {pick(256), pick(256)};  // anything, unused addresses included
  }
  // A quarter of the gaps are zero, so several writes can land between two samples.
  int gap() { return pick(4) == 0 ? 0 : pick(2) ? pick(8) : pick(3000); }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::mt19937 rng_;
};

struct Divergence {
  long sample = -1;  // first differing sample, −1 if none
  int chip = 0;
  int plain = 0;
};

Divergence run_program(std::uint32_t seed, int writes) {
  fm::Chip chip;
  PlainChip plain;
  Program program(seed);
  std::vector<std::int16_t> buf;
  long n = 0;
  for (int w = 0; w < writes; ++w) {
    const auto [reg, value] = program.next_write();
    chip.write(std::uint8_t(reg), std::uint8_t(value));
    plain.write(reg, value);
    buf.resize(program.gap());
    chip.generate(buf.data(), buf.size());
    for (std::int16_t s : buf) {
      const std::int16_t p = plain.sample();
      if (s != p) return {n, s, p};
      ++n;
    }
    // Here the two values reported are status bytes, and n is the count of samples that matched so
    // far.
    if (chip.status() != plain.status()) return {n, chip.status(), plain.status()};
  }
  return {};
}

class Model : public testing::TestWithParam<std::uint32_t> {};

TEST_P(Model, ChipMatchesPlainModelOnRandomProgram) {
  const Divergence d = run_program(GetParam(), 1500);
  EXPECT_EQ(d.sample, -1) << "seed " << GetParam() << ": chip " << d.chip << ", plain model "
                          << d.plain;
}

// The end of the range is exclusive: seeds 1 to 12.
INSTANTIATE_TEST_SUITE_P(Seeds, Model, testing::Range(std::uint32_t{1}, std::uint32_t{13}));

}  // namespace
