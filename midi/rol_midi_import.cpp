// MIDI to ROL: the file's notes and controllers gathered per channel, quantised to the ROL grid,
// each note given a voice, and the voices' volume, pitch and instrument events derived (the
// gathering is rol_midi_gather.h, the summary rol_midi_summary.cpp).
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "midi/rol_midi.h"
#include "midi/rol_midi_gather.h"

namespace rol_midi {

namespace {

constexpr int kDefaultUs = 500'000;  // the tempo of a file until its first set-tempo: 120

// ---------------------------------------------------------------------------------------------
// One conversion at one grid.

struct Placed {
  int start, end, pitch;
  const Note* note;
};

struct Voice {
  std::vector<Placed> notes;
  int free_from = 0;  // the end of its last note
  int last_channel = -1;
  std::string instrument;  // as chosen, empty before the first
  std::vector<songtext::RolInstrEvent> instruments;
};

// The instruments chosen so far, shared by the conversions at each grid: a name (by its index in
// Gathered::names, -1 for none) is looked up in the bank once, a program's family once.
class Choices {
 public:
  explicit Choices(const std::vector<std::string>& names) : names_(names) {}

  const Chosen& melodic(const std::vector<std::string>& bank, int name, int program) {
    if (name >= 0 && !text(name).empty()) {
      auto it = named_.find(name);
      if (it == named_.end()) {
        std::optional<Chosen> chosen;
        if (bank_has(bank, text(name))) chosen = Chosen{text(name), "instrument name"};
        it = named_.emplace(name, chosen).first;
      }
      if (it->second) return *it->second;
    }
    auto it = by_program_.find(program);
    if (it == by_program_.end()) {
      it = by_program_.emplace(program, choose_melodic(bank, "", program)).first;
    }
    return it->second;
  }

  const Chosen& drum(const std::vector<std::string>& bank, int name, int voice) {
    const auto key = std::make_pair(name, voice);
    auto it = drums_.find(key);
    if (it == drums_.end()) {
      static const std::string none;
      it = drums_.emplace(key, choose_drum(bank, name < 0 ? none : text(name), voice)).first;
    }
    return it->second;
  }

 private:
  const std::string& text(int name) const { return names_[static_cast<std::size_t>(name)]; }

  const std::vector<std::string>& names_;
  std::map<int, std::optional<Chosen>> named_;
  std::map<int, Chosen> by_program_;
  std::map<std::pair<int, int>, Chosen> drums_;
};

struct Build {
  songtext::RolSong song;
  ImportReport report;
  bool fits = true;  // no note cut or dropped at the limits of time and notes a voice
};

class Converter {
 public:
  Converter(const midi::File& file, const Gathered& g, const std::vector<std::string>& bank,
            Choices& choices, bool melodic, int grid)
      : file_(file), g_(g), bank_(bank), melodic_(melodic), grid_(grid), choices_(choices) {}

  Build run() {
    b_.report.ticks_per_beat = grid_;
    b_.report.melodic = melodic_;
    b_.report.notes = static_cast<int>(g_.notes.size());
    b_.song.ticks_per_beat = grid_;
    b_.song.beats_per_measure = g_.beats_per_measure;
    b_.song.music_mode = melodic_ ? 1 : 0;
    tempos();
    place_notes();
    for (int v = 0; v < songtext::kVoices; ++v) finish_voice(v);
    fit_memory();
    if (g_.clamped_bends)
      b_.report.events_cut["pitch bends past a semitone, held there"] = g_.clamped_bends;
    return std::move(b_);
  }

 private:
  int q(std::uint64_t tick) const {
    const std::uint64_t d = static_cast<std::uint64_t>(file_.division);
    const std::uint64_t t = (tick * static_cast<std::uint64_t>(grid_) * 2 + d) / (2 * d);
    return t > static_cast<std::uint64_t>(std::numeric_limits<int>::max() / 2)
               ? std::numeric_limits<int>::max() / 2
               : static_cast<int>(t);
  }

  void drop(const std::string& why) { ++b_.report.dropped[why]; }

