// The skipping of channels that cannot be heard: the chip renders every program with it on
// exactly as with it off, sample for sample, and ends in the same state (phases, envelopes,
// feedback history, LFOs, noise, timers). Programs: the reference set, the title song's register
// log, and small ones that go quiet and wake up in each way a channel can.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fm/chip.h"
#include "fm/vgm.h"
#include "song_tools/song_log.h"

namespace {

struct Outcome {
  std::uint64_t first_difference = UINT64_MAX;  // sample, or the end of the block whose state
  bool state_differs = false;                   // differs
  std::uint64_t quiet_blocks = 0;               // blocks that began with a channel quiet
  std::uint64_t blocks = 0;
};

// Renders `log` on two chips, skipping on and off, in blocks of `block` samples (writes split
// them further), comparing every sample and the whole state after each block.
Outcome compare(const fm::VgmLog& log, std::size_t block = 61) {
  fm::Renderer on(log);
  fm::Renderer off(log);
  off.chip().set_skip_silent(false);
  std::vector<std::int16_t> a(block);
  std::vector<std::int16_t> b(block);
  Outcome out;
  for (;;) {
    out.quiet_blocks += on.chip().quiet_channels() != 0;
    ++out.blocks;
    const std::uint64_t at = on.rendered();
    const std::size_t n = on.render(a);
    EXPECT_EQ(off.render(b), n);
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) {
        out.first_difference = at + i;
        return out;
      }
    }
    off.chip().set_skip_silent(true);
    const bool same = on.chip() == off.chip();
    off.chip().set_skip_silent(false);
    if (!same) {
      out.first_difference = at + n;
      out.state_differs = true;
      return out;
    }
    if (n < block) return out;
  }
}

void expect_same(const fm::VgmLog& log, const std::string& what, std::size_t block = 61) {
  const Outcome o = compare(log, block);
  EXPECT_EQ(o.first_difference, UINT64_MAX)
      << what << ": " << (o.state_differs ? "the state differs after sample " : "sample ")
      << o.first_difference;
  // Each program must give the skipping something to do.
  EXPECT_GT(o.quiet_blocks, 0u) << what;
}

// A register program: writes at native samples.
struct Program {
  fm::VgmLog log;
  std::uint32_t now = 0;
  Program& w(int reg, int value) {
    log.writes.push_back({now, std::uint8_t(reg), std::uint8_t(value)});
    return *this;
  }
  Program& wait(std::uint32_t samples) {
    now += samples;
    return *this;
  }
  // Channel `ch`: 20h, 40h, 60h, 80h, E0h of modulator and carrier, then C0h.
  Program& patch(int ch, std::array<int, 5> mod, std::array<int, 5> car, int c0) {
    const int m = 8 * (ch / 3) + ch % 3;
    for (int i = 0; i < 5; ++i) {
      const int base = i == 4 ? 0xE0 : 0x20 * (i + 1);
      w(base + m, mod[i]).w(base + m + 3, car[i]);
    }
    return w(0xC0 + ch, c0);
  }
  Program& key(int ch, int fnum, int block, bool on) {
    return w(0xA0 + ch, fnum & 0xFF).w(0xB0 + ch, (on ? 0x20 : 0) | block << 2 | fnum >> 8);
  }
  fm::VgmLog done() {
    log.end_sample = now;
    return log;
  }
};

constexpr std::array<int, 5> kLoud = {0x21, 0x00, 0xF4, 0x2A, 0x00};  // quick release
constexpr std::array<int, 5> kSilentMod = {0x21, 0x3F, 0xF4, 0x2A, 0x00};

TEST(SkipSilent, KeyOnAfterLongSilenceAndReleaseTailThatEnds) {
  Program p;
  p.w(0x01, 0x20);
  for (int ch = 0; ch < 9; ++ch) p.patch(ch, kLoud, kLoud, 0x0E);
  for (int round = 0; round < 3; ++round) {
    for (int ch = 0; ch < 9; ++ch) p.key(ch, 0x150 + 40 * ch, 3 + ch % 4, true).wait(500 + ch);
    p.wait(3000);
    for (int ch = 0; ch < 9; ++ch) p.key(ch, 0x150 + 40 * ch, 3 + ch % 4, false).wait(7);
    p.wait(60000 + 1000 * round);  // the tails end, the channels go quiet
  }
  expect_same(p.done(), "notes");
}

