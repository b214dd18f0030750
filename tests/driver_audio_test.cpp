// Where the driver's sound goes: the VGM log, WAV files, the device stream and the fan-out.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <thread>

#include "audio/pcm.h"
#include "host/audio/device_stream.h"
#include "host/audio/fanout.h"
#include "host/audio/vgm_writer.h"
#include "host/audio/wav_writer.h"
#include "tests/driver_harness.h"

namespace driver_test {
namespace {

using host::audio::DeviceStream;
using host::audio::VgmWriter;
using host::audio::WavWriter;

// The process id keeps test programs that run at the same time from sharing files. leftovers
// searches by the same prefix.
std::filesystem::path temp_file(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         ("driver_audio_" + std::to_string(::getpid()) + "_" + name);
}

// A file that cannot be opened gives an empty vector, so a missing file shows up as a failed
// comparison.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian: 51 01 00 00 reads as 151h. The top byte is widened to unsigned before its shift,
// because as an int a value of 80h or more would run into the sign bit. The caller makes sure that
// four bytes exist at this position.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The default rate is the chip's native one. The amplitude must fit in 16 bits, since the cast
// does not clamp.
std::vector<std::int16_t> sine(std::size_t n, double hz, double amplitude, int rate = 49716) {
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
  }
  return s;
}

struct WavData {
  // Zeroed because sf_open, when reading, expects the format field to be 0 on entry.
  SF_INFO info{};
  std::vector<std::int16_t> samples;
};

WavData read_wav(const std::filesystem::path& p) {
  WavData d;
  SNDFILE* f = sf_open(p.c_str(), SFM_READ, &d.info);
  // On failure the samples stay empty and the zeroed info fails the callers' checks.
  if (f == nullptr) return d;
  // Sized in frames while sf_read_short counts single items; the two agree only for mono files.
  d.samples.resize(static_cast<std::size_t>(d.info.frames));
  sf_read_short(f, d.samples.data(), d.info.frames);
  sf_close(f);
  return d;
}

TEST(DriverAudio, VgmLogHasItsHeaderWaitsWritesAndEnd) {
  const auto path = temp_file("log.vgm");
  std::string error;
  auto vgm = VgmWriter::create(path, error);
  ASSERT_TRUE(vgm) << error;
  std::vector<std::int16_t> silence(49716);
  vgm->chip_write(0, 0x20, 0x01);
  // Sample blocks move the log's time forward, while each write carries its own native sample
  // number. Two blocks of 49716 samples make two seconds.
  vgm->chip_samples(silence.data(), silence.size());
  vgm->chip_write(49716, 0x40, 0x3F);
  vgm->chip_write(49717, 0xB0, 0x20);  // one native sample later: VGM time 44101
  vgm->chip_samples(silence.data(), silence.size());
  EXPECT_EQ(vgm->finish(), "");
  const auto b = read_bytes(path);
  ASSERT_GE(b.size(), 0x80u);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 4),
            (std::vector<std::uint8_t>{0x56, 0x67, 0x6D, 0x20}));
  // The offsets in a VGM header are relative to their own field: the end of the file is counted
  // from 04h, and the data start from 34h, which puts the data at 80h.
  EXPECT_EQ(u32(b, 0x04), b.size() - 4);
  EXPECT_EQ(u32(b, 0x08), 0x151u);
  EXPECT_EQ(u32(b, 0x18), 88200u);  // total: two seconds
  EXPECT_EQ(u32(b, 0x34), 0x80u - 0x34);
  // The chip clock is 72 times the native sample rate: 3579552 Hz.
  EXPECT_EQ(u32(b, 0x50), 49716u * 72);
  const std::vector<std::uint8_t> data(b.begin() + 0x80, b.end());
  // Command 61h takes a 16-bit little-endian count, so 44 AC is AC44h, or 44100, and 70h alone
  // waits one sample. The waits 44100 + 1 + 44099 add up to the 88200 in the header. Comparing the
  // whole vector also catches any extra command.
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0x5A, 0x20, 0x01,           // at 0
                                             0x61, 0x44, 0xAC,           // wait 44100
                                             0x5A, 0x40, 0x3F,           //
                                             0x70,                       // wait 1
                                             0x5A, 0xB0, 0x20,           //
                                             0x61, 0x43, 0xAC, 0x66}));  // wait 44099, end
  std::filesystem::remove(path);
}

