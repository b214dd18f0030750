// A_ETC: the driver's use and removal, the pump's and the position tracking's globals, and the
// host's switches. (The pump, the controls, the replay and the tracking join this module.)
#include "music/music.h"

namespace music {

std::int16_t A_turn = 0;
std::int16_t A_fast = 1;

std::int16_t A_play_pos = 0;
std::int16_t A_result0 = 0;
std::int16_t A_result1 = 0;
std::int16_t A_result2 = 0;
std::int16_t A_endtick = 0;
std::int16_t A_endbeat = 0;
std::int16_t A_BPM = 0;
std::int16_t A_play_endtime = 0;
std::uint32_t A_music_end_count = 0;

MUSIC_POS A_musicpos;
std::int16_t A_this_tick = 0;
std::int16_t A_beats_pos = 0;
std::int16_t A_tempo_pos = 0;
std::int16_t A_volume_pos[kVoices];

namespace {

constexpr int kDriverInt = 0x65;
constexpr int kDosInt = 0x21;
constexpr std::uint16_t kDataSegWord = 0x0211;   // in the driver's program segment
constexpr std::uint16_t kNowTickOffset = 0x06C2;  // in the driver's data segment
constexpr std::uint16_t kEnvironmentWord = 0x002C;
constexpr int kDriverStop = 1;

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
  A_sound_call(kDriverStop);
  const auto environment_seg =
      static_cast<std::uint16_t>(pc::peek(program_seg, kEnvironmentWord));
  if (!release_block(program_seg)) return 0;
  const bool environment_released = release_block(environment_seg);
  // Once its program block is gone the driver is gone: the vector is cleared either way.
  regs = pc::REGS{};
  sregs = pc::SREGS{};
  regs.x.ax = 0x2500 | kDriverInt;
  regs.x.dx = 0;
  sregs.ds = 0;
  pc::int86x(kDosInt, &regs, &regs, &sregs);
  return environment_released ? 1 : 0;
}

void A_turn_on() { A_turn = 1; }
void A_turn_off() { A_turn = 0; }
void A_fast_on() { A_fast = 1; }
void A_fast_off() { A_fast = 0; }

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

}  // namespace music
