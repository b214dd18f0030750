/*
 * Plays a song by calling the music library's pump in a loop, with a millisecond of modelled time
 * between calls, and fills an Outcome as it goes. The pump's return value and A_play_pos steer the
 * loop: they tell a failed set-up, a finished play and the tail after the last play apart.
 * Progress gets its song length from song_seconds, which reads the library's own tables, so
 * begin_play has to come after the pump call that set the song up. Timing runs on the machine's
 * clock; wall time only helps decide how often the progress line is redrawn.
 */
#include "host/player/player.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "music/music.h"
#include "pc/pc.h"
#include "shell/stop_signals.h"

namespace host::player {

namespace {

constexpr std::uint16_t kPumpIntervalUs = 1000;  // modelled time between pump calls
constexpr double kProgressIntervalS = 0.1;
constexpr int kDeviceTailMs = 300;
constexpr int kEscape = 27;
constexpr int kReturn = 13;
constexpr int kPumpEnded = 3;  // A_play_pos once the song has ended, before the call that says so

// The wait is CX:DX in microseconds; with CX zero, one call covers at most 65535.
void wait_us(std::uint16_t us) {
  pc::REGS regs{};
  regs.x.ax = 0x8600;
  regs.x.cx = 0;
  regs.x.dx = us;
  pc::int86(0x15, &regs, &regs);
}

// Seconds of a play as m:ss; none below 0.
std::string play_clock(double seconds) {
  return clock_text(seconds < 0 ? 0 : static_cast<long>(seconds));
}

}  // namespace

std::string clock_text(long seconds) {
  // The sign comes off before the division, so the remainder cannot be negative: -75 gives
  // "-1:15".
  const long s = seconds < 0 ? -seconds : seconds;
  char text[32];
  std::snprintf(text, sizeof text, "%s%ld:%02ld", seconds < 0 ? "-" : "", s / 60, s % 60);
  return text;
}

namespace {

// A tempo event's beats per minute, as the library sends it: truncated, saturated to 16 bits,
// at least 1.
long event_bpm(const music::TEMPO_EVENT& e) {
  const double bpm = static_cast<double>(e.tempo) * static_cast<double>(music::A_basic_tempo);
  // Only NaN differs from itself; it would pass both range tests below and reach a cast that is
  // undefined for it.
  if (!(bpm == bpm)) return 1;
  const long whole = bpm >= 32767.0 ? 32767 : bpm <= -32768.0 ? -32768 : static_cast<long>(bpm);
  return whole < 1 ? 1 : whole;
}

// One span's seconds, rounded to single precision as the library rounds them; false for a
// divisor of 0.
bool span(std::int16_t ticks, long bpm, double& total) {
  // Ticks over ticks per beat gives beats, and 60 over the tempo gives seconds per beat: 480 ticks
  // at 240 per beat and 120 bpm add 1 second. On a zero divisor the total is left as it was.
  const long divisor = static_cast<long>(music::A_TPB) * bpm;
  if (divisor == 0) return false;
  total += static_cast<float>(static_cast<double>(ticks) * 60.0 / static_cast<double>(divisor));
  return true;
}

}  // namespace

long song_seconds() {
  std::uint16_t last = 0;
  for (const music::EVENT_REC& rec : music::A_recs) {
    last = std::max(last, static_cast<std::uint16_t>(rec.end_time));
  }
  // The maximum is taken unsigned, then reread as signed 16 bits, so an end of 40000 counts as
  // -25536 and the length can come out negative.
  const auto end = static_cast<std::int16_t>(last);
  const int count = music::change.tempo_count;
  const auto tempo = music::A_recs[0].tempo_data;
  double total = 0.0;
  bool ok = true;
  if (count <= 0 || !tempo) {
    ok = span(end, music::A_basic_tempo, total);
  } else {
    // The basic tempo holds up to the first event, each event's tempo up to the next one, and the
    // last event's up to the song's end.
    ok = span(tempo[0].time, music::A_basic_tempo, total);
    for (int i = 1; ok && i < count; ++i) {
      ok = span(static_cast<std::int16_t>(tempo[i].time - tempo[i - 1].time),
                event_bpm(tempo[i - 1]), total);
    }
    ok = ok && span(static_cast<std::int16_t>(end - tempo[count - 1].time),
                    event_bpm(tempo[count - 1]), total);
  }
  // Rounded as the library rounds: a half added, then cut toward zero.
  return ok ? static_cast<long>(total + 0.5) : 0;  // NOLINT(bugprone-incorrect-roundings)
}

void Progress::begin_play() {
  play_start_ns_ = machine_.now_ns();
  length_s_ = song_seconds();
}

void Progress::update(int play, bool force) {
  if (!shown_ && !listener_) return;
  const double now_s = static_cast<double>(machine_.now_ns()) / 1e9;
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // A redraw is skipped only while both clocks are inside the interval, so the line keeps moving
  // when modelled time runs much slower or faster than the wall.
  if (!force && now_s - last_model_s_ < kProgressIntervalS &&
      wall_s - last_wall_s_ < kProgressIntervalS) {
    return;
  }
  last_model_s_ = now_s;
  last_wall_s_ = wall_s;
  // The fallback keeps the divisions below from dividing by zero. With 4 beats a measure, position
  // 9 shows as measure 3 beat 2.
  const int per_measure = music::A_BPM > 0 ? music::A_BPM : 4;
  const int beat = music::A_beats_pos;
  const double in_play = static_cast<double>(machine_.now_ns() - play_start_ns_) / 1e9;
  char text[160];
  int length =
      std::snprintf(text, sizeof text, "  %s / %s   measure %d beat %d",
                    play_clock(in_play).c_str(), play_clock(static_cast<double>(length_s_)).c_str(),
                    beat / per_measure + 1, beat % per_measure + 1);
  if (loops_ == 0) {
    std::snprintf(text + length, sizeof text - length, "   play %d", play + 1);
  } else if (loops_ != 1) {
    std::snprintf(text + length, sizeof text - length, "   play %d of %d", play + 1, loops_);
  }
  if (listener_) listener_(text);
  if (!shown_) return;
  // The trailing blanks wipe up to three characters left over from a longer line.
  std::fprintf(stderr, "\r%s   ", text);
  std::fflush(stderr);
  used_ = true;
}

void Progress::end() {
  if (used_) std::fprintf(stderr, "\n");
  used_ = false;
}

void play(const Plan& plan, Progress& progress, Outcome& out) {
  music::reset_music();
  out.driver = music::A_use() != 0;
  if (!out.driver) return;
  music::A_rol_name(plan.song.c_str());
  music::A_bank_name(plan.bank.c_str());
  music::A_fast_off();
  if (plan.loops != 1) music::A_turn_on();
  for (;;) {
    if (shell::stop_signal() != 0) {
      music::A_play_off();
      out.stopped_by = shell::stop_signal();
      break;
    }
    // Read before the pump call, which moves the position on.
    const bool setting_up = music::A_play_pos == 0;
    const int result = music::A_play_music();
    if (result == kEscape) {
      out.setup = music::A_result0;
      break;
    }
    if (setting_up) {
      if (plan.on_set_up) plan.on_set_up();
      progress.begin_play();
    }
    if (result == kReturn) {
      ++out.plays;
      if (plan.loops != 0 && out.plays >= plan.loops) break;  // the pump stopped and released it
      // Looping goes off while one play remains: with 3 loops, at the second reported end, so that
      // the third is final.
      if (plan.loops != 0 && out.plays == plan.loops - 1) music::A_turn_off();
      progress.begin_play();
    }
    progress.update(out.plays);
    const bool last_play = plan.loops != 0 && out.plays == plan.loops - 1;
    if (plan.silent && last_play && music::A_play_pos == kPumpEnded) {
      for (int ms = 0; ms < kTailMostMs && shell::stop_signal() == 0 && !plan.silent(); ++ms) {
        wait_us(kPumpIntervalUs);
      }
    }
    wait_us(kPumpIntervalUs);
  }
  progress.end();  // also after the run, should it be cut short
  // On the device, what is queued for it still plays out.
  if (plan.to_device && out.stopped_by == 0 && out.setup == 0) {
    for (int i = 0; i < kDeviceTailMs && shell::stop_signal() == 0; ++i) wait_us(1000);
  }
}

}  // namespace host::player