TEST(DriverAudio, VgmTimeRoundsToTheNearestSample) {
  // n * 44100 / 49716: 1 -> 0.887, 3 -> 2.661, 8 -> 7.096, 49716 -> 44100.
  EXPECT_EQ(VgmWriter::vgm_time(0), 0u);
  // Truncation would give 0 here, and rounding up would give 8 for the input 8 below, so together
  // the cases pin down rounding to nearest.
  EXPECT_EQ(VgmWriter::vgm_time(1), 1u);
  EXPECT_EQ(VgmWriter::vgm_time(3), 3u);
  EXPECT_EQ(VgmWriter::vgm_time(8), 7u);
  EXPECT_EQ(VgmWriter::vgm_time(49716), 44100u);
}

TEST(DriverAudio, WavAtTheNativeRateHoldsTheChipsSamplesAtTheVolume) {
  const auto path = temp_file("native.wav");
  const std::vector<std::int16_t> in = {0, 1000, -1000, 20000, -20000, 32767, -32768};
  // Both rounds write to the same path, so the second also replaces an existing file. At volume 2,
  // 20000 would become 40000 and must clamp to 32767 instead of wrapping to a negative sample.
  for (double volume : {1.0, 2.0}) {
    std::string error;
    auto wav = WavWriter::create(path, 49716, volume, error);
    ASSERT_TRUE(wav) << error;
    wav->chip_samples(in.data(), in.size());
    EXPECT_EQ(wav->finish(), "");
    const WavData d = read_wav(path);
    EXPECT_EQ(d.info.samplerate, 49716);
    EXPECT_EQ(d.info.channels, 1);
    EXPECT_EQ(d.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::vector<std::int16_t> expected =
        volume == 1.0 ? in
                      : std::vector<std::int16_t>{0, 2000, -2000, 32767, -32768, 32767, -32768};
    EXPECT_EQ(d.samples, expected) << volume;
  }
  std::filesystem::remove(path);
}

TEST(DriverAudio, WavAtAnotherRateIsResampled) {
  const auto path = temp_file("48k.wav");
  std::string error;
  auto wav = WavWriter::create(path, 48000, 0.5, error);
  ASSERT_TRUE(wav) << error;
  const auto in = sine(49716, 1000.0, 16000.0);  // one second of 1 kHz
  // Fed in blocks, so the resampler must carry its state from call to call: 97 blocks of 512 and a
  // last one of 52. A break at a block edge could add crossings or change the peak.
  for (std::size_t at = 0; at < in.size(); at += 512) {
    wav->chip_samples(in.data() + at, std::min<std::size_t>(512, in.size() - at));
  }
  EXPECT_EQ(wav->finish(), "");
  const WavData d = read_wav(path);
  EXPECT_EQ(d.info.samplerate, 48000);
  EXPECT_NEAR(static_cast<double>(d.samples.size()), 48000.0, 2.0);
  // Still 1 kHz (1000 rising zero crossings a second), at half the amplitude.
  int crossings = 0, peak = 0;
  // The first and last 1000 samples are left out, where the resampler starts and runs dry. Of
  // 48000 samples 46000 remain, which should hold about 958 rising crossings.
  for (std::size_t i = 1000; i + 1000 < d.samples.size(); ++i) {
    if (d.samples[i - 1] < 0 && d.samples[i] >= 0) ++crossings;
    peak = std::max(peak, std::abs(static_cast<int>(d.samples[i])));
  }
  EXPECT_NEAR(crossings, 1000 * (d.samples.size() - 2000) / 48000.0, 2.0);
  // 16000 at volume 0.5 gives 8000, with one percent allowed for the filter.
  EXPECT_NEAR(peak, 8000, 80);
  std::filesystem::remove(path);
}

TEST(DriverAudio, WritersReportWhatTheyCannotDo) {
  std::string error;
  // A rate of 0 is refused even though the path is writable. The error is cleared between cases so
  // that each one must set its own message.
  EXPECT_FALSE(WavWriter::create(temp_file("r.wav"), 0, 1.0, error));
  EXPECT_NE(error, "");
  error.clear();
  EXPECT_FALSE(WavWriter::create("/nonexistent-dir/x.wav", 48000, 1.0, error));
  EXPECT_NE(error, "");
  error.clear();
  EXPECT_FALSE(VgmWriter::create("/nonexistent-dir/x.vgm", error));
  EXPECT_NE(error, "");
}

// A write that fails during the run (here a pipe whose reader goes once it has the header) is
// told once, on the writer's thread, so the run can end then rather than go on to its end.
TEST(DriverAudio, AWavWriteThatFailsIsToldOnceAsItHappens) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  auto wav = WavWriter::create("/proc/self/fd/" + std::to_string(fds[1]), 48000, 1.0, error);
  ASSERT_TRUE(wav) << error;
  std::atomic<int> told{0};
  wav->on_failure([&told] { ++told; });
  char header[44];
  EXPECT_EQ(read(fds[0], header, sizeof header), 44);
  close(fds[0]);
  const std::vector<std::int16_t> block(1 << 16, 3);
  for (int i = 0; i < 4; ++i) wav->chip_samples(block.data(), block.size());
  const std::string finished = wav->finish();
  EXPECT_EQ(told, 1);
  EXPECT_NE(finished.find(": cannot be written: the reader has gone (broken pipe)"),
            std::string::npos)
      << finished;
  std::signal(SIGPIPE, SIG_DFL);
  close(fds[1]);
}

