// The chip against the published facts of the chip: envelope times, attenuation, pitch,
// waveforms, feedback, the noise generator, rhythm keying and the timers. Expected values come
// from the facts' tables and formulas, written out here on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "fm/chip.h"

namespace {

constexpr double kSamplesPerMs = 49.716;

std::vector<int> run(fm::Chip& chip, std::size_t n) {
  std::vector<std::int16_t> s(n);
  chip.generate(s.data(), n);
  return {s.begin(), s.end()};
}

int peak(const std::vector<int>& s) {
  return *std::max_element(s.begin(), s.end());
}

// The facts' DAC: 10-bit mantissa, smallest exponent that fits, low bits dropped.
int dac(int x) {
  x = std::clamp(x, -32768, 32767);
  int e = 0;
  while ((x >> e) < -512 || (x >> e) > 511) ++e;
  return (x >> e) * (1 << e);
}

// The facts' operator output for phase index p, waveform ws, attenuation e (0.1875 dB units).
int operator_output(int p, int ws, int e = 0) {
  p &= 1023;
  int q = (p & 256) ? 255 - (p & 255) : p & 255;
  if (ws == 3) {
    if (p & 256) return 0;
    q = p & 255;
  }
  if (ws == 1 && (p & 512)) return 0;
  const int logsin =
      int(std::lround(-std::log2(std::sin((q + 0.5) * std::numbers::pi / 512)) * 256));
  const int a = std::min(4095, logsin + 8 * e);
  const int exp = int(std::lround((std::exp2((255 - (a & 255)) / 256.0) - 1) * 1024));
  const int v = ((exp + 1024) << 1) >> (a >> 8);
  return ws == 0 && (p & 512) ? ~v : v;
}

// Rhythm mode with channels 7 and 8 at F-number 0: the hi-hat and cymbal phases stay 0, so the
// top cymbal (slot 17, offset 15h) plays phase 100h, its peak, at any level: its output is its
// envelope. `carrier_20h` sets AM/EGT/KSR/MULT of slot 17.
void cymbal_probe(fm::Chip& chip, int carrier_20h, int ar_dr, int sl_rr, int ksl_tl = 0) {
  chip.write(0xBD, 0x20);
  for (int reg : {0xA7, 0xB7, 0xA8, 0xB8}) chip.write(reg, 0);
  chip.write(0x35, carrier_20h);
  chip.write(0x55, ksl_tl);
  chip.write(0x75, ar_dr);
  chip.write(0x95, sl_rr);
}

void key_cymbal(fm::Chip& chip, int bd_extra = 0) {
  chip.write(0xBD, 0x22 | bd_extra);
}

// --- Envelope times per rate (rate = 4·R, key scaling 0) --------------------------------

struct EnvelopeCase {
  int r;
  double attack_ms;  // silent → peak
  double decay_ms;   // 0 → 94.5 dB
};

class EnvelopeTimes : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeTimes, AttackReachesPeakInTime) {
  const EnvelopeCase c = GetParam();
  fm::Chip chip;
  cymbal_probe(chip, 0x01, c.r << 4, 0xF0);  // decay rate 0 holds the peak
  key_cymbal(chip);
  const auto out = run(chip, std::size_t(c.attack_ms * kSamplesPerMs * 1.2) + 100);
  const int top = peak(out);
  EXPECT_EQ(top, dac(2 * 4084));
  const long t = std::find(out.begin(), out.end(), top) - out.begin();
  const double expected = std::max(1.0, c.attack_ms * kSamplesPerMs);
  EXPECT_NEAR(t, expected, 0.03 * expected + 3) << "AR " << c.r;
}

TEST_P(EnvelopeTimes, DecayReachesSilenceInTime) {
  const EnvelopeCase c = GetParam();
  fm::Chip chip;
  cymbal_probe(chip, 0x01, 0xF0 | c.r, 0xF0 | c.r);  // instant attack; SL 93 dB, RR = DR
  key_cymbal(chip);
  // The output is exactly 0 once the attenuation reaches 72 dB (level 384 of the 504 to 94.5 dB).
  const double expected = c.decay_ms * kSamplesPerMs * 384 / 504;
  const auto out = run(chip, std::size_t(expected * 1.2) + 100);
  ASSERT_EQ(out[1], dac(2 * 4084));
  const long t = std::find(out.begin() + 1, out.end(), 0) - out.begin();
  EXPECT_NEAR(t, expected, 0.03 * expected + 3) << "DR/RR " << c.r;
}

