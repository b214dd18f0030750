// The audio library on its own: the block queue between two threads, the fill steering that
// the device's and the page's streams share, the WAV file over a byte sink (streamed to a pipe,
// completed in a file, a failing sink), and the 16-bit resampling fmrender writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/block_queue.h"
#include "audio/fill_control.h"
#include "audio/pcm.h"
#include "audio/resampler.h"
#include "audio/wav_file.h"
#include "audio/wav_header.h"

namespace {

using audio::FillControl;

// --- The block queue ---

struct Numbered {
  int n = 0;
};

// A producer pushing numbered blocks through a small queue to a consumer thread: the blocks
// come out in order, the queue never holds more than its bound, and the blocks are recycled,
// so no more are made than can be in hand at once; with Back::finished every block comes back
// to the producer, in order.
TEST(AudioBlockQueue, BlocksComeOutInOrderWithinTheBoundAndAreRecycled) {
  using Queue = audio::BlockQueue<Numbered>;
  constexpr std::size_t kMost = 4;
  constexpr int kBlocks = 2000;
  for (const Queue::Back back : {Queue::Back::spare, Queue::Back::finished}) {
    Queue queue(kMost, 2, back);
    std::vector<int> consumed, returned;
    std::size_t most_seen = 0;
    std::thread consumer([&] {
      while (auto block = queue.pop()) {
        consumed.push_back(block->n);
        queue.done(std::move(block));
      }
    });
    int made = 0;
    for (int i = 0; i < kBlocks; ++i) {
      auto block = queue.spare();
      if (!block) {
        block = std::make_unique<Numbered>();
        ++made;
      }
      block->n = i;
      queue.push(std::move(block));
      most_seen = std::max(most_seen, queue.queued());
      if (back == Queue::Back::finished && i % 3 == 0) {
        queue.take_finished(false, [&](const Numbered& b) { returned.push_back(b.n); });
      }
    }
    if (back == Queue::Back::finished) {
      queue.take_finished(true, [&](const Numbered& b) { returned.push_back(b.n); });
    }
    queue.close(false);
    consumer.join();
    std::vector<int> all(kBlocks);
    for (int i = 0; i < kBlocks; ++i) all[i] = i;
    EXPECT_EQ(consumed, all);
    if (back == Queue::Back::finished) {
      EXPECT_EQ(returned, all);
    }
    EXPECT_LE(most_seen, kMost);
    // In hand: the queued ones, the consumer's and the producer's; with Back::finished also
    // those finished since the producer last took them back (every third push).
    EXPECT_LE(made, static_cast<int>(kMost) + 2 + (back == Queue::Back::finished ? 3 : 0));
  }
}

TEST(AudioBlockQueue, ClosingGivesWhatIsQueuedDroppingGivesNothingMore) {
  for (const bool dropping : {false, true}) {
    audio::BlockQueue<Numbered> queue(8, 4, audio::BlockQueue<Numbered>::Back::spare);
    for (int i = 0; i < 3; ++i) queue.push(std::make_unique<Numbered>(Numbered{i}));
    queue.close(dropping);
    int popped = 0;
    while (auto block = queue.pop()) {
      EXPECT_EQ(block->n, popped++);
      queue.done(std::move(block));
    }
    EXPECT_EQ(popped, dropping ? 0 : 3);
    EXPECT_EQ(queue.queued(), 0u);
    int spares = 0;
    while (queue.spare()) ++spares;
    EXPECT_EQ(spares, 3);  // dropped or done, every block is a spare
  }
}

// --- The fill steering ---

// A fill held at a level for `steps` hand-overs: the last correction.
double held(std::size_t target, std::size_t fill, int steps) {
  FillControl control(target);
  double c = 0;
  for (int i = 0; i < steps; ++i) c = control.steer(fill);
  return c;
}

TEST(AudioFill, AFullerBufferSlowsTheOutputAnEmptierOneSpeedsItWithinTheLimit) {
  const std::size_t target = 1920;  // 40 ms at 48000 Hz
  struct Case {
    std::size_t fill;
    int sign;
  };
  for (const Case c : {Case{target, 0}, Case{target * 2, -1}, Case{target + 100, -1}, Case{0, 1},
                       Case{target - 100, 1}}) {
    for (int steps : {1, 10, 1000}) {
      const double correction = held(target, c.fill, steps);
      EXPECT_LE(std::abs(correction), FillControl::kMaxCorrection) << c.fill << " " << steps;
      EXPECT_EQ((correction > 0) - (correction < 0), c.sign) << c.fill << " " << steps;
    }
  }
}

TEST(AudioFill, OneHandOverMovesTheCorrectionLittleAndAHeldErrorReachesTheLimit) {
  const std::size_t target = 1920;
  // An empty buffer for one hand-over: the smoothed fill moves by a fiftieth of the way.
  EXPECT_LT(held(target, 0, 1), FillControl::kMaxCorrection / 10);
  // Held for about five seconds, the smoothed level has reached it: the full correction.
  EXPECT_DOUBLE_EQ(held(target, 0, 500), FillControl::kMaxCorrection);
  EXPECT_DOUBLE_EQ(held(target, target * 3, 500), -FillControl::kMaxCorrection);
}

TEST(AudioFill, FramesForMsCountsAtLeastOneMillisecond) {
  EXPECT_EQ(audio::frames_for_ms(40, 48000), 1920u);
  EXPECT_EQ(audio::frames_for_ms(250, 49716), 12429u);
  EXPECT_EQ(audio::frames_for_ms(0, 48000), 48u);
}

// --- The WAV file ---

std::filesystem::path temp_file(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("audio_test_" + std::to_string(::getpid()) + "_" + name);
}

std::vector<unsigned char> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A sink on a descriptor that refuses every write after the first `writes`.
class FdSink final : public audio::ByteSink {
 public:
  explicit FdSink(int fd, int writes = -1) : fd_(fd), writes_left_(writes) {}
  bool write(const void* data, std::size_t size, std::string& error) override {
    if (writes_left_ == 0) {
      error = "sink: refused";
      ++refused;
      return false;
    }
    if (writes_left_ > 0) --writes_left_;
    return ::write(fd_, data, size) == static_cast<ssize_t>(size);
  }
  int fd() const override { return fd_; }
  std::string name() const override { return "sink"; }
  int refused = 0;