TEST(DriverAudio, FanoutHandsEverythingToEveryOutput) {
  Recorder a, b;
  host::audio::Fanout fan;
  fan.add(&a);
  // A null output must be skipped, and the one added after it must still be served.
  fan.add(nullptr);
  fan.add(&b);
  const std::int16_t s[3] = {1, 2, 3};
  fan.chip_write(7, 0xBD, 0x20);
  fan.chip_samples(s, 3);
  for (const Recorder* r : {&a, &b}) {
    EXPECT_EQ(r->samples, 3u);
    EXPECT_EQ(r->writes, (std::vector<Write>{{7, 0xBD, 0x20}}));
  }
}

// Uses EXPECT_TRUE because gtest's ASSERT macros need a function that returns void. After a failed
// create the caller therefore gets a null pointer.
std::unique_ptr<DeviceStream> stream(DeviceStream::Settings s = {}) {
  std::string error;
  auto d = DeviceStream::create(s, error);
  EXPECT_TRUE(d) << error;
  return d;
}

TEST(DriverAudio, DeviceStreamPlaysSilenceUntilFilledThenCountsUnderruns) {
  auto d = stream({.volume = 1.0, .target_ms = 40, .capacity_ms = 250});
  // Filled with 7 so that the zeros expected below can only come from pull.
  std::vector<std::int16_t> out(480, 7);
  d->pull(out.data(), out.size());  // nothing yet: silence, not an underrun
  EXPECT_EQ(out, std::vector<std::int16_t>(480, 0));
  EXPECT_EQ(d->underruns(), 0u);
  const auto tone = sine(49716 / 10, 500.0, 10000.0);  // 100 ms
  d->chip_samples(tone.data(), tone.size());
  const std::size_t fill = d->fill_frames();
  EXPECT_GE(fill, 1920u);  // reached 40 ms: playing
  // Asks for 480 frames more than are buffered. The shortfall counts as one underrun for the pull,
  // not one per frame, and the missing tail must be zeros.
  std::vector<std::int16_t> all(fill + 480);
  d->pull(all.data(), all.size());
  EXPECT_EQ(d->underruns(), 1u);
  EXPECT_EQ(std::vector<std::int16_t>(all.begin() + fill, all.end()),
            std::vector<std::int16_t>(480, 0));
  int peak = 0;
  for (std::size_t i = 0; i < fill; ++i) peak = std::max(peak, std::abs(int{all[i]}));
  EXPECT_NEAR(peak, 10000, 200);
}