TEST(SkipSilent, FeedbackModulatorWithCarrierOff) {
  // Full feedback, the modulator silent under TL 63 after being loud: its history starts far
  // from 0/−1; pitches where the phase index rests on the points where −1 matters (F-number 1 at
  // block 0 does not move, 200h at block 7 steps half a cycle, slow ones stay on an index).
  const std::array<std::array<int, 2>, 5> pitches = {
      {{1, 0}, {0x200, 7}, {0x001, 1}, {0x003, 2}, {0x155, 4}}};
  for (const auto& [fnum, block] : pitches) {
    Program p;
    p.patch(3, {0x21, 0x00, 0xF0, 0x0F, 0x00}, kLoud, 0x0E);
    p.key(3, 0x2A1, 5, true).wait(300);  // a loud modulator fills the history
    p.key(3, fnum, block, false).wait(2000);
    p.w(0x40 + 8, 0x3F).wait(5000);  // the modulator silent, the carrier long released
    p.w(0xA3, fnum & 0xFF).wait(777);
    p.key(3, fnum, block, true).wait(3000);  // heard again
    p.key(3, fnum, block, false).wait(20000);
    expect_same(p.done(), "feedback, F-number " + std::to_string(fnum));
  }
}

TEST(SkipSilent, ModulatorAttackingUnderGatedCarrier) {
  // The carrier decays to silence at once while the key is held; the modulator attacks slowly
  // from silence, changing its feedback history.
  for (int ar : {1, 2, 3, 4, 5}) {
    Program p;
    p.patch(6, {0x21, 0x00, ar << 4, 0x00, 0x00}, {0x01, 0x00, 0xFF, 0xFF, 0x00}, 0x0E);
    p.key(6, 0x2B0, 5, true).wait(90000);
    p.key(6, 0x2B0, 5, false).wait(5000);
    expect_same(p.done(), "modulator attack rate " + std::to_string(ar));
  }
}

TEST(SkipSilent, FeedbackModulatorStoppedWhereMinusOneMatters) {
  // Phases that stop (F-number 1 at block 0 does not advance) on index 0 (a channel never keyed)
  // and on index 512 (eight steps of 8000h after a key-on): the quiet modulator's history
  // settles or goes round a cycle, with its full feedback.
  for (int steps : {0, 8, 16, 24}) {
    Program p;
    p.patch(0, {0x21, 0x3F, 0xF0, 0x0F, 0x00}, {0x01, 0x00, 0xF0, 0x0F, 0x00}, 0x0E);
    p.patch(4, {0x21, 0x20, 0xF0, 0x0F, 0x00}, {0x01, 0x00, 0xF0, 0x0F, 0x00}, 0x0E);
    if (steps > 0) {
      p.key(4, 0x200, 7, true).wait(std::uint32_t(steps));  // the phase at steps × 8000h
    }
    p.key(4, 1, 0, false).key(0, 1, 0, false).wait(20000 + 7 * steps);
    p.key(4, 0x200, 7, true).key(0, 0x200, 7, true).wait(300);  // heard again, from the history
    expect_same(p.done(), "stopped phase after " + std::to_string(steps) + " steps");
  }
}

