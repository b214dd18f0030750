#include "midi/rol_midi_gather.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "midi/rol_midi.h"

namespace rol_midi {

namespace {

constexpr int kMaxBpm = 1000;  // a beat of 60 ms; a faster tempo is taken as damage

struct Merged {
  std::uint64_t tick;
  int track;
  std::size_t index;
};

struct ChannelState {
  int program = 0;
  std::uint64_t program_tick = 0;
  int volume = 100, expression = 127;  // General MIDI's power-on values
  int rpn_msb = 127, rpn_lsb = 127;    // none selected
  double range = 2;                    // bend range in semitones
  int bend = 8192;
};

// What is wrong with a set-tempo event, or nothing.
std::optional<std::string> tempo_problem(const midi::Event& e, int& bpm) {
  const auto us = midi::tempo_us(e);
  if (!us) return "a tempo event of " + std::to_string(e.bytes.size()) + " bytes (it has 3)";
  if (*us == 0) return std::string("an absurd tempo of 0 microseconds a quarter note");
  bpm = static_cast<int>(std::lround(60'000'000.0 / *us));
  if (bpm > kMaxBpm) {
    return "an absurd tempo of " + std::to_string(bpm) + " beats a minute (at most " +
           std::to_string(kMaxBpm) + ")";
  }
  return std::nullopt;
}

double rol_pitch(const ChannelState& c, int& clamped) {
  const double p = 1.0 + (c.bend - 8192) / 8191.0 * c.range;
  if (p < 0 || p > 2) {
    ++clamped;
    return std::clamp(p, 0.0, 2.0);
  }
  return p;
}

// The file's events in the order they sound: by tick, a track's own order kept, the tracks in
// file order at one tick.
std::vector<Merged> merged_events(const midi::File& file) {
  std::size_t events_in_all = 0;
  for (const auto& track : file.tracks) events_in_all += track.events.size();
  std::vector<Merged> merged;
  merged.reserve(events_in_all);
  for (std::size_t t = 0; t < file.tracks.size(); ++t) {
    const auto& events = file.tracks[t].events;
    for (std::size_t i = 0; i < events.size(); ++i) {
      merged.push_back({events[i].tick, static_cast<int>(t), i});
    }
  }
  std::stable_sort(merged.begin(), merged.end(),
                   [](const Merged& a, const Merged& b) { return a.tick < b.tick; });
  return merged;
}

// One pass over the merged events, with what the events set so far.
class Gathering {
 public:
  Gathering(const midi::File& file, Gathered& g)
      : file_(file),
        g_(g),
        note_channels_(file.tracks.size()),
        track_end_(file.tracks.size(), 0),
        track_name_(file.tracks.size(), -1),
        name_tick_(file.tracks.size(), 0) {
    std::size_t note_ons = 0;
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
      for (const auto& e : file.tracks[t].events) {
        if (e.kind() == midi::kNoteOn && e.is_channel()) {
          note_channels_[t].insert(e.channel());
          if (e.data2 > 0) ++note_ons;
        }
        track_end_[t] = std::max(track_end_[t], e.tick);
      }
    }
    g_.notes.reserve(note_ons);
  }

  std::optional<std::string> run() {
    const std::vector<Merged> merged = merged_events(file_);
    for (std::size_t m = 0; m < merged.size(); ++m) {
      const auto& [tick, t, i] = merged[m];
      const midi::Event& e = file_.tracks[static_cast<std::size_t>(t)].events[i];
      if (e.status == midi::kMeta) {
        if (auto problem = meta(tick, t, e)) return problem;
      } else if (e.is_channel()) {
        channel_event(tick, t, m, e);
      }
    }
    end_open_notes();
    return std::nullopt;
  }

 private:
  // A tempo, the first time signature, or a track's instrument name.
  std::optional<std::string> meta(std::uint64_t tick, int t, const midi::Event& e) {
    const auto track = static_cast<std::size_t>(t);
    if (e.meta_type == midi::kMetaTempo) {
      int bpm = 0;
      if (const auto problem = tempo_problem(e, bpm)) {
        return "track " + std::to_string(t + 1) + " at tick " + std::to_string(tick) + ": " +
               *problem;
      }
      g_.tempos.push_back({tick, bpm});
    } else if (e.meta_type == midi::kMetaTimeSignature && !time_signature_ && e.bytes.size() >= 2) {
      time_signature_ = true;
      const int nn = e.bytes[0];
      const int dd = e.bytes[1];
      if (dd <= 2 && nn * 4 % (1 << dd) == 0 && nn * 4 / (1 << dd) >= 1) {
        g_.beats_per_measure = nn * 4 / (1 << dd);
      } else if (nn >= 1) {
        g_.beats_per_measure = nn;
      }
    } else if (e.meta_type == midi::kMetaInstrumentName && note_channels_[track].size() <= 1) {
      // A track of several channels' notes does not say which channel a name is for.
      track_name_[track] = static_cast<int>(g_.names.size());
      g_.names.emplace_back(e.bytes.begin(), e.bytes.end());
      name_tick_[track] = tick;
    }
    return std::nullopt;
  }

