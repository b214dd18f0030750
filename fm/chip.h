// A register-level model of the two-operator FM synthesis chip (YM3812 class) and its DAC:
// nine channels of two operators, four waveforms, rhythm mode, two timers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fm/tables.h"

namespace fm {

class Chip {
 public:
  static constexpr int kRateHz = 49716;

  Chip();  // in the reset state
  void reset();
  // Takes effect from the next generated sample.
  void write(std::uint8_t reg, std::uint8_t value);
  // Bit 7 IRQ (either flag), bit 6 timer 1 flag, bit 5 timer 2 flag; the low bits read 0.
  std::uint8_t status() const;
  // Native-rate mono samples: the DAC's value.
  void generate(std::int16_t* out, std::size_t count);

  // Whether a channel that cannot be heard is advanced without computing its samples (on by
  // default). Either way every sample and every field of the state are the same; benchmarks and
  // tests switch it off to compare.
  void set_skip_silent(bool on) { skip_silent_ = on; }
  // The channels the next sample would skip, whatever the setting: bit c for channel c (in
  // rhythm mode 6 the bass drum, 7 the hi-hat and snare drum, 8 the tom-tom and top cymbal).
  std::uint32_t quiet_channels() const { return quiet_voices(); }
  // Every field, the setting above included.
  bool operator==(const Chip&) const = default;

 private:
  enum class Stage : std::uint8_t { kAttack, kDecay, kSustain, kRelease };

  // What the sample loop reads and writes for one operator.
  struct Operator {
    std::uint32_t phase = 0;             // accumulator; bits 18–9 are the phase index
    std::uint32_t step = 0;              // phase increment per sample, vibrato included
    std::uint32_t atten = kSilentAtten;  // 8 × envelope attenuation, capped
    std::int32_t audible = 0;            // −1: output goes to the mix; 0: gated out
    const std::uint16_t* wave = nullptr;
    bool operator==(const Operator&) const = default;
  };

  // One channel as the sample loop sees it.
  struct Voice {
    Operator mod;
    Operator car;
    std::int32_t fb1 = 0;  // the modulator's previous output
    std::int32_t fb2 = 0;  // and the one before
    std::int32_t fb_shift = 0;
    std::int32_t fb_mask = 0;   // −1 with feedback on
    std::int32_t fm_mask = -1;  // −1: the carrier is modulated (CON = 0)
    std::int32_t add_mask = 0;  // −1: the modulator is heard too (CON = 1)
    bool operator==(const Voice&) const = default;
  };

  // Register fields and envelope state of one operator slot.
  struct Slot {
    bool am = false;
    bool vib = false;
    bool egt = false;
    bool ksr = false;
    std::uint8_t mult2 = 1;  // 2 × frequency multiplier
    std::uint8_t ksl = 0;    // KSL code as written (bits 7–6 of 40h+)
    std::uint8_t tl = 0;
    std::uint8_t ar = 0;
    std::uint8_t dr = 0;
    std::uint8_t sl = 0;  // compared with the level's top 5 bits (SL 15 → 31)
    std::uint8_t rr = 0;
    std::uint8_t ks = 0;  // rate offset from key scaling
    bool key = false;
    Stage stage = Stage::kRelease;
    std::int16_t level = 511;
    std::int16_t base_atten = 0;  // 4·TL + KSL, envelope units
    std::int8_t group = -1;       // the envelope candidate set it belongs to
    std::uint8_t rate = kNoRate;  // effective rate of the current stage, taken at refresh
    bool operator==(const Slot&) const = default;
  };

  struct Channel {
    std::uint16_t fnum = 0;
    std::uint8_t block = 0;
    std::uint8_t ksn = 0;  // key-scale number, taken at the last A0h/B0h write
    bool key = false;
    bool operator==(const Channel&) const = default;
  };