TEST(SkipSilent, AdditiveConnectionWithOneOperatorHeard) {
  Program p;
  p.w(0x01, 0x20);
  // Channel 1: the modulator sustains (EGT) while the carrier is released quickly; channel 2 the
  // other way round; channel 4 both silent under TL 63 with the modulator still in its level.
  p.patch(1, {0x21, 0x3F, 0xF0, 0x00, 0x00}, {0x01, 0x00, 0xF8, 0x0F, 0x01}, 0x01);
  p.patch(2, {0x01, 0x00, 0xF8, 0x0F, 0x02}, {0x21, 0x3F, 0xF0, 0x00, 0x00}, 0x0B);
  p.patch(4, {0x21, 0x3F, 0xF0, 0x00, 0x00}, {0x21, 0x3F, 0xF0, 0x00, 0x00}, 0x0F);
  // Channel 5: the modulator held at level 144 under TL 63 puts −1 into the mix on half its
  // cycle (not gated) while the carrier is released.
  p.patch(5, {0x21, 0x3F, 0xF8, 0x90, 0x00}, {0x01, 0x00, 0xF8, 0x0F, 0x00}, 0x01);
  for (int ch : {1, 2, 4, 5}) p.key(ch, 0x1C0, 4, true);
  p.wait(40000);
  p.w(0x40 + 1, 0x00).w(0x40 + 0x0C, 0x10).wait(5000);  // heard again through TL
  for (int ch : {1, 2, 4, 5}) p.key(ch, 0x1C0, 4, false);
  p.wait(40000);
  expect_same(p.done(), "additive");
}

TEST(SkipSilent, RhythmDrumsStruckOneAtATime) {
  Program p;
  p.w(0x01, 0x20);
  p.patch(6, kLoud, kLoud, 0x0C);
  p.patch(7, {0x01, 0x00, 0xF8, 0x48, 0x03}, {0x01, 0x00, 0xF8, 0x48, 0x00}, 0x00);
  p.patch(8, {0x01, 0x00, 0xF8, 0x48, 0x01}, {0x01, 0x00, 0xF8, 0x48, 0x02}, 0x00);
  p.key(6, 0x150, 2, false).key(7, 0x1F0, 3, false).key(8, 0x210, 4, false);
  p.w(0xBD, 0x20).wait(100);
  for (int bit : {0x10, 0x08, 0x04, 0x02, 0x01, 0x1F, 0x03, 0x0C}) {
    p.w(0xBD, 0x20 | bit).wait(2000 + bit);
    p.w(0xBD, 0x20).wait(30000);
  }
  p.w(0xA8, 0x77).w(0xA7, 0x13).wait(30000);  // pitches of quiet drums
  p.w(0xBD, 0x00).wait(10);                   // melodic again
  p.patch(7, kSilentMod, kLoud, 0x0E).patch(8, kSilentMod, kLoud, 0x0E);
  p.key(7, 0x1F0, 3, true).key(8, 0x210, 4, true).wait(20000);
  expect_same(p.done(), "drums");
}

TEST(SkipSilent, DrumsFeedbackHistoryTakenIntoMelodicChannels) {
  // Quiet drums, then at once channels 7 and 8 melodic with loud, instant modulators at full
  // feedback: their first samples read the hi-hat's and the tom-tom's last outputs.
  constexpr std::array<int, 5> kDrum = {0x01, 0x00, 0xF8, 0x4F, 0x00};
  constexpr std::array<int, 5> kInstant = {0x21, 0x00, 0xF0, 0x0F, 0x00};
  for (int trial = 0; trial < 12; ++trial) {
    Program p;
    p.patch(7, kDrum, kDrum, 0x00).patch(8, kDrum, kDrum, 0x00);
    p.key(7, 0x2F0 - 9 * trial, 5, false).key(8, 0x1A0 + 31 * trial, 6, false);
    p.w(0xBD, 0x2F).wait(300).w(0xBD, 0x20).wait(20000 + 37 * trial);
    p.patch(7, kInstant, kInstant, 0x0E).patch(8, kInstant, kInstant, 0x0E).w(0xBD, 0x00);
    p.key(7, 0x2F0, 5, true).key(8, 0x1A0, 6, true).wait(50);
    expect_same(p.done(), "drums into melodic, trial " + std::to_string(trial));
  }
}

TEST(SkipSilent, CsmPulsesWakeEveryChannel) {
  Program p;
  for (int ch = 0; ch < 9; ++ch) {
    p.patch(ch, kSilentMod, {0x01, 0x00, 0xFF, 0x0F, 0x00}, 0x00)
        .key(ch, 0x100 + 50 * ch, 4, false);
  }
  p.wait(20000);
  p.w(0x02, 0x40).w(0x08, 0x80).w(0x04, 0x01).wait(60000);  // a pulse every 768 samples
  p.w(0x08, 0x00).wait(30000);
  expect_same(p.done(), "CSM");
}