  void tempos() {
    int basic = static_cast<int>(std::lround(60'000'000.0 / kDefaultUs));
    if (!g_.tempos.empty() && g_.tempos.front().first == 0) basic = g_.tempos.front().second;
    b_.report.basic_tempo = basic;
    b_.song.basic_tempo = basic;
    auto& list = b_.song.tempos;
    list.push_back({0, 1.0});
    for (const auto& [tick, bpm] : g_.tempos) {
      const int at = q(tick);
      if (at > kMaxTick) {
        ++b_.report.events_cut["tempo changes past tick 32767"];
        continue;
      }
      float m = static_cast<float>(static_cast<double>(bpm) / basic);
      while (played_tempo(basic, m) < bpm) m = std::nextafter(m, 1e9f);
      while (played_tempo(basic, m) > bpm) m = std::nextafter(m, 0.0f);
      if (list.back().time == at) {
        list.back().value = m;
      } else {
        list.push_back({at, m});
      }
    }
    if (list.size() > static_cast<std::size_t>(kMaxValueEvents)) {
      b_.report.events_cut["tempo changes past the track's 10922"] +=
          static_cast<int>(list.size()) - kMaxValueEvents;
      list.resize(kMaxValueEvents);
    }
  }

  const Chosen& melodic_instrument(const Note& n) {
    return choices_.melodic(bank_, n.name, n.program);
  }

  const Chosen& drum_instrument(const Note& n, int voice) {
    return choices_.drum(bank_, n.name, voice);
  }

  // The voice for a melodic note starting at `start`, or -1.
  int melodic_voice(const Note& n, int start, const std::string& instrument) const {
    const int count = melodic_ ? 9 : kFirstDrumVoice;
    const auto free = [&](int v) { return voices_[v].free_from <= start; };
    // A channel's notes stay in its voice (channels 1-9 first in voices 0-8) while they do not
    // overlap.
    if (n.channel < count && free(n.channel) &&
        (voices_[n.channel].last_channel == -1 || voices_[n.channel].last_channel == n.channel)) {
      return n.channel;
    }
    for (int v = 0; v < count; ++v) {
      if (free(v) && voices_[v].last_channel == n.channel) return v;
    }
    // An overlapping note: a free voice already playing its instrument, else any free voice,
    // one no other channel's notes have first.
    for (int v = 0; v < count; ++v) {
      if (free(v) && voices_[v].instrument == instrument) return v;
    }
    for (int v = 0; v < count; ++v) {
      if (free(v) && voices_[v].last_channel == -1 && !home_used_[v]) return v;
    }
    for (int v = 0; v < count; ++v) {
      if (free(v)) return v;
    }
    return -1;
  }

  void give(int v, const Note& n, int start, int end, int pitch, const Chosen& chosen) {
    Voice& voice = voices_[v];
    if (voice.instrument != chosen.name) {
      const int at = std::clamp(q(n.instrument_tick), voice.free_from, start);
      songtext::RolInstrEvent e;
      e.time = at;
      std::copy_n(chosen.name.begin(), std::min<std::size_t>(chosen.name.size(), 8),
                  e.name.begin());
      voice.instruments.push_back(e);
      voice.instrument = chosen.name;
      b_.report.instruments.push_back({v, chosen});
    }
    voice.notes.push_back({start, end, pitch, &n});
    voice.free_from = end;
    voice.last_channel = n.channel;
  }

  void place_notes() {
    std::vector<const Note*> order;
    for (const Note& n : g_.notes) order.push_back(&n);
    std::stable_sort(order.begin(), order.end(), [this](const Note* a, const Note* b) {
      const int sa = q(a->on), sb = q(b->on);
      return sa != sb ? sa < sb : a->order < b->order;
    });
    const int count = melodic_ ? 9 : kFirstDrumVoice;
    for (const Note* n : order) {
      if (n->channel < count) home_used_[n->channel] = true;
    }
    for (const Note* n : order) {
      const int start = q(n->on);
      int end = std::max(q(n->off), start + 1);
      if (start >= kMaxTick) {
        drop("past tick 32767");
        b_.fits = false;
        continue;
      }
      if (end > kMaxTick) {
        ++b_.report.shortened["to end at tick 32767"];
        end = kMaxTick;
        b_.fits = false;
      }
      if (n->channel == kDrumChannel && melodic_) {
        drop("on channel 10 in melodic mode");
        continue;
      }
      if (n->channel == kDrumChannel) {
        const auto target = drum_target(n->key);
        if (!target) {
          drop("drum notes outside the five drums' families");
          continue;
        }
        Voice& voice = voices_[target->voice];
        if (!voice.notes.empty() && voice.notes.back().start == start) {
          drop("a second stroke of one drum at one tick");
          continue;
        }
        if (voice.free_from > start) {
          voice.notes.back().end = start;
          voice.free_from = start;
          ++b_.report.shortened["drum notes cut by the next stroke of their drum"];
        }
        give(target->voice, *n, start, end, target->pitch, drum_instrument(*n, target->voice));
        continue;
      }
      if (n->key == 0) {
        drop("note 0, which a ROL song takes as a rest");
        continue;
      }
      const Chosen& chosen = melodic_instrument(*n);
      const int v = melodic_voice(*n, start, chosen.name);
      if (v < 0) {
        drop("no free voice");
        continue;
      }
      give(v, *n, start, end, n->key, chosen);
    }
  }

