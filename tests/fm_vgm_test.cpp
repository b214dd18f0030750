// Reading VGM register logs: timing of writes at every clock, length and its limit, skipped
// commands, refusals; rendering a block at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fm/vgm.h"
#include "tests/fm_test_support.h"

namespace {

using fm_test::Bytes;

using fm_test::VgmFile;

// Builds VGM files in memory with VgmFile, reads them with fm::read_vgm and checks the log or the
// error that comes back. Waits count ticks of 1/44100 s, while the log counts native samples at
// clock / 72 a second, so most expected numbers are floor(ticks × clock / 3 175 200). A log's
// length is its end sample plus a tail of half a second. The rendering tests feed such logs to
// fm::render and fm::Renderer and check where sound starts and that block size does not matter.
TEST(Vgm, WritesLandBeforeTheNativeSampleOfTheirTime) {
  VgmFile f;
  // Waits add up: the writes fall at t = 0, 1, 44 and 44 100, and the last wait moves only the
  // end.
  f.write(0x20, 1).wait(1).write(0x21, 2).wait(43).write(0x22, 3).wait(44100 - 44);
  f.write(0x23, 4).wait(735);
  const auto read = fm::read_vgm(f.bytes());
  ASSERT_TRUE(read.log) << read.error;
  const auto& w = read.log->writes;
  ASSERT_EQ(w.size(), 4u);
  // floor(t × 3 579 545 / (72 × 44 100)) for t = 0, 1, 44, 44 100
  EXPECT_EQ(w[0].sample, 0u);
  EXPECT_EQ(w[1].sample, 1u);
  // 44 ticks are 49.6 native samples; rounding to nearest would give 50.
  EXPECT_EQ(w[2].sample, 49u);
  EXPECT_EQ(w[3].sample, 49715u);
  EXPECT_EQ(w[3].reg, 0x23);
  EXPECT_EQ(w[3].value, 4);
  EXPECT_EQ(read.log->end_sample, 50544u);  // t = 44 835
  // The tail is clock / 144 rounded down: 3579545 / 144 = 24857.9.
  EXPECT_EQ(read.log->length_samples(), 50544u + 24857u);
}

TEST(Vgm, ClockComesFromTheHeader) {
  VgmFile f;
  f.clock_hz = 49716 * 72;  // the clock of our own logs: exactly 49 716 samples a second
  f.write(0xB0, 0x20).wait(44100).write(0xB0, 0);
  const auto read = fm::read_vgm(f.bytes());
  ASSERT_TRUE(read.log) << read.error;
  EXPECT_EQ(read.log->writes[1].sample, 49716u);
  // One second of waits, then half a second of tail: 49 716 / 2.
  EXPECT_EQ(read.log->length_samples(), 49716u + 24858u);

  VgmFile old;  // before 1.51 there is no YM3812 clock field
  old.version = 0x150;
  // VgmFile stores this at 50h whatever the version, so a reader that took the field regardless
  // would return it instead of the default.
  old.clock_hz = 1000000;
  old.write(0xB0, 0x20).wait(44100);
  const auto read_old = fm::read_vgm(old.bytes());
  ASSERT_TRUE(read_old.log) << read_old.error;
  EXPECT_EQ(read_old.log->clock_hz, fm::kDefaultClockHz);
}

// floor(t × clock / 3 175 200) computed in 128 bits.
std::uint64_t exact_sample(std::uint64_t t, std::uint32_t clock) {
  // 3 175 200 is 72 × 44 100. The product can reach about 2^82 with the values below, far beyond
  // 64 bits.
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(t) * clock / 3175200);
}

TEST(Vgm, NativeSampleIsExactForEveryClock) {
  // At t = 3 175 200 the result is the clock itself, with no remainder; its neighbours catch an
  // error of one on either side. With clock 1 they give 0, 1 and 1. The list must stay ascending
  // for the check against `previous`.
  const std::uint64_t times[] = {0,          1,          44100 * 60,      3175199,
                                 3175200,    3175201,    635040000,       (1ull << 34) + 12345,
                                 1ull << 40, 1ull << 45, (1ull << 52) - 1};
  const std::uint32_t clocks[] = {1, 49716 * 72, 3579545, 7159090, 0x3FFFFFFF};
  for (const std::uint32_t clock : clocks) {
    std::uint64_t previous = 0;
    for (const std::uint64_t t : times) {
      const std::uint64_t sample = fm::native_sample(t, clock);
      EXPECT_EQ(sample, exact_sample(t, clock)) << "t " << t << ", clock " << clock;
      // Time must never run backwards, or writes would change order.
      EXPECT_GE(sample, previous);
      previous = sample;
    }
  }
}

