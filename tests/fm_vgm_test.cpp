// Reading VGM register logs: timing of writes, length, skipped commands, refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fm/vgm.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A VGM 1.51 file: 80h-byte header, YM3812 clock at 50h, then the commands.
struct VgmFile {
  std::uint32_t version = 0x151;
  std::uint32_t clock_hz = 3579545;
  Bytes commands;
  bool end = true;

  VgmFile& write(int reg, int value) { return raw({0x5A, std::uint8_t(reg), std::uint8_t(value)}); }
  VgmFile& wait(int n) { return raw({0x61, std::uint8_t(n & 0xFF), std::uint8_t(n >> 8)}); }
  VgmFile& raw(const Bytes& b) {
    commands.insert(commands.end(), b.begin(), b.end());
    return *this;
  }
  Bytes bytes() const {
    Bytes b(0x80, 0);
    auto put = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
    };
    b[0] = 0x56, b[1] = 0x67, b[2] = 0x6D, b[3] = 0x20;
    put(0x08, version);
    put(0x34, 0x80 - 0x34);
    put(0x50, clock_hz);
    b.insert(b.end(), commands.begin(), commands.end());
    if (end) b.push_back(0x66);
    put(0x04, std::uint32_t(b.size() - 4));
    return b;
  }
};

TEST(Vgm, WritesLandBeforeTheNativeSampleOfTheirTime) {
  VgmFile f;
  f.write(0x20, 1).wait(1).write(0x21, 2).wait(43).write(0x22, 3).wait(44100 - 44);
  f.write(0x23, 4).wait(735);
  const auto read = fm::read_vgm(f.bytes());
  ASSERT_TRUE(read.log) << read.error;
  const auto& w = read.log->writes;
  ASSERT_EQ(w.size(), 4u);
  // floor(t × 3 579 545 / (72 × 44 100)) for t = 0, 1, 44, 44 100
  EXPECT_EQ(w[0].sample, 0u);
  EXPECT_EQ(w[1].sample, 1u);
  EXPECT_EQ(w[2].sample, 49u);
  EXPECT_EQ(w[3].sample, 49715u);
  EXPECT_EQ(w[3].reg, 0x23);
  EXPECT_EQ(w[3].value, 4);
  EXPECT_EQ(read.log->end_sample, 50544u);  // t = 44 835
  EXPECT_EQ(read.log->length_samples(), 50544u + 24857u);
}

TEST(Vgm, ClockComesFromTheHeader) {
  VgmFile f;
  f.clock_hz = 49716 * 72;  // the clock of our own logs: exactly 49 716 samples a second
  f.write(0xB0, 0x20).wait(44100).write(0xB0, 0);
  const auto read = fm::read_vgm(f.bytes());
  ASSERT_TRUE(read.log) << read.error;
  EXPECT_EQ(read.log->writes[1].sample, 49716u);
  EXPECT_EQ(read.log->length_samples(), 49716u + 24858u);

  VgmFile old;  // before 1.51 there is no YM3812 clock field
  old.version = 0x150;
  old.clock_hz = 1000000;
  old.write(0xB0, 0x20).wait(44100);
  const auto read_old = fm::read_vgm(old.bytes());
  ASSERT_TRUE(read_old.log) << read_old.error;
  EXPECT_EQ(read_old.log->clock_hz, fm::kDefaultClockHz);
}

TEST(Vgm, OtherCommandsAreSkippedWithTheirWaits) {
  VgmFile f;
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
  ASSERT_EQ(read.log->writes.size(), 1u);
  EXPECT_EQ(read.log->writes[0].reg, 0x40);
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
                              b[4] = 0x80 - 4 + 3;  // end of file right after the write
                              return b;
                            }(),
                            "run past the end"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Vgm, RenderAppliesWritesAtTheirSample) {
  VgmFile f;
  // Channel 0 carrier at full level, keyed on at t = 441 (sample 497).
  f.write(0x23, 0x21).write(0x43, 0x00).write(0x63, 0xF0).write(0x83, 0x00).write(0xC0, 0x01);
  f.write(0xA0, 0x41).wait(441).write(0xB0, 0x32).wait(4410);
  const auto read = fm::read_vgm(f.bytes());
  ASSERT_TRUE(read.log) << read.error;
  const std::vector<std::int16_t> out = fm::render(*read.log);
  ASSERT_EQ(out.size(), read.log->length_samples());
  std::size_t first = 0;
  while (first < out.size() && out[first] == 0) ++first;
  EXPECT_EQ(first, 497u + 1);  // the key-on sample itself still has the old, silent level
}

}  // namespace