TEST(DriverAudio, DeviceStreamSteersAtMostATenthOfAPercent) {
  const auto chunk = sine(512, 440.0, 8000.0);
  // Nobody drains: the buffer runs full, the correction goes to its negative limit.
  auto full = stream();
  // About two seconds of sound go into a buffer that holds 250 ms, or 12000 frames at 48000 Hz, so
  // most of it has to be dropped.
  for (int i = 0; i < 200; ++i) full->chip_samples(chunk.data(), chunk.size());
  EXPECT_DOUBLE_EQ(full->correction(), -DeviceStream::kMaxCorrection);
  EXPECT_LE(full->fill_frames(), 250u * 48);
  EXPECT_GT(full->dropped_frames(), 0u);
  // Drained faster than filled: the correction turns positive, within the limit.
  auto hungry = stream();
  std::vector<std::int16_t> out(1024);
  for (int i = 0; i < 200; ++i) {
    hungry->chip_samples(chunk.data(), chunk.size());
    // 512 native samples become about 494 frames at 48000 Hz, so taking 520 drains some 26 more
    // than arrive in each round.
    hungry->pull(out.data(), 520);
  }
  EXPECT_GT(hungry->correction(), 0.0);
  EXPECT_LE(hungry->correction(), DeviceStream::kMaxCorrection);
}

TEST(DriverAudio, DeviceStreamBetweenTwoThreadsKeepsUp) {
  auto d = stream();
  const auto chunk = sine(497, 440.0, 8000.0);  // 10 ms of native samples
  std::atomic<bool> done{false};
  // A plain integer is enough: only the device thread writes it, and the test reads it after join.
  std::uint64_t pulled = 0;
  std::thread device([&] {
    std::vector<std::int16_t> out(480);  // 10 ms at 48000
    while (!done.load()) {
      d->pull(out.data(), out.size());
      pulled += out.size();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // The machine side, running ahead by the driver's lead and pacing to the wall clock.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 150; ++i) {
    d->chip_samples(chunk.data(), chunk.size());
    // For i up to 5 the wake-up time has already come, so the first six blocks go in without a
    // pause and build a lead of some 50 ms. After that one block follows every 10 ms.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (i - 5)));
  }
  done.store(true);
  device.join();
  EXPECT_GT(pulled, 0u);
  EXPECT_LE(std::abs(d->correction()), DeviceStream::kMaxCorrection);
}

// A gain or a sample that is not a finite number becomes silence: never the full-scale sample
// a NaN once turned into, on the device or in a file.
TEST(DriverAudio, NonFiniteGainsAndSamplesGiveSilence) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const float fnan = std::numeric_limits<float>::quiet_NaN();
  const float finf = std::numeric_limits<float>::infinity();
  struct Case {
    float sample;
    double volume;
    std::int16_t expected;
  };
  const Case cases[] = {{0.5f, nan, 0},    {0.5f, inf, 0},     {0.5f, -inf, 0},
                        {fnan, 1.0, 0},    {finf, 1.0, 0},     {-finf, 1.0, 0},
                        {fnan, nan, 0},    {0.5f, 1.0, 16384}, {-1.0f, 1.0, -32768},
                        {1.0f, 2.0, 32767}};
  for (const Case& c : cases) {
    EXPECT_EQ(audio::float_to_pcm16(c.sample, c.volume), c.expected)
        << c.sample << " at " << c.volume;
  }
  EXPECT_EQ(audio::to_pcm16(nan), 0);
  EXPECT_EQ(audio::scale_pcm16(20000, nan), 0);
  EXPECT_EQ(audio::scale_pcm16(-20000, inf), 0);
  EXPECT_EQ(audio::scale_pcm16(-20000, 1.0), -20000);

  const auto tone = sine(49716 / 10, 500.0, 10000.0);
  for (const int rate_hz : {49716, 48000}) {
    const auto path = temp_file("nan.wav");
    std::string error;
    auto wav = WavWriter::create(path, rate_hz, nan, error);
    ASSERT_TRUE(wav) << error;
    wav->chip_samples(tone.data(), tone.size());
    EXPECT_EQ(wav->finish(), "");
    const WavData d = read_wav(path);
    EXPECT_GT(d.samples.size(), 4000u) << rate_hz;
    EXPECT_EQ(std::count(d.samples.begin(), d.samples.end(), 0),
              static_cast<std::ptrdiff_t>(d.samples.size()))
        << rate_hz;
    std::filesystem::remove(path);
  }
  auto device = stream({.volume = nan});
  device->chip_samples(tone.data(), tone.size());
  std::vector<std::int16_t> out(2000, 7);
  device->pull(out.data(), out.size());
  EXPECT_EQ(out, std::vector<std::int16_t>(2000, 0));
}

// The files a test made in the temporary folder, by the prefix of this process.
std::vector<std::string> leftovers(const std::string& name) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(temp_file("").parent_path())) {
    const std::string f = e.path().filename().string();
    // Temporary files are recognised by a leading dot and the target's name somewhere after it.
    // Finished targets have no leading dot and are not reported.
    if (f.find(temp_file(name).filename().string()) != std::string::npos && f.front() == '.') {
      found.push_back(f);
    }
  }
  return found;
}

