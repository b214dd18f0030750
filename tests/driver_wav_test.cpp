// The WAV writer's pipeline: whole-buffer conversions against the sample-by-sample ones, the
// sample pipe that carries the chip's samples to the writer's thread, and the threaded writer
// against the plain one, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/pcm.h"
#include "host/audio/sample_pipe.h"
#include "host/audio/wav_writer.h"

namespace {

using host::audio::SamplePipe;
using host::audio::WavWriter;

std::filesystem::path temp_file(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("driver_wav_" + std::to_string(::getpid()) + "_" + name);
}

std::vector<char> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fixed pseudo-random sequence (a 64-bit LCG's high bits).
class Noise {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::uint32_t>(state_ >> 32);
  }

 private:
  std::uint64_t state_ = 1;
};

// Volumes the tools allow and beyond, with the non-finite ones.
const double kVolumes[] = {0.0,
                           0.5,
                           1.0,
                           3.0,
                           16.0,
                           0.3,
                           -1.0,
                           1e300,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()};

// Float samples at the edges: halves that round to even either way, the 16-bit limits and
// either side of them, tiny and huge values, the non-finite ones; then a spread of noise.
std::vector<float> float_samples() {
  std::vector<float> s;
  for (int k = -70000; k <= 70000; k += 7) s.push_back(static_cast<float>((k + 0.5) / 32768.0));
  for (const float v : {0.0f,
                        -0.0f,
                        1.0f,
                        -1.0f,
                        32767.0f / 32768,
                        32767.5f / 32768,
                        32767.49f / 32768,
                        -32768.5f / 32768,
                        -32768.51f / 32768,
                        0.5f / 32768,
                        1.5f / 32768,
                        -0.5f / 32768,
                        -1.5f / 32768,
                        2.5f / 32768,
                        1e-40f,
                        -1e-40f,
                        3e38f,
                        -3e38f,
                        std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()}) {
    s.push_back(v);
  }
  Noise noise;
  for (int i = 0; i < 20000; ++i) {
    s.push_back(static_cast<float>(static_cast<std::int32_t>(noise.next()) / 2147483648.0 * 1.2));
  }
  return s;
}

TEST(DriverWav, WholeBufferConversionsGiveTheSampleBySampleValues) {
  const std::vector<float> floats = float_samples();
  std::vector<std::int16_t> natives;
  for (int v = -32768; v <= 32767; ++v) natives.push_back(static_cast<std::int16_t>(v));
  for (const double volume : kVolumes) {
    std::vector<std::int16_t> out(floats.size(), 77);
    audio::floats_to_pcm16(floats.data(), floats.size(), volume, out.data());
    for (std::size_t i = 0; i < floats.size(); ++i) {
      ASSERT_EQ(out[i], audio::float_to_pcm16(floats[i], volume))
          << "float " << floats[i] << " at volume " << volume;
    }
    out.assign(natives.size(), 77);
    audio::scaled_pcm16(natives.data(), natives.size(), volume, out.data());
    for (std::size_t i = 0; i < natives.size(); ++i) {
      ASSERT_EQ(out[i], audio::scale_pcm16(natives[i], volume))
          << "sample " << natives[i] << " at volume " << volume;
    }
  }
}

// What a sink saw: every piece's samples, in order, and the thread it ran on.
struct Taken {
  std::vector<std::vector<std::int16_t>> pieces;
  std::thread::id thread;
};

// Pieces of many lengths: single samples, the driver's 512, a block's length and beyond, so
// that pieces meet block boundaries in every way; a round is about three blocks.
std::vector<std::vector<std::int16_t>> pieces(int rounds = SamplePipe::kMaxBlocks / 2) {
  std::vector<std::vector<std::int16_t>> out;
  const std::size_t lengths[] = {1,
                                 511,
                                 512,
                                 3,
                                 SamplePipe::kBlockSamples - 1,
                                 2,
                                 SamplePipe::kBlockSamples,
                                 SamplePipe::kBlockSamples + 1,
                                 700};
  std::int16_t value = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const std::size_t n : lengths) {
      std::vector<std::int16_t> piece(n);
      for (auto& s : piece) s = value++;
      out.push_back(std::move(piece));
    }
  }
  return out;
}

// A sink that waits at a gate before it takes a piece, so that a test can fill the pipe's
// queue; `started` tells when the first piece has come.
class GatedSink {
 public:
  void take(const std::int16_t* s, std::size_t n) {
    std::unique_lock lock(mutex_);
    started_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    taken.pieces.emplace_back(s, s + n);
    taken.thread = std::this_thread::get_id();
  }
  void wait_started() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  Taken taken;  // read once the pipe has ended

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  bool open_ = false;
};