INSTANTIATE_TEST_SUITE_P(Rates, EnvelopeTimes,
                         testing::Values(EnvelopeCase{1, 2841, 41524}, EnvelopeCase{2, 1419, 20762},
                                         EnvelopeCase{4, 354, 5191}, EnvelopeCase{6, 88, 1298},
                                         EnvelopeCase{8, 22, 324}, EnvelopeCase{10, 5.6, 81},
                                         EnvelopeCase{12, 1.40, 20.3}, EnvelopeCase{13, 0.70, 10.1},
                                         EnvelopeCase{14, 0.38, 5.1}, EnvelopeCase{15, 0, 2.5}),
                         [](const auto& info) {
                           return std::string("R").append(std::to_string(info.param.r));
                         });

TEST(Envelope, AttackRateZeroNeverAttacks) {
  fm::Chip chip;
  cymbal_probe(chip, 0x01, 0x0F, 0xF0);
  key_cymbal(chip);
  EXPECT_EQ(peak(run(chip, 50000)), 0);
}

// Key scaling: rate = 4·R + KSN with KSR = 1 (KSN = 2·block + one F-number bit), KSN / 4
// without. Block 6, F-number 0FFh: KSN 12, so AR 4 attacks at rate 28 (45 ms) with KSR and at
// rate 19 without.
TEST(Envelope, KeyScaleRateAddsTheKeyScaleNumber) {
  auto attack_samples = [](int carrier_20h) {
    fm::Chip chip;
    cymbal_probe(chip, carrier_20h, 0x40, 0xF0);
    chip.write(0xA8, 0xFF);
    chip.write(0xB8, 0x18);
    key_cymbal(chip);
    const auto out = run(chip, 20000);
    return double(std::find(out.begin(), out.end(), peak(out)) - out.begin());
  };
  EXPECT_NEAR(attack_samples(0x11), 45 * kSamplesPerMs, 0.03 * 45 * kSamplesPerMs + 3);
  EXPECT_NEAR(attack_samples(0x01), 354 * kSamplesPerMs * 4 / 7,
              0.03 * 354 * kSamplesPerMs * 4 / 7);
}

// The note-select bit picks F-number bit 9 (NTS = 0) or bit 8 (NTS = 1) for the key-scale
// number. F-number 100h, block 6: KSN 12 or 13; DR 4 with KSR decays at rate 28 or 29, the
// latter (4 + 1) / 4 times as fast. The bit is taken when the F-number is written.
TEST(Envelope, NoteSelectPicksTheFnumberBit) {
  auto decay_samples = [](int nts) {
    fm::Chip chip;
    chip.write(0x08, nts << 6);
    cymbal_probe(chip, 0x11, 0xF4, 0xF4);
    chip.write(0xA8, 0x00);
    chip.write(0xB8, 0x19);
    chip.write(0x08, 0);  // too late to matter
    key_cymbal(chip);
    const auto out = run(chip, 40000);
    long last_positive = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] > 0) last_positive = long(i);
    }
    return double(last_positive);
  };
  const double rate28 = 649 * kSamplesPerMs * 384 / 504;
  EXPECT_NEAR(decay_samples(0), rate28, 0.03 * rate28);
  EXPECT_NEAR(decay_samples(1), rate28 * 4 / 5, 0.03 * rate28);
}

// --- Key scale level and total level ----------------------------------------------------

struct LevelCase {
  int ksl_code;  // 40h+ bits 7–6
  int tl;
  int block;
  int fnum;
  double db;  // expected attenuation
};

class Levels : public testing::TestWithParam<LevelCase> {};