// A WAV or VGM file is put in place only when complete: abandoned, or failing on the way
// (here: the file-size limit stands in for a full disk), the old file stays and no temporary
// file is left.
TEST(DriverAudio, WritersReplaceTheTargetOnlyWhenComplete) {
  const auto wav_path = temp_file("kept.wav");
  const auto vgm_path = temp_file("kept.vgm");
  // The stream is a temporary, closed at the end of the statement, so the old content is on disk
  // before the writers are created.
  std::ofstream(wav_path) << "old";
  std::ofstream(vgm_path) << "old";
  const auto tone = sine(49716, 500.0, 10000.0);
  std::string error;
  {
    auto wav = WavWriter::create(wav_path, 48000, 1.0, error);
    auto vgm = VgmWriter::create(vgm_path, error);
    ASSERT_TRUE(wav && vgm) << error;
    wav->chip_samples(tone.data(), tone.size());
    vgm->chip_write(100, 0x20, 0x01);
    wav->abandon();
  }  // the VGM, destroyed unfinished, is abandoned too
  EXPECT_EQ(read_bytes(wav_path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(read_bytes(vgm_path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  // Exceeding the limit raises SIGXFSZ, whose default action ends the process. With the signal
  // ignored, the write fails with an error that the writer can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so the process may raise it again afterwards. The full second
  // of tone needs about 96000 bytes and cannot fit.
  small.rlim_cur = 50000;  // half a second of 48000 Hz samples
  setrlimit(RLIMIT_FSIZE, &small);
  auto wav = WavWriter::create(wav_path, 48000, 1.0, error);
  ASSERT_TRUE(wav) << error;
  wav->chip_samples(tone.data(), tone.size());
  const std::string wav_error = wav->finish();
  // The limit covers every file this process writes, so it is lifted before the checks, which may
  // print output of their own.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  // Searching backwards from position 0 can match only at the start, which makes this a test for
  // the prefix.
  EXPECT_EQ(wav_error.rfind(wav_path.string() + ": cannot be written: ", 0), 0u) << wav_error;
  EXPECT_EQ(read_bytes(wav_path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(leftovers("kept"), std::vector<std::string>{});
  std::filesystem::remove(wav_path);
  std::filesystem::remove(vgm_path);
}

// A target that cannot seek (a FIFO, a pipe) is streamed: the header a file gets, but with sizes
// that say "unknown length", then the samples as they come, before finish().
TEST(DriverAudio, WavIntoAFifoStreamsWithAnUnknownLength) {
  const auto fifo = temp_file("pipe.wav");
  const auto file = temp_file("file.wav");
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::int16_t> in = {1, -2, 3, -4, 5};
  std::string error;
  {
    auto wav = WavWriter::create(file, 49716, 1.0, error);
    ASSERT_TRUE(wav) << error;
    wav->chip_samples(in.data(), in.size());
    ASSERT_EQ(wav->finish(), "");
  }
  std::vector<std::uint8_t> received;
  std::thread reader([&] { received = read_bytes(fifo); });
  auto wav = WavWriter::create(fifo, 49716, 1.0, error, WavWriter::Pipeline::plain);
  ASSERT_TRUE(wav) << error;
  wav->chip_samples(in.data(), in.size());
  const auto named = read_bytes(file);
  EXPECT_EQ(wav->finish(), "");
  reader.join();
  ASSERT_EQ(received.size(), named.size());
  EXPECT_EQ(u32(received, 4), 0xFFFFFFFFu);   // RIFF size: unknown
  EXPECT_EQ(u32(received, 40), 0xFFFFFFFFu);  // data size: unknown
  for (const std::size_t at : {4u, 40u}) {
    std::copy(named.begin() + at, named.begin() + at + 4, received.begin() + at);
  }
  EXPECT_EQ(received, named);
  std::filesystem::remove(fifo);
  std::filesystem::remove(file);
}

// A run that may pass a WAV's 4 GiB is written as RF64 with automatic downgrade: one that stays
// below is a WAV (with the room for RF64's sizes reserved in a JUNK chunk) whose sizes are its
// own; one that passes it is RF64, its 64-bit sizes true. Without that bound a plain WAV is
// refused at the limit rather than given sizes that wrap.
TEST(DriverAudio, AWavPastFourGibIsRf64AndNeverHasSizesThatWrap) {
  const auto path = temp_file("long.wav");
  const std::vector<std::int16_t> block(1 << 20, 7);
  const std::uint64_t past = (std::uint64_t{1} << 31) + 1000;  // samples: past 4 GiB of data
  auto sizes = [](const std::filesystem::path& p) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    const std::pair<int, sf_count_t> got{info.format & SF_FORMAT_TYPEMASK, info.frames};
    if (f != nullptr) sf_close(f);
    return got;
  };
  struct Case {
    std::optional<double> most_seconds;
    std::uint64_t samples;
    int format;  // as libsndfile reads the file; 0: refused
  };
  const Case cases[] = {
      {100000.0, 5000, SF_FORMAT_WAVEX},  // libsndfile's name for a WAV with RF64's format chunk
      {100000.0, past, SF_FORMAT_RF64},
      {std::nullopt, past, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    std::string error;
    auto wav = WavWriter::create(path, 49716, 1.0, error, WavWriter::Pipeline::second_thread,
                                 c.most_seconds);
    ASSERT_TRUE(wav) << error;
    for (std::uint64_t left = c.samples; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      wav->chip_samples(block.data(), n);
      left -= n;
    }
    const std::string finished = wav->finish();
    if (c.format == 0) {
      EXPECT_NE(finished.find("longer than a WAV file holds (4 GiB)"), std::string::npos)
          << finished;
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    ASSERT_EQ(finished, "");
    EXPECT_EQ(sizes(path), std::make_pair(c.format, static_cast<sf_count_t>(c.samples)));
    if (c.format == SF_FORMAT_WAVEX) {
      const auto bytes = read_bytes(path);
      EXPECT_EQ(u32(bytes, 4), bytes.size() - 8);
      EXPECT_EQ(u32(bytes, bytes.size() - c.samples * 2 - 4), c.samples * 2);
    }
    std::filesystem::remove(path);
  }
}

}  // namespace
}  // namespace driver_test