TEST(DriverWav, ThePipeHandsEveryPieceOnInOrderOnItsOwnThread) {
  const auto given = pieces();
  GatedSink sink;
  SamplePipe pipe([&](const std::int16_t* s, std::size_t n) { sink.take(s, n); });
  ASSERT_TRUE(pipe.threaded());
  // The gate opens once the queue is full, so that the pusher meets a full queue and waits.
  std::thread opener([&] {
    while (pipe.queued_blocks() < SamplePipe::kMaxBlocks) std::this_thread::yield();
    sink.open();
  });
  for (const auto& p : given) pipe.push(p.data(), p.size());
  pipe.push(nullptr, 0);  // nothing: no piece
  pipe.close();
  opener.join();
  EXPECT_EQ(sink.taken.pieces, given);
  EXPECT_NE(sink.taken.thread, std::this_thread::get_id());
  pipe.close();  // again: nothing changes
  const std::int16_t late[2] = {5, 6};
  pipe.push(late, 2);  // after the close, straight to the sink on this thread
  ASSERT_EQ(sink.taken.pieces.size(), given.size() + 1);
  EXPECT_EQ(sink.taken.pieces.back(), (std::vector<std::int16_t>{5, 6}));
  EXPECT_EQ(sink.taken.thread, std::this_thread::get_id());
}

TEST(DriverWav, ADroppedPipeHandsNothingMoreOn) {
  const auto given = pieces();
  GatedSink sink;
  SamplePipe pipe([&](const std::int16_t* s, std::size_t n) { sink.take(s, n); });
  ASSERT_TRUE(pipe.threaded());
  std::size_t pushed = 0;
  while (pipe.queued_blocks() < 3) {
    pipe.push(given[pushed].data(), given[pushed].size());
    ++pushed;
  }
  sink.wait_started();  // the sink holds the first piece of the first block
  std::thread dropper([&] { pipe.drop(); });
  while (pipe.queued_blocks() != 0) std::this_thread::yield();  // the drop has begun
  sink.open();
  dropper.join();
  ASSERT_GT(pushed, 3u);
  EXPECT_EQ(sink.taken.pieces, std::vector<std::vector<std::int16_t>>{given[0]});
}

// The same pieces through the threaded writer and the plain one give the same file, at every
// rate and volume the tools offer.
TEST(DriverWav, TheThreadedWriterWritesThePlainWritersBytes) {
  const auto given = pieces(2);
  for (const int rate_hz : {8000, 44100, 48000, 49716, 96000}) {
    for (const double volume : {0.0, 0.5, 1.0, 3.0}) {
      std::vector<char> files[2];
      for (const auto pipeline : {WavWriter::Pipeline::plain, WavWriter::Pipeline::second_thread}) {
        const auto path = temp_file("pipeline.wav");
        std::string error;
        auto wav = WavWriter::create(path, rate_hz, volume, error, pipeline);
        ASSERT_TRUE(wav) << error;
        for (const auto& p : given) wav->chip_samples(p.data(), p.size());
        ASSERT_EQ(wav->finish(), "");
        files[pipeline == WavWriter::Pipeline::plain ? 0 : 1] = read_bytes(path);
        std::filesystem::remove(path);
      }
      ASSERT_GT(files[0].size(), 44u + rate_hz / 10);
      EXPECT_TRUE(files[0] == files[1]) << rate_hz << " Hz at volume " << volume;
    }
  }
}

// Abandoned with samples still on their way, the writer leaves the target as it was.
TEST(DriverWav, AnAbandonedThreadedWriterLeavesTheTargetAsItWas) {
  const auto path = temp_file("abandoned.wav");
  std::ofstream(path) << "old";
  const auto given = pieces();
  std::string error;
  auto wav = WavWriter::create(path, 48000, 1.0, error);
  ASSERT_TRUE(wav) << error;
  for (const auto& p : given) wav->chip_samples(p.data(), p.size());
  wav->abandon();
  wav->chip_samples(given[0].data(), given[0].size());  // ignored
  EXPECT_EQ(wav->finish(), "");
  EXPECT_EQ(read_bytes(path), (std::vector<char>{'o', 'l', 'd'}));
  std::filesystem::remove(path);
}

}  // namespace