TEST_P(Levels, AttenuateAsTabled) {
  const LevelCase c = GetParam();
  fm::Chip chip;
  cymbal_probe(chip, 0x21, 0xF0, 0x00, c.ksl_code << 6 | c.tl);
  chip.write(0xA8, c.fnum & 0xFF);
  chip.write(0xB8, (c.block << 2) | (c.fnum >> 8));
  key_cymbal(chip);
  // The positive peak is the cymbal at phase 100h, attenuated by the tabled amount
  // (0.1875 dB envelope units); a gain of 0 dB would give dac(2 × 4084).
  const int units = int(std::lround(c.db / 0.1875));
  ASSERT_NEAR(units * 0.1875, c.db, 1e-9);
  EXPECT_EQ(peak(run(chip, 4000)), dac(2 * operator_output(256, 0, units))) << c.db << " dB";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Levels,
    testing::Values(LevelCase{3, 0, 7, 0x3FF, 42}, LevelCase{1, 0, 7, 0x3FF, 21},
                    LevelCase{2, 0, 7, 0x3FF, 10.5}, LevelCase{3, 0, 4, 0x200, 18},
                    LevelCase{3, 0, 2, 0x140, 2.25}, LevelCase{1, 0, 5, 0x040, 3},
                    LevelCase{2, 0, 6, 0x2C0, 33 / 4.0}, LevelCase{3, 0, 1, 0x3C0, 6},
                    LevelCase{3, 0, 0, 0x3FF, 0}, LevelCase{3, 0, 3, 0x0C0, 3.75},
                    LevelCase{0, 8, 7, 0x3FF, 6}, LevelCase{0, 63, 7, 0x3FF, 47.25},
                    LevelCase{0, 1, 2, 0x100, 0.75}, LevelCase{3, 20, 5, 0x180, 15 + 21.75}));

TEST(Tremolo, DepthsAndPeriod) {
  for (const auto& [dam, depth_db] : {std::pair{0, 1.125}, {1, 4.875}}) {
    fm::Chip chip;
    cymbal_probe(chip, 0xA1, 0xF0, 0x00);  // AM on
    key_cymbal(chip, dam << 7);
    const auto out = run(chip, 3 * 13440);
    const std::vector<int> cycle(out.begin() + 13440, out.begin() + 2 * 13440);
    const int low = *std::min_element(cycle.begin(), cycle.end());
    EXPECT_NEAR(20 * std::log10(double(peak(cycle)) / low), depth_db, 0.1) << "DAM " << dam;
    // The constant-phase output follows the tremolo alone: it repeats after 13 440 samples
    // and not after half of that.
    EXPECT_TRUE(std::equal(cycle.begin(), cycle.end(), out.begin() + 2 * 13440));
    EXPECT_FALSE(std::equal(cycle.begin(), cycle.begin() + 6720, cycle.begin() + 6720));
  }
}

// --- Pitch ---------------------------------------------------------------------------------

struct PitchCase {
  int fnum;
  int block;
  int mult;  // register value
  double mult_factor;
};

class Pitch : public testing::TestWithParam<PitchCase> {};

// A full-level sine on channel 4's carrier; its modulator never attacks (AR 0).
TEST_P(Pitch, ZeroCrossingsGiveTheFormulaFrequency) {
  const PitchCase c = GetParam();
  fm::Chip chip;
  chip.write(0x20 + 0x0C, 0x20 | c.mult);
  chip.write(0x40 + 0x0C, 0x00);
  chip.write(0x60 + 0x0C, 0xF0);
  chip.write(0x80 + 0x0C, 0x00);
  chip.write(0x40 + 0x09, 0x3F);
  chip.write(0xA4, c.fnum & 0xFF);
  chip.write(0xB4, 0x20 | (c.block << 2) | (c.fnum >> 8));
  const auto out = run(chip, 49716 + 1);  // one second after the key-on sample
  int crossings = 0;
  for (std::size_t i = 2; i < out.size(); ++i) crossings += out[i - 1] < 0 && out[i] >= 0;
  const double f = c.fnum * c.mult_factor * 49715.9 * std::exp2(c.block - 20);
  EXPECT_NEAR(crossings, f, 0.002 * f + 1.5);
}

