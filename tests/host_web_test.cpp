// The web page's front end without a browser: the page's key codes become the PC's set-1 scan
// codes, and the stream to the audio worklet starts, steers, underruns and overflows as the
// window's stream does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "host/web/audio_stream.h"
#include "host/web/keymap.h"

namespace {

using host::ScanCode;
using host::web::AudioStream;
using host::web::SteeredResampler;

struct KeyCase {
  const char* code;
  // Empty for a code that has no key on the PC's keyboard.
  std::optional<ScanCode> key;
};

class WebKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(WebKeys, ACodeOfThePageIsThePcKeyAtItsPlace) {
  EXPECT_EQ(host::web::pc_key(GetParam().code), GetParam().key) << GetParam().code;
}

// Some keys share a scan code and differ only in the E0h flag: Numpad8 and ArrowUp are both 48h,
// Enter and NumpadEnter both 1Ch. The codes do not always run on either: F10 is 44h but F11 is
// 57h. The refused codes include near misses, such as a known prefix with too much or too little
// after it.
INSTANTIATE_TEST_SUITE_P(
    Codes, WebKeys,
    testing::Values(
        KeyCase{"KeyA", ScanCode{0x1E}}, KeyCase{"KeyQ", ScanCode{0x10}},
        KeyCase{"KeyZ", ScanCode{0x2C}}, KeyCase{"Digit1", ScanCode{0x02}},
        KeyCase{"Digit9", ScanCode{0x0A}}, KeyCase{"Digit0", ScanCode{0x0B}},
        KeyCase{"F1", ScanCode{0x3B}}, KeyCase{"F10", ScanCode{0x44}},
        KeyCase{"F11", ScanCode{0x57}}, KeyCase{"F12", ScanCode{0x58}},
        KeyCase{"Escape", ScanCode{0x01}}, KeyCase{"Enter", ScanCode{0x1C}},
        KeyCase{"Space", ScanCode{0x39}}, KeyCase{"ShiftLeft", ScanCode{0x2A}},
        KeyCase{"Numpad8", ScanCode{0x48}},
        // The grey keys come after E0h.
        KeyCase{"ArrowUp", ScanCode{0x48, true}}, KeyCase{"ArrowDown", ScanCode{0x50, true}},
        KeyCase{"ArrowLeft", ScanCode{0x4B, true}}, KeyCase{"ArrowRight", ScanCode{0x4D, true}},
        KeyCase{"NumpadEnter", ScanCode{0x1C, true}}, KeyCase{"ControlRight", ScanCode{0x1D, true}},
        KeyCase{"Delete", ScanCode{0x53, true}},
        // Keys the PC's keyboard lacks, and what is no key at all.
        KeyCase{"MetaLeft", std::nullopt}, KeyCase{"F13", std::nullopt},
        KeyCase{"F0", std::nullopt}, KeyCase{"F1x", std::nullopt}, KeyCase{"Key", std::nullopt},
        KeyCase{"KeyAB", std::nullopt}, KeyCase{"Key1", std::nullopt},
        KeyCase{"Digitx", std::nullopt}, KeyCase{"", std::nullopt},
        KeyCase{"arrowup", std::nullopt}));

// A release is the press code with bit 7 set, so 48h becomes C8h, and the E0h prefix itself stays
// unchanged.
TEST(WebKeys, AnArrowSendsItsPrefixOnPressAndRelease) {
  const auto up = host::web::pc_key("ArrowUp");
  ASSERT_TRUE(up);
  EXPECT_EQ(host::make_bytes(*up), (std::vector<std::uint8_t>{0xE0, 0x48}));
  EXPECT_EQ(host::break_bytes(*up), (std::vector<std::uint8_t>{0xE0, 0xC8}));
}

// A ramp of distinct samples, so that order and loss show.
std::vector<std::int16_t> ramp(std::size_t n, int from = 1) {
  std::vector<std::int16_t> v(n);
  // The remainder keeps values within 16 bits. From 1 the ramp counts 1, 2, 3 and so on, and its
  // values stay distinct for up to 30000 samples.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::int16_t>((from + i) % 30000);
  return v;
}

// One resampler takes the whole input in blocks, the last perhaps shorter, so what it carries from
// block to block is tested too. The output of all blocks gathers in one vector.
std::vector<float> resample(double correction, const std::vector<std::int16_t>& in,
                            std::size_t block = 512) {
  SteeredResampler r;
  r.set_correction(correction);
  std::vector<float> out;
  for (std::size_t at = 0; at < in.size(); at += block) {
    r.process(in.data() + at, std::min(block, in.size() - at), out);
  }
  return out;
}

TEST(WebResampler, WithoutCorrectionEverySampleComesOutUnchanged) {
  const auto in = ramp(5000);
  // 333 does not divide 5000: fifteen full blocks are followed by one of 5 samples, and no block
  // edge may show in the output.
  const auto out = resample(0.0, in, 333);
  ASSERT_EQ(out.size(), in.size() - 2);  // two samples wait for what follows them
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Exact comparison works because a 16-bit sample divided by a power of two has no rounding
    // error in a float.
    ASSERT_EQ(out[i], static_cast<float>(in[i]) / 32768.0f) << i;
  }
}