TEST(Vgm, BigClockKeepsEveryWriteInsideTheLength) {
  // The largest clock the header holds, 14.9 MHz of native samples.
  VgmFile f;
  // One tick is about 338 native samples here, so small rounding errors would show.
  f.clock_hz = 0x3FFFFFFF;
  // Write i falls at t = i × 6553; the one after the loop falls at 40 × 6553, the end of the log.
  for (int i = 0; i < 40; ++i) f.write(0x20 + i % 8, i).wait(6553);
  f.write(0xB0, 0);
  const auto read = fm::read_vgm(f.bytes());
  ASSERT_TRUE(read.log) << read.error;
  const fm::VgmLog& log = *read.log;
  EXPECT_EQ(log.end_sample, exact_sample(40 * 6553ull, 0x3FFFFFFF));
  ASSERT_EQ(log.writes.size(), 41u);
  for (std::size_t i = 0; i < log.writes.size(); ++i) {
    EXPECT_EQ(log.writes[i].sample, exact_sample(i * 6553, 0x3FFFFFFF));
    // Equality is allowed because no wait follows the last write, so it sits on end_sample itself.
    EXPECT_LE(log.writes[i].sample, log.end_sample);
  }
  EXPECT_LT(log.end_sample, log.length_samples());
}

// A log of one write and waits of `ticks` in all.
Bytes log_of(std::uint64_t ticks, std::uint32_t clock_hz = 3579545) {
  VgmFile f;
  f.clock_hz = clock_hz;
  // The write is needed: a log without YM3812 commands is refused for that reason, whatever its
  // length.
  f.write(0x20, 1).wait_long(ticks);
  return f.bytes();
}

TEST(Vgm, LengthLimitIsTheLastSampleReadAndRefusedAtOnceBeyond) {
  // The most ticks whose length (with the half-second tail) stays within the limit.
  const std::uint64_t tail = 3579545 / 144;
  // Inverts the tick-to-sample formula. Division rounds down, so the estimate already fits, and
  // the loop then steps to the last tick that does.
  std::uint64_t ticks = (fm::kMaxLengthSamples - tail) * 3175200 / 3579545;
  while (fm::native_sample(ticks + 1, 3579545) + tail <= fm::kMaxLengthSamples) ++ticks;
  const auto at_limit = fm::read_vgm(log_of(ticks));
  ASSERT_TRUE(at_limit.log) << at_limit.error;
  // Exact equality needs a tick that lands on this sample. A tick advances about 1.127 samples, so
  // some sample numbers are passed over; another clock or limit could leave the longest log one
  // sample short.
  EXPECT_EQ(at_limit.log->length_samples(), fm::kMaxLengthSamples);

  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t max_samples;
  };
  // The caller's limit of 40 000 is passed by one second of waits, 49 715 samples, even before the
  // tail. The last case asks for the largest possible limit and is still refused, so a caller can
  // lower the reader's limit but not raise it.
  const Case cases[] = {
      {"one tick more", log_of(ticks + 1), fm::kMaxLengthSamples},
      // waits adding up to 2.2e10 samples: refused at the wait that passes the limit
      {"waits of days", log_of(44100ull * 86400 * 5), fm::kMaxLengthSamples},
      {"the largest clock", log_of(65535ull * 300000, 0x3FFFFFFF), fm::kMaxLengthSamples},
      {"a limit of the caller's", log_of(44100), 40000},
      {"a limit past the reader's", log_of(ticks + 1), ~std::uint64_t{0}},
  };
  for (const Case& c : cases) {
    const auto read = fm::read_vgm(c.bytes, c.max_samples);
    EXPECT_FALSE(read.log) << c.name;
    EXPECT_NE(read.error.find("longer than the limit"), std::string::npos) << c.name << read.error;
  }
}

TEST(Vgm, BlocksOfAnySizeGiveTheWholeRender) {
  VgmFile f;
  f.write(0x23, 0x21).write(0x43, 0x00).write(0x63, 0xF0).write(0x83, 0x00).write(0xC0, 0x01);
  f.write(0xA0, 0x41).wait(441).write(0xB0, 0x32).wait(7).write(0xA0, 0x80).wait(1000);
  f.write(0xB0, 0x12).wait(300).write(0xB0, 0x31).wait(2);
  const auto read = fm::read_vgm(f.bytes());
  ASSERT_TRUE(read.log) << read.error;
  const std::vector<std::int16_t> whole = fm::render(*read.log);
  // 497 puts the key-on at t = 441 exactly on a block boundary. The last size is larger than the
  // whole render, so one short call returns everything.
  for (const std::size_t block :
       {std::size_t{1}, std::size_t{7}, std::size_t{497}, std::size_t{4096}, whole.size() + 10}) {
    fm::Renderer renderer(*read.log);
    std::vector<std::int16_t> got;
    std::vector<std::int16_t> buffer(block);
    for (;;) {
      const std::size_t n = renderer.render(buffer);
      got.insert(got.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(n));
      // A short count marks the end. When the length is a multiple of the block, as it is for
      // block 1, that takes one more call, which returns 0.
      if (n < block) break;
    }
    EXPECT_EQ(renderer.rendered(), whole.size()) << block;
    // Rendering past the end keeps returning nothing.
    EXPECT_EQ(renderer.render(buffer), 0u) << block;
    EXPECT_EQ(got, whole) << "blocks of " << block;
  }
}