INSTANTIATE_TEST_SUITE_P(Notes, Pitch,
                         testing::Values(PitchCase{0x241, 4, 1, 1}, PitchCase{0x3FF, 7, 1, 1},
                                         PitchCase{0x16B, 3, 2, 2}, PitchCase{0x200, 0, 1, 1},
                                         PitchCase{0x181, 5, 0, 0.5}, PitchCase{0x2AE, 2, 11, 10},
                                         PitchCase{0x1C8, 1, 13, 12}, PitchCase{0x0F0, 3, 15, 15},
                                         PitchCase{0x001, 0, 1,
                                                   0}));  // F = 1 at block 0 never advances

// --- Waveforms -----------------------------------------------------------------------------

// The tom-tom (slot 14, offset 12h) is a single unmodulated operator; at F-number 200h, block 1,
// MULT 1 its phase index advances by one per sample, so sample k after the key-on sample shows
// phase index k, at double weight.
std::vector<int> tom_cycle(bool wse_first, int ws, bool wse_after) {
  fm::Chip chip;
  chip.write(0x01, wse_first ? 0x20 : 0);
  chip.write(0xE0 + 0x12, ws);
  chip.write(0x01, wse_after ? 0x20 : 0);
  chip.write(0xBD, 0x20);
  chip.write(0x20 + 0x12, 0x21);
  chip.write(0x40 + 0x12, 0x00);
  chip.write(0x60 + 0x12, 0xF0);
  chip.write(0x80 + 0x12, 0x00);
  chip.write(0xA8, 0x00);
  chip.write(0xB8, 0x06);
  chip.write(0xBD, 0x24);
  auto out = run(chip, 1025);
  out.erase(out.begin());
  return out;
}

struct WaveCase {
  bool wse_first;
  int ws;
  bool wse_after;
  int expected_ws;
};

class Waveforms : public testing::TestWithParam<WaveCase> {};

TEST_P(Waveforms, OneCycleHasTheShape) {
  const WaveCase c = GetParam();
  const auto out = tom_cycle(c.wse_first, c.ws, c.wse_after);
  for (int k = 1; k < 1024; ++k) {
    ASSERT_EQ(out[k - 1], dac(2 * operator_output(k, c.expected_ws))) << "phase index " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Select, Waveforms,
    testing::Values(WaveCase{true, 0, true, 0}, WaveCase{true, 1, true, 1},
                    WaveCase{true, 2, true, 2}, WaveCase{true, 3, true, 3},
                    WaveCase{false, 1, false, 0},   // written while select is off: ignored
                    WaveCase{false, 2, true, 0},    // and not applied when it is turned on
                    WaveCase{true, 3, false, 3}));  // turning it off keeps the waveform

TEST(Waveforms, SineCarrierPeaksAfterTheDac) {
  const auto out = tom_cycle(true, 0, true);
  EXPECT_EQ(operator_output(256, 0), 4084);
  EXPECT_EQ(operator_output(768, 0), -4085);
  EXPECT_EQ(dac(4084), 4080);
  EXPECT_EQ(dac(-4085), -4088);
  EXPECT_EQ(peak(out), dac(2 * 4084));
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), dac(2 * -4085));
}

// --- Feedback ------------------------------------------------------------------------------

class Feedback : public testing::TestWithParam<int> {};