  // The voice's volume or pitch events: each note holds its channel's values from the end of
  // the note before it to its own end (the last note to the end of the song).
  std::vector<songtext::RolValueEvent> values(const Voice& voice,
                                              const std::vector<Change>* changes,
                                              bool with_velocity) const {
    std::vector<songtext::RolValueEvent> out;
    double current = 1.0;  // the driver's own volume and bend
    const auto emit = [&](int tick, double value) {
      if (!out.empty() && out.back().time == tick) {
        out.back().value = value;
      } else if (value != current) {
        out.push_back({tick, value});
      }
      current = out.empty() ? 1.0 : out.back().value;
    };
    int from = 0;
    for (std::size_t i = 0; i < voice.notes.size(); ++i) {
      const Placed& p = voice.notes[i];
      const int to = i + 1 < voice.notes.size() ? p.end : kMaxTick + 1;
      const auto& list = changes[p.note->channel];
      const double velocity = with_velocity ? p.note->velocity / 127.0 : 1.0;
      double value = with_velocity ? 100 / 127.0 : 1.0;  // the channel's power-on value
      // The last change at or before `from`, then those before `to`.
      auto k = static_cast<std::size_t>(
          std::upper_bound(list.begin(), list.end(), from,
                           [this](int t, const Change& c) { return t < q(c.tick); }) -
          list.begin());
      if (k > 0) value = list[k - 1].value;
      emit(from, value * velocity);
      for (; k < list.size() && q(list[k].tick) < to; ++k) {
        emit(q(list[k].tick), list[k].value * velocity);
      }
      from = p.end;
    }
    return out;
  }

  void finish_voice(int v) {
    Voice& voice = voices_[v];
    songtext::RolVoice& out = b_.song.voices[static_cast<std::size_t>(v)];
    int at = 0;
    int records = 0;
    std::size_t kept = 0;
    for (const Placed& p : voice.notes) {
      const int more = p.start > at ? 2 : 1;
      if (records + more > kMaxNotes) break;
      if (p.start > at) out.notes.push_back({0, p.start - at});
      out.notes.push_back({p.pitch, p.end - p.start});
      records += more;
      at = p.end;
      ++kept;
    }
    if (kept < voice.notes.size()) {
      b_.report.dropped["past a voice's 8191 notes"] += static_cast<int>(voice.notes.size() - kept);
      voice.notes.resize(kept);
      b_.fits = false;
    }
    b_.report.placed += static_cast<int>(kept);
    while (!voice.instruments.empty() &&
           (voice.notes.empty() || voice.instruments.back().time > voice.notes.back().start)) {
      voice.instruments.pop_back();
    }
    out.instruments = voice.instruments;
    out.volumes = values(voice, g_.volume, true);
    if (v < (melodic_ ? 9 : kFirstDrumVoice)) out.pitches = values(voice, g_.pitch, false);
    const auto cap = [&](auto& list, int most, const char* what) {
      if (list.size() > static_cast<std::size_t>(most)) {
        b_.report.events_cut[what] += static_cast<int>(list.size()) - most;
        list.resize(static_cast<std::size_t>(most));
      }
    };
    cap(out.volumes, kMaxValueEvents, "volume changes past a voice's 10922");
    cap(out.pitches, kMaxValueEvents, "pitch changes past a voice's 10922");
    cap(out.instruments, kMaxInstrEvents, "instrument changes past a voice's 4681");
  }