TEST(Vgm, OtherCommandsAreSkippedWithTheirWaits) {
  VgmFile f;
  // A command skipped with the wrong length would make its operands read as commands. The data
  // block's first byte, 01h, is itself an unknown command, so a wrong block size would be refused.
  f.raw({0x50, 0x9F})                                   // SN76489
      .raw({0x52, 0x28, 0x00})                          // YM2612
      .raw({0x67, 0x66, 0x00, 0x03, 0, 0, 0, 1, 2, 3})  // data block of 3 bytes
      .raw({0x90, 0, 0, 0, 0})                          // stream set-up
      .raw({0xE0, 0, 0, 0, 0})                          // PCM seek
      .raw({0xAA, 0x20, 0x01})                          // a second YM3812
      .raw({0x7F})                                      // wait 16
      .raw({0x81})                                      // YM2612 sample, wait 1
      .raw({0x62})                                      // wait 735
      .write(0x40, 0x3F);
  const auto read = fm::read_vgm(f.bytes());
  ASSERT_TRUE(read.log) << read.error;
  // The AAh write to the second chip must not be mixed into the log.
  ASSERT_EQ(read.log->writes.size(), 1u);
  EXPECT_EQ(read.log->writes[0].reg, 0x40);
  // 752 ticks give 847. The product is unsigned 32-bit and just fits; it would wrap from 1200
  // ticks on.
  EXPECT_EQ(read.log->writes[0].sample, (16u + 1 + 735) * 3579545 / 3175200);
}

struct Refusal {
  const char* name;
  Bytes bytes;
  std::string reason;
};

class Refusals : public testing::TestWithParam<Refusal> {};

TEST_P(Refusals, SayWhy) {
  const auto read = fm::read_vgm(GetParam().bytes);
  EXPECT_FALSE(read.log);
  EXPECT_NE(read.error.find(GetParam().reason), std::string::npos) << read.error;
}

// Text is longer than a header and fails on its first bytes, while ShortHeader starts correctly
// but stops after six. "runs past the end" belongs to a single command cut short, "run past the
// end" to complete commands with no end command; neither text contains the other. The data block
// claims 255 bytes with only the 66h left.
INSTANTIATE_TEST_SUITE_P(
    Files, Refusals,
    testing::Values(Refusal{"Text", Bytes(200, 'x'), "not a VGM file"},
                    Refusal{"ShortHeader", Bytes{0x56, 0x67, 0x6D, 0x20, 0, 0}, "not a VGM file"},
                    Refusal{"NoChipCommands", VgmFile{}.wait(100).raw({0x50, 0x00}).bytes(),
                            "no YM3812 commands"},
                    Refusal{"WriteCutShort",
                            [] {
                              VgmFile f;
                              f.write(0x20, 1).raw({0x5A, 0x21});
                              // With the end command present, its 66h would be taken as the
                              // missing value byte.
                              f.end = false;
                              return f.bytes();
                            }(),
                            "runs past the end"},
                    Refusal{"NoEndCommand",
                            [] {
                              VgmFile f;
                              f.write(0x20, 1).wait(10);
                              f.end = false;
                              return f.bytes();
                            }(),
                            "run past the end"},
                    Refusal{"DataBlockPastTheEnd",
                            VgmFile{}.write(0x20, 1).raw({0x67, 0x66, 0, 0xFF, 0, 0, 0}).bytes(),
                            "runs past the end"},
                    Refusal{"UnknownCommand", VgmFile{}.write(0x20, 1).raw({0x01}).bytes(),
                            "unknown command"},
                    Refusal{"EndOffsetCutsTheData",
                            [] {
                              Bytes b = VgmFile{}.write(0x20, 1).wait(10).bytes();
                              // The offset counts from its own position, 04h: 4 + 7Fh = 83h, just
                              // after the three-byte write at 80h. The wait and the end command
                              // are still in the buffer but lie outside the file as declared. The
                              // value fits one byte and the upper three are already zero.
                              b[4] = 0x80 - 4 + 3;  // end of file right after the write
                              return b;
                            }(),
                            "run past the end"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Vgm, RenderAppliesWritesAtTheirSample) {
  VgmFile f;
  // Channel 0 carrier at full level, keyed on at t = 441 (sample 497).
  f.write(0x23, 0x21).write(0x43, 0x00).write(0x63, 0xF0).write(0x83, 0x00).write(0xC0, 0x01);
  // 441 ticks are 497.16 native samples, so the key-on lands on sample 497.
  f.write(0xA0, 0x41).wait(441).write(0xB0, 0x32).wait(4410);
  const auto read = fm::read_vgm(f.bytes());
  ASSERT_TRUE(read.log) << read.error;
  const std::vector<std::int16_t> out = fm::render(*read.log);
  ASSERT_EQ(out.size(), read.log->length_samples());
  // The search is bounded by the size, so a silent render fails the comparison below instead of
  // reading past the end.
  std::size_t first = 0;
  while (first < out.size() && out[first] == 0) ++first;
  EXPECT_EQ(first, 497u + 1);  // the key-on sample itself still has the old, silent level
}

}  // namespace