// Channel 5's modulator heard alone (additive; its carrier decays to silence at once), phase
// index one step per sample: input = (o[n−1] + o[n−2]) >> (9 − FB).
TEST_P(Feedback, ModulatorFeedsBackItsLastTwoOutputs) {
  const int fb = GetParam();
  fm::Chip chip;
  chip.write(0x20 + 0x0A, 0x21);
  chip.write(0x60 + 0x0A, 0xF0);
  chip.write(0x80 + 0x0A, 0x00);
  chip.write(0x40 + 0x0D, 0x3F);
  chip.write(0x60 + 0x0D, 0xFF);
  chip.write(0x80 + 0x0D, 0xFF);
  chip.write(0xC5, (fb << 1) | 1);
  chip.write(0xA5, 0x00);
  chip.write(0xB5, 0x26);
  const auto out = run(chip, 4096);
  std::vector<int> o = {0, 0};  // the history before the key-on sample
  for (int n = 1; n < 4096; ++n) {
    const int input = fb ? (o[o.size() - 1] + o[o.size() - 2]) >> (9 - fb) : 0;
    o.push_back(operator_output(n + input, 0));
    if (n > 200) {
      ASSERT_EQ(out[n], dac(o.back())) << "FB " << fb << " sample " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, Feedback, testing::Range(0, 8));

// --- Noise ---------------------------------------------------------------------------------

// The snare (slot 16) with the hi-hat's phase held at 0 plays phase 100h when the noise bit is 1
// and phase 0 when it is 0: its output shows the bit the noise generator gives slot 16.
TEST(Noise, SnareFollowsTheLfsrClockedOncePerSlot) {
  fm::Chip chip;
  chip.write(0xBD, 0x20);
  chip.write(0x20 + 0x14, 0x21);
  chip.write(0x40 + 0x14, 0x00);
  chip.write(0x60 + 0x14, 0xF0);
  chip.write(0x80 + 0x14, 0x00);
  chip.write(0xBD, 0x28);
  const auto out = run(chip, 30000);

  std::uint32_t lfsr = 1;  // the reset value
  std::vector<int> bits;
  for (int n = 0; n < 30000; ++n) {
    int bit = 0;
    for (int slot = 0; slot < 18; ++slot) {
      if (slot == 16) bit = lfsr & 1;
      lfsr = (lfsr >> 1) | (((lfsr ^ (lfsr >> 14)) & 1) << 22);  // x^23 + x^14 + 1
    }
    if (n == 0) continue;  // the key-on sample is still silent
    const int seen = out[n] > 4000;
    ASSERT_EQ(seen, bit) << "sample " << n;
    ASSERT_TRUE(out[n] > 4000 || out[n] < 100);
    bits.push_back(seen);
  }
  // Seen once per sample, the stream obeys s[n] = s[n−1] ⊕ s[n−8] ⊕ s[n−9] ⊕ s[n−23].
  for (std::size_t n = 23; n < bits.size(); ++n) {
    ASSERT_EQ(bits[n], bits[n - 1] ^ bits[n - 8] ^ bits[n - 9] ^ bits[n - 23]);
  }
}

// --- Rhythm keying -------------------------------------------------------------------------

struct KeyCase {
  const char* name;
  std::vector<std::pair<int, int>> writes;  // after the drum set-up
  int heard;                                // bit per slot 12..17 expected in the output
};

class RhythmKeys : public testing::TestWithParam<KeyCase> {};

// Each drum slot in turn is made loud, the others nearly silent; the case's writes then say
// which slots must be heard.
TEST_P(RhythmKeys, KeyTheRightOperators) {
  const KeyCase& c = GetParam();
  static constexpr int kOffset[6] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
  for (int loud = 0; loud < 6; ++loud) {
    fm::Chip chip;
    for (int i = 0; i < 6; ++i) {
      chip.write(0x20 + kOffset[i], 0x21);
      chip.write(0x40 + kOffset[i], i == loud ? 0x00 : 0x3F);
      chip.write(0x60 + kOffset[i], 0xF0);
      chip.write(0x80 + kOffset[i], 0x0F);
    }
    for (int ch = 6; ch < 9; ++ch) {
      chip.write(0xA0 + ch, 0x40 + 16 * ch);
      chip.write(0xB0 + ch, 0x10);
    }
    for (const auto& [reg, value] : c.writes) chip.write(reg, value);
    run(chip, 200);  // released drums are silent by now
    const int level = peak(run(chip, 2000));
    const bool heard = c.heard >> loud & 1;
    EXPECT_EQ(level > 1000, heard) << c.name << ": slot " << 12 + loud << " level " << level;
    if (!heard) {
      EXPECT_LT(level, 200) << c.name << ": slot " << 12 + loud;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RhythmKeys,
    testing::Values(
        KeyCase{"BassDrumBit", {{0xBD, 0x30}}, 0b001000},  // the modulator is never heard
        KeyCase{"SnareBit", {{0xBD, 0x28}}, 0b010000}, KeyCase{"TomBit", {{0xBD, 0x24}}, 0b000100},
        KeyCase{"CymbalBit", {{0xBD, 0x22}}, 0b100000},
        KeyCase{"HiHatBit", {{0xBD, 0x21}}, 0b000010},
        KeyCase{"AllDrums", {{0xBD, 0x3F}}, 0b111110},
        KeyCase{"Channel7KeysHiHatAndSnare", {{0xBD, 0x20}, {0xB7, 0x30}}, 0b010010},
        KeyCase{"Channel8KeysTomAndCymbal", {{0xBD, 0x20}, {0xB8, 0x30}}, 0b100100},
        KeyCase{"Channel6KeysBassDrum", {{0xBD, 0x20}, {0xB6, 0x30}}, 0b001000},
        KeyCase{"BitsWithoutRhythmMode", {{0xBD, 0x1F}}, 0},
        KeyCase{"ClearingRhythmReleases", {{0xBD, 0x3F}, {0xBD, 0x1F}}, 0},
        KeyCase{"BassDrumAdditiveIsCarrierOnly", {{0xC6, 0x01}, {0xBD, 0x30}}, 0b001000}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Timers --------------------------------------------------------------------------------

struct TimerCase {
  int timer;  // 1 or 2
  int preset;
  bool masked;
};

class Timers : public testing::TestWithParam<TimerCase> {};

TEST_P(Timers, FlagAfterTheTabledCount) {
  const TimerCase c = GetParam();
  fm::Chip chip;
  const int samples_per_count = c.timer == 1 ? 4 : 16;
  const int flag = c.timer == 1 ? 0x40 : 0x20;
  chip.write(c.timer == 1 ? 0x02 : 0x03, c.preset);
  chip.write(0x04, (c.masked ? (c.timer == 1 ? 0x40 : 0x20) : 0) | (c.timer == 1 ? 1 : 2));
  const int due = (256 - c.preset) * samples_per_count;
  run(chip, due - 1);
  EXPECT_EQ(chip.status(), 0);
  run(chip, 1);
  EXPECT_EQ(chip.status(), c.masked ? 0 : 0x80 | flag);
  run(chip, 3 * due);  // overflows again; the flag stays until reset
  EXPECT_EQ(chip.status(), c.masked ? 0 : 0x80 | flag);
  chip.write(0x04, 0x80);
  EXPECT_EQ(chip.status(), 0);
  run(chip, due);  // still running, reloaded with the preset
  EXPECT_EQ(chip.status(), c.masked ? 0 : 0x80 | flag);
}

INSTANTIATE_TEST_SUITE_P(Presets, Timers,
                         testing::Values(TimerCase{1, 0xFF, false}, TimerCase{1, 0x00, false},
                                         TimerCase{1, 0xC3, false}, TimerCase{2, 0xFF, false},
                                         TimerCase{2, 0x10, false}, TimerCase{1, 0x80, true},
                                         TimerCase{2, 0x80, true}));

TEST(Timers, PresenceTestSequence) {
  fm::Chip chip;
  chip.write(0x04, 0x60);
  chip.write(0x04, 0x80);
  EXPECT_EQ(chip.status() & 0xE0, 0);
  chip.write(0x02, 0xFF);
  chip.write(0x04, 0x21);
  run(chip, 5);  // 100 µs
  EXPECT_EQ(chip.status() & 0xE0, 0xC0);
  chip.write(0x04, 0x60);
  chip.write(0x04, 0x80);
  EXPECT_EQ(chip.status() & 0xE0, 0);
}

TEST(Timers, ResetWriteKeepsMaskAndStartBits) {
  fm::Chip chip;
  chip.write(0x02, 0xFE);
  chip.write(0x04, 0x01);
  chip.write(0x04, 0x80 | 0x40);  // only clears flags: timer 1 stays unmasked and running
  run(chip, 8);
  EXPECT_EQ(chip.status(), 0xC0);
}

}  // namespace