  // How many of a voice's instrument records still play when it keeps its first `notes` note
  // records: all when it keeps them all, else those at or before its last sounding note's start.
  static long instruments_kept(const songtext::RolVoice& v, long notes) {
    if (notes >= static_cast<long>(v.notes.size())) return static_cast<long>(v.instruments.size());
    long at = 0, last = -1;
    for (long k = 0; k < notes; ++k) {
      const songtext::RolNote& n = v.notes[static_cast<std::size_t>(k)];
      if (n.note != 0) last = at;
      at += n.duration_ticks;
    }
    return static_cast<long>(std::count_if(v.instruments.begin(), v.instruments.end(),
                                           [&](const auto& i) { return i.time <= last; }));
  }

  // The bytes the library allocates for the song's records.
  static long song_bytes(const songtext::RolSong& song, long value_cap, long note_cap) {
    long bytes = 6 * static_cast<long>(song.tempos.size());
    for (const auto& v : song.voices) {
      bytes += 4 * std::min(static_cast<long>(v.notes.size()), note_cap) +
               14 * instruments_kept(v, note_cap) +
               6 * std::min(static_cast<long>(v.volumes.size()), value_cap) +
               6 * std::min(static_cast<long>(v.pitches.size()), value_cap);
    }
    return bytes;
  }

  // The largest cap in [0, most] at which the song's records fit the budget.
  template <class Bytes>
  static long largest_cap(long most, Bytes bytes) {
    long lo = 0, hi = most;
    while (lo < hi) {
      const long mid = (lo + hi + 1) / 2;
      if (bytes(mid) <= kMaxSongBytes) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    return lo;
  }

  // The whole song must load into the modelled PC's memory beside the driver: past the budget,
  // each voice keeps its first volume and pitch changes up to a common number, and if that is
  // not enough, its first notes with the instrument changes that they play.
  void fit_memory() {
    auto& song = b_.song;
    if (song_bytes(song, kMaxValueEvents, kMaxNotes) <= kMaxSongBytes) return;
    const long values =
        largest_cap(kMaxValueEvents, [&](long cap) { return song_bytes(song, cap, kMaxNotes); });
    long notes = kMaxNotes;
    if (song_bytes(song, values, kMaxNotes) > kMaxSongBytes) {
      notes = largest_cap(kMaxNotes, [&](long cap) { return song_bytes(song, 0, cap); });
    }
    for (int v = 0; v < songtext::kVoices; ++v) {
      auto& out = song.voices[static_cast<std::size_t>(v)];
      const auto cut = [&](auto& list, long cap, const char* what) {
        if (static_cast<long>(list.size()) > cap) {
          b_.report.events_cut[what] += static_cast<int>(static_cast<long>(list.size()) - cap);
          list.resize(static_cast<std::size_t>(cap));
        }
      };
      cut(out.volumes, values, "volume changes past what the machine's memory holds");
      cut(out.pitches, values, "pitch changes past what the machine's memory holds");
      cut(out.instruments, instruments_kept(out, notes),
          "instrument changes past what the machine's memory holds");
      if (static_cast<long>(out.notes.size()) > notes) {
        int sounding = 0;
        for (std::size_t k = static_cast<std::size_t>(notes); k < out.notes.size(); ++k) {
          if (out.notes[k].note != 0) ++sounding;
        }
        out.notes.resize(static_cast<std::size_t>(notes));
        b_.report.dropped["past what the machine's memory holds"] += sounding;
        b_.report.placed -= sounding;
      }
    }
  }

  const midi::File& file_;
  const Gathered& g_;
  const std::vector<std::string>& bank_;
  bool melodic_;
  int grid_;
  Build b_;
  Voice voices_[songtext::kVoices];
  bool home_used_[songtext::kVoices] = {};
  Choices& choices_;
};

}  // namespace

Imported from_midi(const midi::File& file, const std::vector<std::string>& bank,
                   const ImportOptions& options) {
  Imported result;
  Gathered g;
  if (const auto problem = gather(file, g)) {
    result.error = *problem;
    return result;
  }
  if (g.notes.empty()) {
    result.error = "holds no notes";
    return result;
  }
  const bool melodic = options.melodic.value_or(!g.drums);
  std::optional<Build> build;
  Choices choices(g.names);
  if (options.ticks_per_beat) {
    build = Converter(file, g, bank, choices, melodic, *options.ticks_per_beat).run();
  } else {
    for (int grid : kGrids) {
      build = Converter(file, g, bank, choices, melodic, grid).run();
      if (build->fits) break;
    }
  }
  result.song = std::move(build->song);
  result.report = std::move(build->report);
  return result;
}

}  // namespace rol_midi
