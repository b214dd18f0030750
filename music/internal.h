// Shared by the music library's modules, not part of its interface: the sound driver's interrupt
// and function numbers, the BIOS tick count, the tempo rule of the player, and the helper of
// the modules' state functions.
#pragma once

#include <cstdint>
#include <vector>

#include "music/music.h"
#include "pc/pc.h"

namespace music {

// The driver's interrupt and functions (SI at the interrupt), named as the driver names them
// (driver::Function). music/ never includes driver/: a test pins each number to the driver's.
inline constexpr int kDriverInt = 0x65;

inline constexpr int kFnInitialise = 0;
inline constexpr int kFnRelease = 1;  // before the driver's memory is released
inline constexpr int kFnSetTime = 2;
inline constexpr int kFnPlay = 3;    // 1 play, 0 stop
inline constexpr int kFnStatus = 4;  // 1 while queued events remain
inline constexpr int kFnHalt = 5;
inline constexpr int kFnSetMode = 6;  // 1 percussive, 0 melodic
inline constexpr int kFnVolume = 8;
inline constexpr int kFnTempo = 9;
inline constexpr int kFnTranspose = 10;
inline constexpr int kFnSelectVoice = 12;
inline constexpr int kFnNote = 14;
inline constexpr int kFnTimbre = 16;
inline constexpr int kFnBend = 17;
inline constexpr int kFnTicksPerBeat = 18;
inline constexpr int kFnKeyOff = 20;
inline constexpr int kFnWaveSelect = 23;

// The BIOS tick count at 0040:006Ch, read with interrupts off so it is one value.
inline std::uint32_t bios_ticks() {
  const pc::far_ptr<std::uint32_t> tick(0x0040, 0x006C);
  pc::disable();
  const std::uint32_t now = *tick;
  pc::enable();
  return now;
}

// A tempo event's beats per minute: its multiplier of A_basic_tempo, truncated toward zero and
// held at 1 or more (a_play.cpp). The tempo sender and the song length both use it.
std::int16_t tempo_bpm(const TEMPO_EVENT& t_event);

using pc::add_global;  // the *_state functions

}  // namespace music