TEST(WebResampler, ACorrectionMakesThatManyMoreOrFewerSamples) {
  const std::vector<std::int16_t> in(200000, 1000);
  for (double c : {0.001, -0.001, 0.0005}) {
    const auto out = resample(c, in);
    // For 0.001 this is 200200 samples and for -0.001 it is 199800. The tolerance of 3 leaves room
    // for the samples still held back at the end.
    const double expected = static_cast<double>(in.size()) * (1 + c);
    EXPECT_NEAR(static_cast<double>(out.size()), expected, 3.0) << c;
    // A steady level stays that level between the samples too.
    for (float s : out) ASSERT_NEAR(s * 32768.0f, 1000.0f, 1e-3f);
  }
}

TEST(WebResampler, BetweenSamplesOfARampItFollowsTheRamp) {
  std::vector<std::int16_t> in(4000);
  // The ramp rises by one per sample, so an output's value gives its position in the input: output
  // 1001 falls 1000 steps in and must be -1000.
  std::iota(in.begin(), in.end(), std::int16_t{-2000});
  const auto out = resample(0.001, in);
  // Without this an empty output would pass, as the loop would check nothing.
  ASSERT_GT(out.size(), 3000u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Output i falls i / 1.001 input steps after the first input.
    ASSERT_NEAR(out[i] * 32768.0f, -2000.0 + static_cast<double>(i) / 1.001, 0.01) << i;
  }
}

class WebStream : public testing::Test {
 protected:
  AudioStream stream_{AudioStream::Settings{}};
  // The target and capacity in frames, for 40 ms and 250 ms. The tests rely on the default
  // Settings behaving this way, so the numbers must change together.
  std::size_t target_ = 40 * AudioStream::kRateHz / 1000;
  std::size_t capacity_ = 250 * AudioStream::kRateHz / 1000;

  // A second feed can carry on the first one's ramp by passing the next value as `from`.
  void feed(std::size_t n, int from = 1) {
    const auto v = ramp(n, from);
    for (std::size_t at = 0; at < n; at += 512) {
      stream_.chip_samples(v.data() + at, std::min<std::size_t>(512, n - at));
    }
  }
  std::vector<std::int16_t> pull(std::size_t n) {
    // Filled with -1 so that a sample pull() leaves unwritten differs from both silence and the
    // ramp.
    std::vector<std::int16_t> out(n, -1);
    stream_.pull(out.data(), n);
    return out;
  }
};

TEST_F(WebStream, NothingIsKeptUntilTheWorkletHasOpenedTheRing) {
  feed(10000);
  EXPECT_EQ(stream_.fill_frames(), 0u);
  stream_.open();
  feed(1000);
  // The 10000 samples fed before open() leave no trace, and of these 1000 the resampler still
  // holds back two.
  EXPECT_EQ(stream_.fill_frames(), 1000u - 2);
}

