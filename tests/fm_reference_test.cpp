// The chip against its expected output: every register program of the reference set renders to
// exactly the expected samples, up to a constant lag of a few samples at the start (the
// expected output has one sample of output latency).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fm/vgm.h"

namespace {

// Directory of NAME.vgm / NAME.wav pairs: FM_REFERENCE_DIR if set, else the repository's copy.
std::string reference_dir() {
  if (const char* dir = std::getenv("FM_REFERENCE_DIR")) return dir;
  return std::string(WALKDEMO_SOURCE_DIR) + "/tests/fixtures/fm";
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The samples of a 16-bit mono PCM WAV file (empty if it is not one).
std::vector<std::int16_t> read_wav(const std::string& path) {
  const std::vector<std::uint8_t> b = read_file(path);
  auto le = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
  };
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(&b[8], "WAVE", 4) != 0) {
    return {};
  }
  bool pcm16_mono = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = le(at + 4, 4);
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size()) {
      pcm16_mono = le(at + 8, 2) == 1 && le(at + 10, 2) == 1 && le(at + 22, 2) == 16;
    } else if (std::memcmp(&b[at], "data", 4) == 0 && pcm16_mono) {
      std::vector<std::int16_t> s(std::min<std::size_t>(size, b.size() - at - 8) / 2);
      std::memcpy(s.data(), &b[at + 8], s.size() * 2);
      return s;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

struct Match {
  int lag = 0;
  std::size_t compared = 0;
  std::size_t equal = 0;
  double equal_share = 0;  // of the compared samples
  double error_db = 0;     // error energy relative to the expected signal's, −inf if none
};

// Best lag in 0..max_lag: ours[i] against expected[i + lag].
Match compare(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& expected,
              int max_lag) {
  Match best;
  best.equal_share = -1;
  for (int lag = 0; lag <= max_lag; ++lag) {
    std::size_t equal = 0;
    std::size_t n = 0;
    double err = 0;
    double sig = 0;
    for (std::size_t i = 0; i + lag < expected.size() && i < ours.size(); ++i, ++n) {
      const double e = expected[i + lag];
      const double d = e - ours[i];
      equal += d == 0;
      err += d * d;
      sig += e * e;
    }
    const double share = n ? double(equal) / n : 0;
    if (share > best.equal_share) {
      best = {lag, n, equal, share,
              err == 0 ? -std::numeric_limits<double>::infinity() : 10 * std::log10(err / sig)};
    }
  }
  return best;
}

class Reference : public testing::TestWithParam<const char*> {};

TEST_P(Reference, RendersExactly) {
  const std::string base = reference_dir() + "/" + GetParam();
  const auto expected = read_wav(base + ".wav");
  ASSERT_FALSE(expected.empty()) << base << ".wav";
  const auto bytes = read_file(base + ".vgm");
  const fm::VgmReadResult read = fm::read_vgm(bytes);
  ASSERT_TRUE(read.log) << read.error;
  const std::vector<std::int16_t> ours = fm::render(*read.log);

  const Match m = compare(ours, expected, 4);
  std::cout << "  " << GetParam() << ": lag " << m.lag << ", " << m.equal << " of " << m.compared
            << " samples equal (" << 100 * m.equal_share << " %), error "
            << (m.equal == m.compared ? std::string("none") : std::to_string(m.error_db) + " dB")
            << "\n";
  RecordProperty("equal_percent", std::to_string(100 * m.equal_share));
  RecordProperty("error_db", std::to_string(m.error_db));
  EXPECT_EQ(ours.size(), expected.size());
  EXPECT_LE(m.lag, 1);
  EXPECT_EQ(m.equal_share, 1.0) << "error " << m.error_db << " dB";
  // The lead-in before our first sample is the expected output's latency: silence.
  for (int i = 0; i < m.lag; ++i) EXPECT_EQ(expected[i], 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, Reference,
                         testing::Values("env", "feedback", "waves", "ksl", "lfo", "chord9",
                                         "drums_bd_tom", "drums_all", "random"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
