/*
 * Turns driver calls into timed events and plays them on the chip. Calls put notes, controls and
 * tempo changes into queues; the renderer then alternates prepare, which applies what is due and
 * says how many samples may follow, with advance, which moves the clocks. Song position runs only
 * while playing, whereas the sample counter runs regardless and times delayed key-ons. One
 * sequence counter numbers the events of all queues, so events due at the same position are
 * applied in the order they were handed over.
 */
#include "driver/sequencer.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace driver {

namespace {

// Stands for "no event" in next_due; prepare tests for it before samples_until, where adding the
// step to it could overflow.
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

std::uint32_t den_word(std::uint16_t w) {
  return w == 0 ? 1u : w;
}

}  // namespace

Sequencer::Sequencer(RegisterSink sink) : chip_(std::move(sink)) {
  initialise();
}

// Immediate functions break to the common ending, which marks the driver attached again; release
// returns early so that its detached mark stays.
int Sequencer::call(Function function, const CallArgs& args) {
  switch (function) {
    case Function::initialise:
      initialise();
      break;
    case Function::release:
      stop_and_clear();
      detached_ = true;
      return 1;
    case Function::set_time:
      // Only the position moves: queued events and the voices' cursors keep their times, so after
      // a jump forward the events passed over fall due together.
      position_ = beats_to_units(args.word(0), args.word(1));
      break;
    case Function::play:
      playing_ = args.word(0) != 0;
      // Events already due are applied within the call, without waiting for the next prepare.
      if (playing_) apply_due();
      break;
    case Function::status:
      // What falls due at the next sample counts as applied: the status follows the count.
      if (playing_) apply_due();
      detached_ = false;
      return status();
    case Function::halt:
      stop_and_clear();
      break;
    case Function::set_mode:
      set_mode(args.word(0) != 0);
      break;
    case Function::volume:
      return queue_control(volume_event(args));
    case Function::tempo:
      return queue_tempo(args);
    case Function::transpose:
      transpose_ = args.signed_word(0);
      break;
    case Function::select_voice:
      if (args.word(0) >= kVoices) return 0;
      selected_ = args.word(0);
      break;
    case Function::note:
      return queue_note(args);
    case Function::timbre:
      return queue_control(timbre_event(args));
    case Function::bend:
      return queue_control(bend_event(args));
    case Function::ticks_per_beat:
      counts_per_beat_ = counts_per_beat(args.word(0));
      break;
    case Function::key_off:
      if (args.word(0) >= kVoices) return 0;
      key_off_now(args.word(0));
      break;
    case Function::wave_select:
      chip_.set_waveform_select(args.word(0) != 0);
      break;
    default:
      return 0;
  }
  detached_ = false;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The functions

void Sequencer::initialise() {
  for (Voice& v : voices_) v = Voice{};
  tempos_.clear();
  position_ = 0;
  // One unit per sample for each beat per minute, so this is a tempo of 120.
  step_ = 120;
  counts_per_beat_ = 60;
  transpose_ = 0;
  playing_ = false;
  chip_.clear_chip(true);
}

void Sequencer::stop_and_clear() {
  playing_ = false;
  for (int i = 0; i < kVoices; ++i) {
    Voice& v = voices_[i];
    key_off_now(i);
    v.notes.clear();
    v.controls.clear();
    // With the old cursor, status would stay busy until the dropped notes' time had passed, and
    // new notes would start after them.
    v.cursor = BeatPoint::from_units(position_);  // the emptied queue's timeline is dropped
  }
  tempos_.clear();
}

void Sequencer::set_mode(bool percussive) {
  // Setting the mode already in force must not cut off sounding voices.
  if (percussive == chip_.percussive()) return;
  for (int i = 6; i < kVoices; ++i) {
    // Key-off comes before the switch, while the chip still has the voice in its old place.
    key_off_now(i);
    voices_[i].timbre_on_chip = false;  // the voice moves to other operators
  }
  chip_.set_percussive(percussive);
}

// volume: vol, den, num, den.
Sequencer::Control Sequencer::volume_event(const CallArgs& args) {
  Control c;
  c.kind = ControlKind::volume;
  c.volume = {args.signed_word(0), static_cast<int>(den_word(args.word(1)))};
  c.time = beats_to_units(args.word(2), args.word(3));
  return c;
}

// timbre: off, seg, num, den; the 28 words are copied now.
Sequencer::Control Sequencer::timbre_event(const CallArgs& args) {
  Control c;
  c.kind = ControlKind::timbre;
  const std::uint16_t off = args.word(0), seg = args.word(1);
  for (int i = 0; i < Timbre::kWords; ++i) {
    c.timbre.words[i] =
        static_cast<std::int16_t>(args.read(seg, static_cast<std::uint16_t>(off + 2 * i)));
  }
  c.time = beats_to_units(args.word(2), args.word(3));
  return c;
}

// bend: whole, num, den semitones, from tn/td.
Sequencer::Control Sequencer::bend_event(const CallArgs& args) {
  Control c;
  c.kind = ControlKind::bend;
  // Whole 1 with fraction -1/4 gives 0.75 semitones, since the numerator is signed too.
  c.bend = args.signed_word(0) +
           static_cast<double>(args.signed_word(1)) / static_cast<double>(den_word(args.word(2)));
  c.time = beats_to_units(args.word(3), args.word(4));
  return c;
}

int Sequencer::queue_note(const CallArgs& args) {
  Voice& v = voices_[selected_];
  // Tested before the cursor moves or a sequence number is taken, so a refused note can be handed
  // over again unchanged.
  if (v.notes.full()) return 0;
  Note n;
  n.pitch = args.signed_word(0);
  n.time = v.cursor.units();
  const std::uint16_t duration = args.word(1);
  // The end is worked out from the exact cursor, not the rounded start. With the cursor at beat 3,
  // duration 1/2 and advance 1/1, the note runs from 3 to 3.5 and the next starts at 4. A zero
  // duration makes a rest.
  n.end = duration == 0 ? n.time : v.cursor.plus(duration, args.word(2)).units();
  n.seq = seq();
  v.cursor = v.cursor.plus(args.word(3), args.word(4));
  v.notes.push(n);
  return 1;
}

int Sequencer::queue_control(Control c) {
  Voice& v = voices_[selected_];
  if (v.controls.full()) return 0;
  c.seq = seq();
  v.controls.push(c);
  return 1;
}

int Sequencer::queue_tempo(const CallArgs& args) {
  if (tempos_.full()) return 0;
  Tempo t;
  // The tempo becomes the step that samples_until divides by, so it must stay positive.
  t.bpm = std::max(1, args.signed_word(0));
  t.time = beats_to_units(args.word(1), args.word(2));
  t.seq = seq();
  tempos_.push(t);
  return 1;
}

int Sequencer::status() const {
  if (!tempos_.empty()) return 1;
  for (const Voice& v : voices_) {
    if (!v.notes.empty() || !v.controls.empty() || v.sounding) return 1;
    // A final rest, or a gap after the last note, still counts as busy until its advance has
    // passed.
    if (position_ < v.cursor.units()) return 1;
  }
  return 0;
}

void Sequencer::key_off_now(int voice) {
  Voice& v = voices_[voice];
  if (v.keyed) chip_.key_off(voice);
  v.keyed = false;
  v.sounding = false;
  // Dropping the delayed key-on as well keeps a silenced voice from starting again one sample
  // later.
  v.key_on_pending = false;
}

// ---------------------------------------------------------------------------------------------
// Applying the song

std::uint64_t Sequencer::prepare(std::uint64_t max_samples) {
  if (playing_) {
    // Due notes must leave their queues first, so that look_ahead sees the note that really comes
    // next.
    apply_due();
    look_ahead();
  }
  std::uint64_t n = max_samples;
  for (int i = 0; i < kVoices; ++i) {
    Voice& v = voices_[i];
    if (!v.key_on_pending) continue;
    // Measured in rendered samples, not song position, so a delayed key-on still happens if the
    // song is stopped meanwhile.
    if (v.key_on_at <= samples_) {
      key_on(i);
    } else {
      n = std::min(n, v.key_on_at - samples_);
    }
  }
  if (playing_) {
    const std::int64_t due = next_due();
    if (due != kNever) n = std::min(n, samples_until(due));
    // Wake one sample before a keyed voice's next note, to key it off early (see look_ahead).
    for (const Voice& v : voices_) {
      if (!v.keyed || v.notes.empty()) continue;
      const Note& next = v.notes.front();
      // A note 10 samples away limits the run to 9, after which look_ahead finds it one sample
      // off. Rests need no early key-off.
      if (next.end > next.time)
        n = std::min(n, std::max<std::uint64_t>(samples_until(next.time), 2) - 1);
    }
  }
  // At least one sample is granted, so the render loop moves on even when something is overdue.
  return std::max<std::uint64_t>(n, 1);
}

void Sequencer::advance(std::uint64_t samples) {
  samples_ += samples;
  if (playing_) position_ += step_ * static_cast<std::int64_t>(samples);
}

void Sequencer::apply_due() {
  while (pop_earliest_due()) {
  }
}

// Applies the event due first (by time, then hand-over); false when nothing is due.
bool Sequencer::pop_earliest_due() {
  Source source = Source::none;
  int voice = -1;
  std::int64_t time = kNever;
  std::uint64_t order = 0;
  auto consider = [&](Source s, int vi, std::int64_t t, std::uint64_t q) {
    // Only events at or before the current position compete; the earliest wins, and equal times go
    // to the lower sequence number.
    if (t > position_) return;
    if (source == Source::none || t < time || (t == time && q < order)) {
      source = s;
      voice = vi;
      time = t;
      order = q;
    }
  };
  if (!tempos_.empty()) consider(Source::tempo, -1, tempos_.front().time, tempos_.front().seq);
  for (int i = 0; i < kVoices; ++i) {
    const Voice& v = voices_[i];
    if (!v.controls.empty()) {
      consider(Source::control, i, v.controls.front().time, v.controls.front().seq);
    }
    if (!v.notes.empty())
      consider(Source::note_start, i, v.notes.front().time, v.notes.front().seq);
    // An end carries its note's own number, so at equal times it precedes the start of a note
    // queued later.
    if (v.sounding) consider(Source::note_end, i, v.end, v.sounding_seq);
  }
  switch (source) {
    case Source::none:
      return false;
    case Source::tempo:
      step_ = tempos_.front().bpm;
      tempos_.pop();
      break;
    case Source::control: {
      // Copied before the pop, which shifts later items into the slot that front refers to.
      const Control c = voices_[voice].controls.front();
      voices_[voice].controls.pop();
      apply_control(voice, c);
      break;
    }
    case Source::note_start: {
      const Note n = voices_[voice].notes.front();
      voices_[voice].notes.pop();
      start_note(voice, n);
      break;
    }
    case Source::note_end:
      end_note(voice);
      break;
  }
  return true;
}

// A keyed voice whose next note starts at the next sample is keyed off now: a key-off and a
// key-on in the same sample would not restart the chip's envelope.
void Sequencer::look_ahead() {
  const std::int64_t next_position = position_ + step_;
  for (int i = 0; i < kVoices; ++i) {
    Voice& v = voices_[i];
    if (!v.keyed || v.notes.empty()) continue;
    const Note& next = v.notes.front();
    if (next.end > next.time && next.time <= next_position) key_off_now(i);
  }
}

void Sequencer::start_note(int voice, const Note& n) {
  // A note still sounding on the voice is left alone by a rest.
  if (n.end == n.time) return;  // a rest: it only moves the timeline on
  Voice& v = voices_[voice];
  // The timbre must be on the chip before the key goes on, or the note would begin with the old
  // sound.
  ensure_timbre(voice);
  v.sounding = true;
  v.end = n.end;
  v.pitch = n.pitch;
  v.sounding_seq = n.seq;
  if (v.keyed) {
    // Late, or overlapping the note before: key off now and on again at the next sample.
    chip_.key_off(voice);
    v.keyed = false;
    v.key_on_pending = true;
    // This makes prepare grant a single sample, in which the chip sees the key released.
    v.key_on_at = samples_ + 1;
    return;
  }
  key_on(voice);
}

void Sequencer::end_note(int voice) {
  key_off_now(voice);
}

void Sequencer::key_on(int voice) {
  Voice& v = voices_[voice];
  // Pitch is worked out at this moment; a later transpose leaves the sounding note as it is until
  // a bend retunes it or the next key-on.
  chip_.key_on(voice, frequency_of(v));
  v.keyed = true;
  v.key_on_pending = false;
}

void Sequencer::apply_control(int voice, const Control& c) {
  Voice& v = voices_[voice];
  switch (c.kind) {
    case ControlKind::timbre:
      v.timbre = c.timbre;
      v.timbre_on_chip = false;
      ensure_timbre(voice);
      break;
    case ControlKind::volume:
      v.volume = c.volume;
      // If the timbre is not on the chip yet, the stored volume goes out with it in ensure_timbre.
      if (v.timbre_on_chip) chip_.write_volume(voice, v.timbre, v.volume);
      break;
    case ControlKind::bend:
      v.bend = c.bend;
      if (v.keyed) chip_.retune(voice, frequency_of(v), true);
      break;
  }
}

Frequency Sequencer::frequency_of(const Voice& v) const {
  // Pitch 7, transpose -12 and bend 0.5 give -4.5 semitones from middle C.
  return frequency_for(static_cast<double>(v.pitch) + transpose_ + v.bend);
}

void Sequencer::ensure_timbre(int voice) {
  Voice& v = voices_[voice];
  // A voice without a channel in the current mode keeps its flag false, so the write is tried
  // again at its next note.
  if (v.timbre_on_chip || !chip_.has_channel(voice)) return;
  chip_.write_timbre(voice, v.timbre, v.volume);
  v.timbre_on_chip = true;
}

// Looking at the queue fronts is enough, because each queue holds its events in time order.
std::int64_t Sequencer::next_due() const {
  std::int64_t t = tempos_.empty() ? kNever : tempos_.front().time;
  for (const Voice& v : voices_) {
    if (!v.controls.empty()) t = std::min(t, v.controls.front().time);
    if (!v.notes.empty()) t = std::min(t, v.notes.front().time);
    if (v.sounding) t = std::min(t, v.end);
  }
  return t;
}

std::uint64_t Sequencer::samples_until(std::int64_t units) const {
  if (units <= position_) return 0;
  // Rounds up: 250 units at step 120 take 3 samples, as 2 would reach only 240.
  return static_cast<std::uint64_t>((units - position_ + step_ - 1) / step_);
}

}  // namespace driver