  struct Timer {
    std::uint8_t preset = 0;
    std::uint16_t count = 0;
    std::uint8_t sub = 0;  // samples since the last count
    bool running = false;
    bool masked = false;
    bool flag = false;
    bool operator==(const Timer&) const = default;
  };

  // registers.cpp
  void write_operator(int group, int slot, std::uint8_t value);
  void write_channel(int group, int ch, std::uint8_t value);
  void write_rhythm(std::uint8_t value);
  void write_timer_control(std::uint8_t value);
  void update_slot(int slot);
  void update_step(int slot);
  void update_keys();
  void update_algorithm(int ch);
  Operator& op(int slot);

  // envelope.cpp
  void envelope_update(int slot, const std::uint8_t* steps);
  void refresh(int slot);
  void refresh_atten(int slot);
  int register_rate(const Slot& s) const;

  // generate.cpp
  template <bool kRhythm>
  void run(std::int16_t* out, std::size_t count);
  template <bool kRhythm>
  void run_sparse(std::int16_t* out, std::size_t count, std::uint32_t quiet);
  template <bool kLag>
  static std::int32_t melodic(Voice& v, const Tables& t);
  static std::int32_t bass_drum(Voice& bd, const Tables& t);
  template <bool kHiHatSnare, bool kTomCymbal>
  std::int32_t metal_drums(Voice& hh_sd, Voice& tom_tc, const Tables& t);
  // The phases of a chunk's start that quiet drums' history is worked out from.
  struct MetalStart {
    std::uint32_t hihat;         // slot 13's phase
    std::uint32_t tom;           // slot 14's
    std::uint32_t cymbal;        // slot 17's
    std::uint32_t cymbal_index;  // cymbal_phase_
  };
  std::uint32_t quiet_voices() const;
  bool quiet(int ch, bool modulator_heard) const;
  void skip_modulator(Voice& v, std::uint32_t count);
  void skip_metal_drums(std::uint32_t count, const MetalStart& start, bool hihat_snare,
                        bool tom_cymbal);
  void envelope_clock();
  std::size_t chunk_limit() const;
  void finish_chunk(std::size_t count);
  void advance_timer(Timer& t, int period, std::size_t count, bool& overflow_at_end);

  const Tables* tables_ = &tables();

  std::array<Voice, 9> voices_{};
  std::array<Slot, 18> slots_{};
  std::array<Channel, 9> channels_{};
  std::array<std::uint8_t, 9> feedback_{};  // C0h+ FB
  std::array<bool, 9> additive_{};          // C0h+ CON

  bool wse_ = false;
  bool csm_enabled_ = false;
  bool nts_ = false;
  bool dam_ = false;
  bool dvb_ = false;
  bool rhythm_ = false;
  std::uint8_t drum_keys_ = 0;  // BDh bits 4–0
  bool csm_pulse_ = false;      // all operators keyed for this sample

  // Envelope clock and the operators it must look at each sample.
  std::uint32_t eg_counter_ = 0;  // T
  std::uint8_t eg_parity_ = 0;    // P
  std::uint8_t eg_k_ = 0;
  std::uint8_t eg_l_ = 0;
  std::uint32_t eg_dirty_ = 0;                // slots whose state changes whatever the clock says
  std::uint32_t eg_fast_ = 0;                 // slots at rates 48 and up: may step every sample
  std::array<std::uint32_t, 18> eg_class_{};  // slots at slow rates, by rate / 4 (+ 2)

  // LFOs: counted in samples.
  std::uint32_t sample_index_ = 0;  // N
  std::uint8_t trem_pos_ = 0;
  std::uint8_t vib_pos_ = 0;
  std::uint8_t trem_ = 0;  // tremolo attenuation, taken at the end of each sample
  bool dam_changed_ = false;

  std::uint32_t noise_ = 1;
  std::uint32_t cymbal_phase_ = 0;  // slot 17's phase index, kept while in rhythm mode

  Timer timer1_{};
  Timer timer2_{};

  bool skip_silent_ = true;
};

}  // namespace fm