  void channel_event(std::uint64_t tick, int t, std::size_t m, const midi::Event& e) {
    ChannelState& c = ch_[e.channel()];
    switch (e.kind()) {
      case midi::kNoteOn:
      case midi::kNoteOff:
        note(tick, t, m, e);
        break;
      case midi::kProgram:
        c.program = e.data1;
        c.program_tick = tick;
        break;
      case midi::kPitchBend:
        c.bend = e.data1 | e.data2 << 7;
        g_.pitch[e.channel()].push_back({tick, rol_pitch(c, g_.clamped_bends)});
        break;
      case midi::kControl:
        control(tick, e);
        break;
      default:
        break;
    }
  }

  // A note-off ends the oldest note of its key; a second note-on of a sounding key too.
  void note(std::uint64_t tick, int t, std::size_t m, const midi::Event& e) {
    const int n = e.channel();
    const ChannelState& c = ch_[n];
    const auto track = static_cast<std::size_t>(t);
    auto& list = open_[{t, n, e.data1}];
    if (!list.empty()) {
      g_.notes[list.front()].off = tick;
      list.erase(list.begin());
    }
    if (e.kind() != midi::kNoteOn || e.data2 == 0) return;
    Note note;
    note.track = t;
    note.channel = n;
    note.key = e.data1;
    note.on = note.off = tick;
    note.velocity = e.data2;
    note.order = m;
    note.name = track_name_[track];
    note.program = c.program;
    const bool named = note.name >= 0 && !g_.names[static_cast<std::size_t>(note.name)].empty();
    note.instrument_tick = std::max(c.program_tick, named ? name_tick_[track] : 0);
    list.push_back(g_.notes.size());
    g_.notes.push_back(note);
    if (n == kDrumChannel) g_.drums = true;
  }

  // Volume and expression; the bend range (registered parameter 0).
  void control(std::uint64_t tick, const midi::Event& e) {
    const int n = e.channel();
    ChannelState& c = ch_[n];
    switch (e.data1) {
      case 7:
      case 11:
        (e.data1 == 7 ? c.volume : c.expression) = e.data2;
        g_.volume[n].push_back({tick, c.volume / 127.0 * (c.expression / 127.0)});
        break;
      case 101:
        c.rpn_msb = e.data2;
        break;
      case 100:
        c.rpn_lsb = e.data2;
        break;
      case 6:
      case 38:
        if (c.rpn_msb == 0 && c.rpn_lsb == 0) {
          const double cents = e.data1 == 6 ? std::fmod(c.range, 1.0) * 100 : e.data2;
          const double semis = e.data1 == 6 ? e.data2 : std::floor(c.range);
          c.range = semis + cents / 100.0;
          if (c.bend != 8192) g_.pitch[n].push_back({tick, rol_pitch(c, g_.clamped_bends)});
        }
        break;
      default:
        break;
    }
  }

  // A note still sounding at the end of its track ends there.
  void end_open_notes() {
    for (auto& [key, list] : open_) {
      for (std::size_t k : list) {
        g_.notes[k].off = track_end_[static_cast<std::size_t>(std::get<0>(key))];
      }
    }
  }

  const midi::File& file_;
  Gathered& g_;
  std::vector<std::set<int>> note_channels_;  // by track, the channels of its note-ons
  std::vector<std::uint64_t> track_end_;      // by track, its last event's tick
  std::vector<int> track_name_;               // by track, its latest name in g_.names, or -1
  std::vector<std::uint64_t> name_tick_;      // by track, when it was named
  ChannelState ch_[kChannels];
  // Open notes by track, channel and key, oldest first.
  std::map<std::tuple<int, int, int>, std::vector<std::size_t>> open_;
  bool time_signature_ = false;
};

}  // namespace

std::optional<std::string> gather(const midi::File& file, Gathered& g) {
  return Gathering(file, g).run();
}

}  // namespace rol_midi
