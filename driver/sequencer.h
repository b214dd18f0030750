// The driver's functions and its song: the queues the caller fills, the song clock, and the
// events applied to the chip as they fall due, sample by sample.
#pragma once

#include <cstdint>
#include <functional>

#include "driver/chip_voices.h"
#include "driver/functions.h"
#include "driver/queues.h"
#include "driver/song_time.h"
#include "driver/timbre.h"

namespace driver {

// The caller's memory as the driver reads it: the word at seg:off (offsets wrap in the segment).
using WordReader = std::function<std::uint16_t(std::uint16_t seg, std::uint16_t off)>;

// The argument block of one call: words at ES:BX, ES:BX+2, ...
struct CallArgs {
  const WordReader& read;
  std::uint16_t seg = 0;
  std::uint16_t off = 0;
  std::uint16_t word(int i) const { return read(seg, static_cast<std::uint16_t>(off + 2 * i)); }
  int signed_word(int i) const { return static_cast<std::int16_t>(word(i)); }
};

class Sequencer {
 public:
  static constexpr std::size_t kNoteQueue = 128;
  static constexpr std::size_t kControlQueue = 128;
  static constexpr std::size_t kTempoQueue = 64;

  explicit Sequencer(RegisterSink sink);

  // Runs driver function `function` and returns its result (AX); a number that names no
  // function returns 0.
  int call(Function function, const CallArgs& args);

  // Before the next sample: applies what is due. Returns how many samples may be rendered
  // before the sequencer must be asked again (1 to max_samples).
  std::uint64_t prepare(std::uint64_t max_samples);
  // `samples` have been rendered.
  void advance(std::uint64_t samples);

  // The count the caller reads: song position in counts, 32 bits.
  std::uint32_t count() const { return units_to_count(position_, counts_per_beat_); }
  bool playing() const { return playing_; }
  // Function::release detached the driver: it must no longer touch its resident memory.
  bool detached() const { return detached_; }

 private:
  struct Note {
    std::int64_t time = 0;  // start
    std::int64_t end = 0;   // end of its sounding time; == time: it does not sound
    int pitch = 0;
    std::uint64_t seq = 0;
  };
  enum class ControlKind { timbre, volume, bend };
  struct Control {
    std::int64_t time = 0;
    std::uint64_t seq = 0;
    ControlKind kind = ControlKind::timbre;
    Timbre timbre;
    Volume volume;
    double bend = 0;
  };
  struct Tempo {
    std::int64_t time = 0;
    std::uint64_t seq = 0;
    int bpm = 120;
  };
  struct Voice {
    Timbre timbre = default_timbre();
    Volume volume;
    double bend = 0;
    BeatPoint cursor;
    Fifo<Note, kNoteQueue> notes;
    TimeOrdered<Control, kControlQueue> controls;
    bool sounding = false;  // a note holds the voice until `end`
    std::int64_t end = 0;
    int pitch = 0;
    std::uint64_t sounding_seq = 0;
    bool keyed = false;           // the chip has it keyed on
    bool key_on_pending = false;  // keys on at sample `key_on_at` (retrigger after a key-off)
    std::uint64_t key_on_at = 0;
    bool timbre_on_chip = false;
  };
  enum class Source { none, tempo, control, note_start, note_end };

  // The functions.
  void initialise();
  void stop_and_clear();
  void set_mode(bool percussive);
  static Control volume_event(const CallArgs& args);
  static Control timbre_event(const CallArgs& args);
  static Control bend_event(const CallArgs& args);
  int queue_note(const CallArgs& args);
  int queue_control(Control c);
  int queue_tempo(const CallArgs& args);
  int status() const;
  void key_off_now(int voice);

  // Applying the song.
  void apply_due();
  bool pop_earliest_due();
  void look_ahead();
  void start_note(int voice, const Note& n);
  void end_note(int voice);
  void apply_control(int voice, const Control& c);
  void key_on(int voice);
  Frequency frequency_of(const Voice& v) const;
  void ensure_timbre(int voice);
  std::int64_t next_due() const;
  std::uint64_t samples_until(std::int64_t units) const;
  std::uint64_t seq() { return next_seq_++; }

  ChipVoices chip_;
  Voice voices_[kVoices];
  TimeOrdered<Tempo, kTempoQueue> tempos_;
  std::int64_t position_ = 0;  // song position in units, at the start of the next sample
  std::int64_t step_ = 120;    // units per sample: the tempo in beats per minute
  std::int64_t counts_per_beat_ = 60;
  int transpose_ = 0;
  int selected_ = 0;
  bool playing_ = false;
  bool detached_ = false;
  std::uint64_t samples_ = 0;  // samples rendered
  std::uint64_t next_seq_ = 0;
};

}  // namespace driver