TEST_F(WebStream, PlayingStartsAtTheTargetFillAndGivesTheSamplesInOrder) {
  stream_.open();
  feed(target_ / 2);
  EXPECT_EQ(pull(128), std::vector<std::int16_t>(128, 0)) << "silence before the start";
  EXPECT_EQ(stream_.underruns(), 0u) << "no underrun before playing starts";
  // The first half ended at target_ / 2, so this goes on with the next value and passes the
  // target. The earlier silent pull used up nothing: the output below starts at sample 1.
  feed(target_, static_cast<int>(target_ / 2) + 1);
  const auto out = pull(256);
  EXPECT_EQ(out, ramp(256)) << "the chip's samples, first to last, at volume 1";
  EXPECT_EQ(stream_.underruns(), 0u);
}

TEST_F(WebStream, APullThatFindsTooLittlePlaysSilenceForTheRestAndCountsOneUnderrun) {
  stream_.open();
  // With two samples held back in the resampler the fill is exactly the target, which is enough to
  // start playing.
  feed(target_ + 2);
  const auto out = pull(target_ + 100);
  EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + target_), ramp(target_));
  EXPECT_EQ(std::vector<std::int16_t>(out.begin() + target_, out.end()),
            std::vector<std::int16_t>(100, 0));
  EXPECT_EQ(stream_.underruns(), 1u);
  pull(10);
  // Underruns are counted per pull, not per missing sample: the 100 missing before counted one,
  // and this pull of 10 from an empty ring counts another.
  EXPECT_EQ(stream_.underruns(), 2u);
}

TEST_F(WebStream, ARingThatIsNotDrainedHoldsNoMoreThanItsCapacity) {
  stream_.open();
  feed(2 * capacity_);
  EXPECT_EQ(stream_.fill_frames(), capacity_);
  const std::uint64_t dropped = stream_.dropped_frames();
  EXPECT_GT(dropped, 0u);
  // Once full, what comes is dropped (steered by at most 0.1 %).
  feed(10000);
  EXPECT_EQ(stream_.fill_frames(), capacity_);
  // Steered by -0.1 %, 10000 chip samples become about 9990, and all of them are dropped.
  EXPECT_GE(stream_.dropped_frames() - dropped, 9990u);
  EXPECT_LE(stream_.dropped_frames() - dropped, 10000u);
}

TEST_F(WebStream, TheFillSteersTheRatioByAtMostATenthOfAPercent) {
  stream_.open();
  // Fuller than the target for long: fewer samples out per chip sample.
  feed(4 * target_);
  // Equal amounts in and out keep the fill far above the target, so the correction reaches its
  // limit and stays there. At -0.1 % each round loses about half a sample, some 154 over all 300.
  for (int i = 0; i < 300; ++i) {
    feed(512);
    pull(512);
  }
  EXPECT_DOUBLE_EQ(stream_.correction(), -AudioStream::kMaxCorrection);
  // Emptier than the target: more.
  pull(stream_.fill_frames() - target_ / 4);
  for (int i = 0; i < 300; ++i) {
    feed(512);
    pull(512);
  }
  EXPECT_GT(stream_.correction(), 0.0);
  EXPECT_LE(stream_.correction(), AudioStream::kMaxCorrection);
}

TEST_F(WebStream, TheVolumeScalesTheSamples) {
  AudioStream half(AudioStream::Settings{.volume = 0.5});
  half.open();
  // The 10 extra samples cover the two held back, so the fill passes the target and the pull gives
  // sound instead of silence: 1000 * 0.5 = 500.
  const std::vector<std::int16_t> in(target_ + 10, 1000);
  half.chip_samples(in.data(), in.size());
  std::vector<std::int16_t> out(4);
  half.pull(out.data(), out.size());
  EXPECT_EQ(out, std::vector<std::int16_t>(4, 500));
}

}  // namespace