 private:
  int fd_;
  int writes_left_;
};

const std::vector<std::int16_t> kSamples = {0, 1, -1, 32767, -32768, 0x1234, -0x1234};

std::vector<unsigned char> le_bytes(const std::vector<std::int16_t>& samples) {
  std::vector<unsigned char> b;
  for (std::int16_t s : samples) {
    b.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(s)));
    b.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(s) >> 8));
  }
  return b;
}

TEST(AudioWav, AFileAndAPipeHoldTheSameSamplesTheFileWithItsSizesThePipeUnknown) {
  const int rate = 22050;
  const auto expected_data = le_bytes(kSamples);

  const auto path = temp_file("file.wav");
  {
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    FdSink sink(fileno(f));
    std::string error;
    auto wav = audio::WavFile::open(sink, rate, std::nullopt, error);
    ASSERT_TRUE(wav) << error;
    ASSERT_TRUE(wav->write(kSamples.data(), 3));
    ASSERT_TRUE(wav->write(kSamples.data() + 3, kSamples.size() - 3));
    EXPECT_EQ(wav->finish(), "");
    EXPECT_EQ(wav->frames_written(), kSamples.size());
    std::fclose(f);
  }
  const auto file = read_bytes(path);
  std::filesystem::remove(path);
  const auto header = audio::wav_header(rate, expected_data.size());
  ASSERT_EQ(file.size(), header.size() + expected_data.size());
  EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
  EXPECT_TRUE(std::equal(expected_data.begin(), expected_data.end(), file.begin() + 44));

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    FdSink sink(fds[1]);
    std::string error;
    auto wav = audio::WavFile::open(sink, rate, std::nullopt, error);
    ASSERT_TRUE(wav) << error;
    ASSERT_TRUE(wav->write(kSamples.data(), kSamples.size()));
    EXPECT_EQ(wav->finish(), "");
  }
  ::close(fds[1]);
  std::vector<unsigned char> piped(4096);
  std::size_t got = 0;
  for (ssize_t n; (n = ::read(fds[0], piped.data() + got, piped.size() - got)) > 0;) got += n;
  ::close(fds[0]);
  piped.resize(got);
  const auto streamed = audio::wav_header(rate, std::nullopt);
  ASSERT_EQ(piped.size(), streamed.size() + expected_data.size());
  EXPECT_TRUE(std::equal(streamed.begin(), streamed.end(), piped.begin()));
  EXPECT_TRUE(std::equal(expected_data.begin(), expected_data.end(), piped.begin() + 44));
}

TEST(AudioWav, AFailingSinkStopsTheFileWithTheSinksWordsAndLaterSamplesGoNowhere) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  FdSink sink(fds[1], 1);  // the header, then nothing
  std::string error;
  auto wav = audio::WavFile::open(sink, 48000, std::nullopt, error);
  ASSERT_TRUE(wav) << error;
  EXPECT_FALSE(wav->write(kSamples.data(), kSamples.size()));
  EXPECT_FALSE(wav->write(kSamples.data(), kSamples.size()));
  EXPECT_EQ(sink.refused, 1);
  EXPECT_EQ(wav->error(), "sink: refused");
  EXPECT_EQ(wav->finish(), "sink: refused");
  EXPECT_EQ(wav->frames_written(), 0u);
  ::close(fds[0]);
  ::close(fds[1]);
}

// --- fmrender's resampling ---

TEST(AudioResampler, SixteenBitOutputIsTheFloatOutputRoundedWithoutDither) {
  // A tone at a quarter of full scale, resampled both ways.
  std::vector<std::int16_t> in(20000);
  for (std::size_t i = 0; i < in.size(); ++i) {
    in[i] = static_cast<std::int16_t>(8192 * std::sin(static_cast<double>(i) * 0.05));
  }
  std::string error;
  auto pcm = audio::Resampler::fixed_pcm16(49716, 44100, error);
  auto floats = audio::Resampler::fixed(49716, 44100, error);
  ASSERT_TRUE(pcm && floats) << error;
  std::vector<std::int16_t> a;
  std::vector<float> b;
  for (std::size_t at = 0; at < in.size(); at += 512) {
    const std::size_t n = std::min<std::size_t>(512, in.size() - at);
    ASSERT_TRUE(pcm.process(in.data() + at, n, a));
    floats.process(in.data() + at, n, b);
  }
  ASSERT_TRUE(pcm.drain(a));
  floats.drain(b);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_NEAR(static_cast<double>(a.size()), in.size() * 44100.0 / 49716.0, 2.0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_NEAR(a[i], audio::float_to_pcm16(b[i], 1.0), 1) << i;
  }
}

}  // namespace
