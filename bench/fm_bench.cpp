// Samples generated per second with all nine channels sounding: melodic, and rhythm mode
// (six melodic channels and the five drums). Notes are struck again every 8192 samples, so
// attacks, decays and releases keep running. Real time is 49 716 samples a second.
// The skipping of channels that cannot be heard, on against off in one run: the title song's
// register log (sparse), the two programs above (dense) and the same with short notes (sparse);
// "speedup" is the processor time with skipping off over the time with it on (on_us, off_us:
// per iteration).
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <vector>

#include "fm/chip.h"
#include "fm/vgm.h"
#include "song_tools/song_log.h"

namespace {

constexpr std::size_t kBlock = 1024;
constexpr int kBlocksPerNote = 8;

constexpr int modulator_offset(int ch) {
  return 8 * (ch / 3) + ch % 3;
}

// A varied patch per channel: multipliers, feedback, both connections, tremolo and vibrato,
// all four waveforms.
void set_patch(fm::Chip& chip, int ch) {
  const int m = modulator_offset(ch);
  const int c = m + 3;
  chip.write(0x20 + m, static_cast<std::uint8_t>(0x21 + (ch % 4) + (ch % 2 ? 0x40 : 0)));
  chip.write(0x20 + c, static_cast<std::uint8_t>(0x01 + (ch % 3 == 0 ? 0x80 : 0)));
  chip.write(0x40 + m, static_cast<std::uint8_t>(0x10 + ch * 2));
  chip.write(0x40 + c, 0x40);
  chip.write(0x60 + m, 0xF3);
  chip.write(0x60 + c, static_cast<std::uint8_t>(0xC2 + ch % 3));
  chip.write(0x80 + m, 0x25);
  chip.write(0x80 + c, 0x36);
  chip.write(0xE0 + m, static_cast<std::uint8_t>(ch % 4));
  chip.write(0xE0 + c, static_cast<std::uint8_t>((ch + 1) % 4));
  chip.write(0xC0 + ch, static_cast<std::uint8_t>(((ch % 7 + 1) << 1) | (ch == 4 ? 1 : 0)));
}

void key(fm::Chip& chip, int ch, bool on) {
  const int fnum = 0x158 + 37 * ch;
  chip.write(0xA0 + ch, static_cast<std::uint8_t>(fnum & 0xFF));
  chip.write(0xB0 + ch,
             static_cast<std::uint8_t>((on ? 0x20 : 0) | ((2 + ch % 5) << 2) | (fnum >> 8)));
}

void strike(fm::Chip& chip, int channels, bool rhythm) {
  std::int16_t scratch = 0;
  for (int ch = 0; ch < channels; ++ch) key(chip, ch, false);
  if (rhythm) chip.write(0xBD, 0xE0);
  chip.generate(&scratch, 1);  // the envelopes see the key-off before the key-on
  for (int ch = 0; ch < channels; ++ch) key(chip, ch, true);
  if (rhythm) chip.write(0xBD, 0xFF);
}

void set_up(fm::Chip& chip, bool rhythm) {
  chip.write(0x01, 0x20);  // waveform select on
  for (int ch = 0; ch < 9; ++ch) set_patch(chip, ch);
  if (rhythm) {
    for (int ch = 6; ch < 9; ++ch) key(chip, ch, false);  // drum pitches, keyed through BDh
  }
}

void run(benchmark::State& state, bool rhythm) {
  fm::Chip chip;
  set_up(chip, rhythm);
  const int melodic = rhythm ? 6 : 9;
  std::vector<std::int16_t> out(kBlock);
  std::int64_t samples = 0;
  int block = 0;
  for (auto _ : state) {
    if (block++ % kBlocksPerNote == 0) strike(chip, melodic, rhythm);
    chip.generate(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    samples += kBlock;
  }
  // Real time is fm::Chip::kRateHz samples a second; the goal is 330 times that.
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
}

void BM_FmMelodicNineChannels(benchmark::State& state) {
  run(state, false);
}
void BM_FmRhythmSixChannelsFiveDrums(benchmark::State& state) {
  run(state, true);
}

BENCHMARK(BM_FmMelodicNineChannels);
BENCHMARK(BM_FmRhythmSixChannelsFiveDrums);

// This thread's processor time: the machine's other load and a virtual machine's stolen time
// stay out of it.
struct Clock {
  using duration = std::chrono::nanoseconds;
  static duration now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  }
};

// Processor time of `work`, added to `total`.
template <typename Work>
void timed(Clock::duration& total, Work&& work) {
  const Clock::duration start = Clock::now();
  work();
  total += Clock::now() - start;
}

void report(benchmark::State& state, Clock::duration on, Clock::duration off, double samples) {
  const double iterations = static_cast<double>(state.iterations());
  state.counters["on_us"] = std::chrono::duration<double, std::micro>(on).count() / iterations;
  state.counters["off_us"] = std::chrono::duration<double, std::micro>(off).count() / iterations;
  state.counters["speedup"] =
      std::chrono::duration<double>(off).count() / std::chrono::duration<double>(on).count();
  state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
}

// Each iteration renders the whole song twice, with skipping off and on, a block of each in
// turn. quiet_share: the share of channels found quiet after each block.
void BM_FmSkipTitleSong(benchmark::State& state) {
  static const fm::VgmLog log =
      song_log::register_log(WALKDEMO_DATA_DIR, "TITLE.ROL", "STANDARD.BNK").value_or(fm::VgmLog{});
  if (log.writes.empty()) {
    state.SkipWithError("the title song or its bank cannot be used (build music_data)");
    return;
  }
  std::vector<std::int16_t> out(4096);
  Clock::duration on{};
  Clock::duration off{};
  double samples = 0;
  double quiet = 0;
  double blocks = 0;
  for (auto _ : state) {
    fm::Renderer skipping(log);
    fm::Renderer plain(log);
    plain.chip().set_skip_silent(false);
    for (bool more = true; more;) {
      timed(off, [&] { plain.render(out); });
      benchmark::DoNotOptimize(out.data());
      timed(on, [&] { more = skipping.render(out) == out.size(); });
      benchmark::DoNotOptimize(out.data());
      quiet += std::popcount(skipping.chip().quiet_channels()) / 9.0;
      ++blocks;
    }
    samples += 2.0 * static_cast<double>(log.length_samples());
  }
  report(state, on, off, samples);
  state.counters["quiet_share"] = quiet / blocks;
}
BENCHMARK(BM_FmSkipTitleSong)->Unit(benchmark::kMillisecond);

// The programs above, a block at a time with skipping off and on, on two chips in step. A note
// released at block `release` of its kBlocksPerNote (0: never) fades quickly (RR 15), so its
// channel is silent for the rest of the note: released at block 1 most of the time, at block 5
// about a third. quiet_share is the share of the chip's nine channels (in rhythm mode six and
// the three drum units) found quiet after each block.
void in_step(benchmark::State& state, bool rhythm, int release) {
  std::array<fm::Chip, 2> chips;
  chips[0].set_skip_silent(false);
  const int melodic = rhythm ? 6 : 9;
  for (fm::Chip& chip : chips) {
    set_up(chip, rhythm);
    if (release != 0) {
      for (int ch = 0; ch < 9; ++ch) {
        chip.write(static_cast<std::uint8_t>(0x80 + modulator_offset(ch)), 0x2F);
        chip.write(static_cast<std::uint8_t>(0x80 + modulator_offset(ch) + 3), 0x3F);
      }
    }
  }
  std::vector<std::int16_t> out(kBlock);
  Clock::duration on{};
  Clock::duration off{};
  double samples = 0;
  double quiet = 0;
  int block = 0;
  for (auto _ : state) {
    const int phase = block++ % kBlocksPerNote;
    for (int c = 0; c < 2; ++c) {
      fm::Chip& chip = chips[c];
      if (phase == 0) strike(chip, melodic, rhythm);
      if (release != 0 && phase == release) {
        for (int ch = 0; ch < melodic; ++ch) key(chip, ch, false);
        if (rhythm) chip.write(0xBD, 0xE0);
      }
      timed(c == 1 ? on : off, [&] { chip.generate(out.data(), out.size()); });
      benchmark::DoNotOptimize(out.data());
    }
    quiet += std::popcount(chips[1].quiet_channels()) / 9.0;
    samples += 2 * kBlock;
  }
  report(state, on, off, samples);
  state.counters["quiet_share"] = quiet / static_cast<double>(state.iterations());
}

void BM_FmSkipMelodicNineChannels(benchmark::State& state) {
  in_step(state, false, 0);
}
void BM_FmSkipRhythmSixChannelsFiveDrums(benchmark::State& state) {
  in_step(state, true, 0);
}
void BM_FmSkipShortNotesNineChannels(benchmark::State& state) {
  in_step(state, false, 1);
}
void BM_FmSkipShortNotesRhythm(benchmark::State& state) {
  in_step(state, true, 1);
}
void BM_FmSkipAThirdQuietNineChannels(benchmark::State& state) {
  in_step(state, false, 5);
}
void BM_FmSkipAThirdQuietRhythm(benchmark::State& state) {
  in_step(state, true, 5);
}
BENCHMARK(BM_FmSkipMelodicNineChannels);
BENCHMARK(BM_FmSkipRhythmSixChannelsFiveDrums);
BENCHMARK(BM_FmSkipShortNotesNineChannels);
BENCHMARK(BM_FmSkipShortNotesRhythm);
BENCHMARK(BM_FmSkipAThirdQuietNineChannels);
BENCHMARK(BM_FmSkipAThirdQuietRhythm);

}  // namespace
