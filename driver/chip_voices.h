// The driver's eleven voices on the chip's nine channels: which operators and registers a voice
// uses in percussive and in melodic mode, and the writes that key, tune and voice it.
//
// Percussive mode (BDh bit 5 set): voices 0-5 melodic on channels 0-5; voice 6 bass drum
// (channel 6, both operators), 7 snare (channel 7's carrier), 8 tom-tom (channel 8's modulator),
// 9 top cymbal (channel 8's carrier), 10 hi-hat (channel 7's modulator), keyed through BDh bits
// 4, 3, 2, 1, 0. Melodic mode: voices 0-8 on channels 0-8; voices 9 and 10 have no channel.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "driver/pitch.h"
#include "driver/timbre.h"

namespace driver {

inline constexpr int kVoices = 11;

// Receives every register write the driver makes, in order.
using RegisterSink = std::function<void(std::uint8_t reg, std::uint8_t value)>;

class ChipVoices {
 public:
  explicit ChipVoices(RegisterSink sink);

  // Writes 0 to every register of the chip's map, then sets the mode's BDh.
  void clear_chip(bool percussive);
  void set_percussive(bool percussive);
  bool percussive() const { return percussive_; }
  void set_waveform_select(bool on);

  // True when `voice` sounds in the current mode.
  bool has_channel(int voice) const;
  // Writes the voice's operator and connection registers.
  void write_timbre(int voice, const Timbre& t, Volume v);
  // Rewrites only the levels the volume scales.
  void write_volume(int voice, const Timbre& t, Volume v);
  // Keys the voice on at `f`, or retunes a sounding voice (`key` tells whether it sounds).
  void key_on(int voice, Frequency f);
  void retune(int voice, Frequency f, bool key);
  void key_off(int voice);

 private:
  enum class Kind { melodic, bass_drum, single_drum };
  struct Slot {
    Kind kind = Kind::melodic;
    int channel = -1;   // frequency channel written by the voice's notes; -1: none
    int op_offset = 0;  // melodic and bass drum: the modulator; single drum: its operator
    std::uint8_t bd_bit = 0;
  };
  Slot slot(int voice) const;
  void write(std::uint8_t reg, std::uint8_t value) { sink_(reg, value); }
  void write_operator(int offset, const OperatorParams& p, int level, int wave);
  void write_levels(const Slot& s, const Timbre& t, Volume v);

  RegisterSink sink_;
  bool percussive_ = true;
  std::uint8_t bd_ = 0;               // BDh as last written
  std::array<std::uint8_t, 9> b0_{};  // B0h+ch as last written
};

}  // namespace driver