TEST(SkipSilent, WritesToQuietChannelsKeepTheirState) {
  Program p;
  p.w(0x01, 0x20).w(0xBD, 0xC0);  // deep tremolo and vibrato
  // Vibrato and tremolo on silent operators; the modulator of channel 0 sits just at the
  // silent threshold so the tremolo takes it in and out of silence.
  p.patch(0, {0xE1, 0x3F, 0xF0, 0x00, 0x00}, {0xC1, 0x00, 0xF4, 0x2F, 0x00}, 0x0E);
  p.patch(5, {0x61, 0x3F, 0xF0, 0x00, 0x01}, {0x41, 0x00, 0xF4, 0x2F, 0x00}, 0x06);
  p.key(0, 0x3FF, 7, true).key(5, 0x2E0, 6, true).wait(1000);
  p.key(0, 0x3FF, 7, false).key(5, 0x2E0, 6, false).wait(30000);
  for (int i = 0; i < 40; ++i) {
    p.w(0xA0, 17 * i).w(0xB0, i & 0x1F).w(0x40, 0x30 + i % 16).w(0xA5, 3 * i);
    p.w(0x23, 0xC1 + i % 15).w(0xE3, i % 4).w(0xC0, i % 16).w(0x60 + 8, 0xF0 | i % 16);
    p.wait(997 + 13 * i);
  }
  p.key(0, 0x123, 4, true).wait(5000);
  expect_same(p.done(), "writes");
}

// Random programs, mostly long waits so channels go quiet between the writes.
TEST(SkipSilent, RandomPrograms) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    Program p;
    p.w(0x01, 0x20);
    for (int i = 0; i < 600; ++i) {
      const int kind = pick(100);
      int reg = 0;
      if (kind < 50) {
        reg = std::array{0x20, 0x40, 0x60, 0x80, 0xE0}[pick(5)] + pick(22);
      } else if (kind < 80) {
        reg = (pick(2) ? 0xA0 : 0xB0) + pick(9);
      } else if (kind < 88) {
        reg = 0xC0 + pick(9);
      } else if (kind < 95) {
        reg = 0xBD;
      } else {
        reg = std::array{0x02, 0x04, 0x08}[pick(3)];
      }
      p.w(reg, reg == 0x04 ? pick(256) & 0xE3 : pick(256));
      p.wait(pick(3) == 0 ? pick(20000) : pick(200));
    }
    expect_same(p.done(), "seed " + std::to_string(seed), 1 + seed * 97);
  }
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class SkipReference : public testing::TestWithParam<const char*> {};

TEST_P(SkipReference, SameWithSkippingOff) {
  const std::string path = std::string(WALKDEMO_SOURCE_DIR) + "/tests/fixtures/fm/" + GetParam();
  const fm::VgmReadResult read = fm::read_vgm(read_file(path + ".vgm"));
  ASSERT_TRUE(read.log) << path << ": " << read.error;
  const Outcome o = compare(*read.log, 4096);
  EXPECT_EQ(o.first_difference, UINT64_MAX)
      << (o.state_differs ? "the state differs after sample " : "sample ") << o.first_difference;
}

INSTANTIATE_TEST_SUITE_P(Programs, SkipReference,
                         testing::Values("env", "feedback", "waves", "ksl", "lfo", "chord9",
                                         "drums_bd_tom", "drums_all", "random"),
                         [](const auto& info) { return std::string(info.param); });

// The driver's register writes while the player plays the title song once.
TEST(SkipSilent, TitleSongRegisterLog) {
  const auto log = song_log::register_log(WALKDEMO_DATA_DIR, "TITLE.ROL", "STANDARD.BNK");
  ASSERT_TRUE(log) << "the title song or its bank cannot be used";
  expect_same(*log, "title song", 4096);
}

}  // namespace
