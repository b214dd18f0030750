// A_ETC: the driver's use and removal, the host's names for the song and the bank, the pump and
// its controls, the song length, replay from memory, the position tracking, and the host's
// switches.
#include <algorithm>
#include <cstring>

#include "music/internal.h"
#include "music/music.h"

namespace music {

// Set to their start values by reset_a_etc (reset_music), which every host runs before it uses
// the library; C++ gives them only zero here.
std::int16_t A_turn;
std::int16_t A_fast;

std::int16_t A_play_pos;
std::int16_t A_result0;
std::int16_t A_result1;
std::int16_t A_result2;
std::int16_t A_endtick;
std::int16_t A_endbeat;
std::int16_t A_BPM;
std::int16_t A_play_endtime;
std::uint32_t A_music_end_count;

MUSIC_POS A_musicpos;
std::int16_t A_this_tick;
std::int16_t A_beats_pos;
std::int16_t A_tempo_pos;
std::int16_t A_volume_pos[kVoices];

namespace {

constexpr int kDosInt = 0x21;
constexpr std::uint16_t kDataSegWord = 0x0211;    // in the driver's program segment
constexpr std::uint16_t kNowTickOffset = 0x06C2;  // in the driver's data segment
constexpr std::uint16_t kEnvironmentWord = 0x002C;

// Pump states.
constexpr int kNotSetUp = 0;
constexpr int kSending = 1;
constexpr int kDraining = 2;
constexpr int kEnded = 3;

// Pump results: key codes.
constexpr int kKeyEscape = 27;
constexpr int kKeyReturn = 13;

constexpr std::uint32_t kEndWaitTicks = 90;  // BIOS ticks, about 4.9 s

// Copies a name the host gives; one too long for the buffer is kept as an empty name, which
// the set-up refuses as a file that cannot be opened.
void keep_name(char (&out)[80], const char* name) {
  const std::size_t length = std::strlen(name);
  if (length >= sizeof out) {
    out[0] = '\0';
    return;
  }
  std::memcpy(out, name, length + 1);
}

// Seconds of `ticks` at `bpm`, in single precision; false when the 16-bit divisor is 0.
bool span_seconds(std::int16_t ticks, std::int16_t bpm, float& seconds) {
  const auto divisor = static_cast<std::int16_t>(A_TPB * bpm);
  if (divisor == 0) return false;
  seconds = static_cast<float>(static_cast<double>(ticks) * 60.0 / static_cast<double>(divisor));
  return true;
}

// The end wait: once the tracked tick has reached the song's last tick, the song counts as
// ended 90 BIOS ticks later even while the driver still plays.
void end_wait() {
  if (A_this_tick < A_endtick) return;
  if (A_music_end_count == 0) {
    A_music_end_count = bios_ticks();
  } else if (bios_ticks() >= static_cast<std::uint32_t>(A_music_end_count + kEndWaitTicks)) {
    A_play_pos = kEnded;
    A_music_end_count = 0;
  }
}

// DOS function 49h: releases the memory block at `segment`; false when DOS refuses.
bool release_block(std::uint16_t segment) {
  pc::REGS regs{};
  pc::SREGS sregs{};
  regs.h.ah = 0x49;
  sregs.es = segment;
  pc::int86x(kDosInt, &regs, &regs, &sregs);
  return regs.x.cflag == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The driver: found, and removed from memory.

int A_use() {
  A_sound_driver = static_cast<std::int16_t>(A_exist_sound());
  A_driver_vector = pc::getvect(kDriverInt);
  A_driver_seg = A_driver_vector.seg();
  A_sounddata_seg = static_cast<std::uint16_t>(pc::peek(A_driver_seg, kDataSegWord));
  A_nowtick_ptr = pc::far_ptr<std::uint32_t>(A_sounddata_seg, kNowTickOffset);
  return A_sound_driver;
}

int A_unsound() {
  if (A_exist_sound() == 0) return 0;
  pc::REGS regs{};
  pc::SREGS sregs{};
  regs.x.ax = 0x3500 | kDriverInt;
  pc::int86x(kDosInt, &regs, &regs, &sregs);
  const std::uint16_t program_seg = sregs.es;
  A_sound_call(kFnRelease);
  const auto environment_seg = static_cast<std::uint16_t>(pc::peek(program_seg, kEnvironmentWord));
  if (!release_block(program_seg)) return 0;
  const bool environment_released = release_block(environment_seg);
  // Once its program block is gone the driver is gone: the vector is cleared either way, and the
  // player makes no further call (a song still set up is released without one).
  regs = pc::REGS{};
  sregs = pc::SREGS{};
  regs.x.ax = 0x2500 | kDriverInt;
  regs.x.dx = 0;
  sregs.ds = 0;
  pc::int86x(kDosInt, &regs, &regs, &sregs);
  A_sound_driver = 0;
  return environment_released ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The host's names for the song and the bank.

void A_rol_name(const char* filename) {
  keep_name(A_rolname, filename);
}
void A_bank_name(const char* filename) {
  keep_name(A_bankname, filename);
}

// ---------------------------------------------------------------------------------------------
// The pump: 27 no driver or a failed set-up, 13 the song ended on this call, 0 otherwise.

int A_play_music() {
  if (A_sound_driver == 0) return kKeyEscape;
  switch (A_play_pos) {
    case kNotSetUp:
      A_result0 = static_cast<std::int16_t>(A_setup_melo(A_rolname, A_bankname));
      if (A_result0 != 0) return kKeyEscape;
      A_result1 = 1;
      A_result2 = 1;
      A_play_endtime = static_cast<std::int16_t>(A_end_time());
      A_play_pos = kSending;
      return 0;
    case kSending:
      A_result1 = static_cast<std::int16_t>(A_send_melo());
      if (A_fast == 0) A_middle_process();
      if (A_result1 != 1) A_play_pos = kDraining;
      return 0;
    case kDraining:
      A_result2 = static_cast<std::int16_t>(A_sound_call(kFnStatus));
      if (A_fast == 0) A_middle_process();
      if (A_result2 != 1) A_play_pos = kEnded;
      end_wait();
      return 0;
    case kEnded:
      if (A_turn != 0) {
        A_replay();
      } else {
        A_play_off();
      }
      return kKeyReturn;
    default:
      return 0;
  }
}

int A_play_music_start() {
  return A_play_music();
}

void A_play_off() {
  if (A_sound_driver == 0) {
    // The driver was removed while a song was set up: the song is released, the driver not
    // called. Without a driver no song was ever set up, and nothing happens.
    if (A_play_pos != kNotSetUp) {
      A_un_init();
      A_play_pos = kNotSetUp;
      A_etc_end_process();
    }
    return;
  }
  A_un_init();
  A_init_card();
  A_play_pos = kNotSetUp;
  A_etc_end_process();
}

void A_play_pause_on() {
  if (A_sound_driver == 0) return;
  A_sound_call(kFnPlay, 0);
  for (int v = 0; v < kVoices; ++v) A_sound_call(kFnKeyOff, v);
}

void A_play_pause_off() {
  if (A_sound_driver == 0) return;
  A_sound_call(kFnPlay, 1);
}

void A_etc_end_process() {
  A_this_tick = 0;
  A_beats_pos = 0;
  A_tempo_pos = 0;
  for (int v = 0; v < kVoices; ++v) {
    A_musicpos.note_pos[v] = 0;
    A_musicpos.note_tick[v] = 0;
    A_musicpos.note_endtick[v] = 0;
    A_volume_pos[v] = 0;
  }
  A_music_end_count = 0;
}

// ---------------------------------------------------------------------------------------------
// Song length. A song without tempo events plays at its basic tempo throughout; a span whose
// divisor (ticks per beat times tempo, in 16 bits) is 0 makes the length 0.

int A_end_time() {
  std::uint16_t last = 0;
  for (const EVENT_REC& rec : A_recs)
    last = std::max(last, static_cast<std::uint16_t>(rec.end_time));
  A_endtick = static_cast<std::int16_t>(last);

  const int count = change.tempo_count;
  const pc::far_ptr<TEMPO_EVENT> tempo = A_recs[0].tempo_data;
  double total = 0.0;
  float seconds = 0.0f;
  bool ok = true;
  if (count <= 0 || !tempo) {
    ok = span_seconds(A_endtick, A_basic_tempo, seconds);
    total += seconds;
  } else {
    ok = span_seconds(tempo[0].time, A_basic_tempo, seconds);
    total += seconds;
    for (int i = 1; ok && i < count; ++i) {
      const auto ticks = static_cast<std::int16_t>(tempo[i].time - tempo[i - 1].time);
      ok = span_seconds(ticks, tempo_bpm(tempo[i - 1]), seconds);
      total += seconds;
    }
    const TEMPO_EVENT& final_event = tempo[count - 1];
    const auto ticks = static_cast<std::int16_t>(A_endtick - final_event.time);
    ok = ok && span_seconds(ticks, tempo_bpm(final_event), seconds);
    total += seconds;
  }
  A_endbeat_info();
  if (!ok) return 0;
  const double rounded = total + 0.5;
  if (!(rounded > -32768.0 && rounded < 32768.0)) return 0;
  return static_cast<std::int16_t>(rounded);
}

void A_endbeat_info() {
  A_BPM = rolfile.rol_head.beats_per_measure;
  A_endbeat = A_TPB > 0 ? static_cast<std::int16_t>(A_endtick / A_TPB) : std::int16_t{0};
}

// ---------------------------------------------------------------------------------------------
// Replay from the start, from memory.

void A_replay() {
  constexpr int kStartBeat = 0;
  A_sound_call(kFnHalt);
  A_active = 0;
  A_sound_call(kFnInitialise);
  A_etc_end_process();
  A_replay_sub(0);
  A_play_pos = kSending;
  A_sound_call(kFnTicksPerBeat, A_TPB);
  A_setstarttick = static_cast<std::int16_t>(kStartBeat * A_TPB);
  A_sound_call(kFnSetTime, A_setstarttick, A_TPB);
  A_sound_call(kFnTempo, A_basic_tempo, 0, A_TPB);
  A_sound_call(kFnSetMode, A_not_drum_mode == 0 ? 1 : 0);
  A_sound_call(kFnWaveSelect, 1);
  A_sound_call(kFnTranspose, 0);
}

// Rewinds every stream of every voice to its first event (starting tick 0 only).
void A_replay_sub(int starttick) {
  if (starttick != 0) return;
  EVENT_REC& first = A_recs[0];
  first.tempo_count = static_cast<std::int16_t>(first.tempo_count + first.tempo_ptr);
  first.tempo_ptr = 0;
  for (EVENT_REC& e : A_recs) {
    e.note_ptr = 0;
    e.now_time = 0;
    e.instr_count = static_cast<std::int16_t>(e.instr_count + e.instr_ptr);
    e.instr_ptr = 0;
    e.vol_count = static_cast<std::int16_t>(e.vol_count + e.vol_ptr);
    e.vol_ptr = 0;
    e.pitch_count = static_cast<std::int16_t>(e.pitch_count + e.pitch_ptr);
    e.pitch_ptr = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Position tracking.

void A_middle_process() {
  if (A_clock_per_tick < 1 || A_TPB < 1) return;  // no song has been set up
  A_this_tick =
      static_cast<std::int16_t>(A_get_nowtick() / static_cast<std::uint32_t>(A_clock_per_tick));
  const pc::far_ptr<TEMPO_EVENT> tempo = A_recs[0].tempo_data;
  while (A_tempo_pos < change.tempo_count && tempo[A_tempo_pos].time <= A_this_tick) {
    ++A_tempo_pos;
  }
  for (int v = 0; v < kVoices; ++v) {
    const EVENT_REC& rec = A_recs[v];
    if (rec.end_time <= 0) continue;
    std::int16_t& pos = A_musicpos.note_pos[v];
    std::int16_t& tick = A_musicpos.note_tick[v];
    while (tick <= A_this_tick && pos < change.note_count[v]) {
      A_musicpos.oldnote_tick[v] = tick;
      tick = static_cast<std::int16_t>(tick + rec.note_data[pos].dure);
      ++pos;
    }
    std::int16_t& vol = A_volume_pos[v];
    while (vol + 1 < change.vol_count[v] && rec.vol_data[vol + 1].time <= A_this_tick) ++vol;
  }
  A_beats_pos = static_cast<std::int16_t>(A_this_tick / A_TPB);
}

// ---------------------------------------------------------------------------------------------
// The host's switches.

void A_turn_on() {
  A_turn = 1;
}
void A_turn_off() {
  A_turn = 0;
}
void A_fast_on() {
  A_fast = 1;
}
void A_fast_off() {
  A_fast = 0;
}

// ---------------------------------------------------------------------------------------------
// The module's state back to its initial values.

void reset_a_etc() {
  A_turn = 0;
  A_fast = 1;
  A_play_pos = 0;
  A_result0 = 0;
  A_result1 = 0;
  A_result2 = 0;
  A_endtick = 0;
  A_endbeat = 0;
  A_BPM = 0;
  A_play_endtime = 0;
  A_music_end_count = 0;
  A_musicpos = MUSIC_POS{};
  A_this_tick = 0;
  A_beats_pos = 0;
  A_tempo_pos = 0;
  for (auto& v : A_volume_pos) v = 0;
}

std::vector<GlobalBytes> a_etc_state() {
  std::vector<GlobalBytes> s;
  add_global(s, "A_turn", A_turn);
  add_global(s, "A_fast", A_fast);
  add_global(s, "A_play_pos", A_play_pos);
  add_global(s, "A_result0", A_result0);
  add_global(s, "A_result1", A_result1);
  add_global(s, "A_result2", A_result2);
  add_global(s, "A_endtick", A_endtick);
  add_global(s, "A_endbeat", A_endbeat);
  add_global(s, "A_BPM", A_BPM);
  add_global(s, "A_play_endtime", A_play_endtime);
  add_global(s, "A_music_end_count", A_music_end_count);
  add_global(s, "A_musicpos", A_musicpos);
  add_global(s, "A_this_tick", A_this_tick);
  add_global(s, "A_beats_pos", A_beats_pos);
  add_global(s, "A_tempo_pos", A_tempo_pos);
  add_global(s, "A_volume_pos", A_volume_pos);
  return s;
}

}  // namespace music
