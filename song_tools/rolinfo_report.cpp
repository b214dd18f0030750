/*
 * Loads one ROL song through the music library on a modelled machine and renders what it found as
 * text, JSON or an event list. collect() maps the host folders to DOS drives, runs read_song()
 * inside the machine and turns a failure or a machine stop into a Problem. The library keeps the
 * loaded song in globals (rolfile, A_recs, change), so the helpers that copy from them into
 * SongInfo run only after load_song() has succeeded. report_text() then takes its facts from the
 * filled SongInfo alone, long after the machine is gone.
 */
#include "song_tools/rolinfo_report.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "host/player/player.h"
#include "pc/machine.h"
#include "shell/files.h"

namespace rolinfo {

namespace {

// Carries the outcome out of the machine's callback. collect() words the message: the first two
// failures are laid to the song, the last two to the bank.
enum class Failure { none, song_unreadable, song_not_loaded, bank_missing, bank_not_bank };

// ---------------------------------------------------------------------------------------------
// Reading, inside the machine.

void add_instrument(SongInfo& info, const char* raw_name, int voice) {
  // Room for eight characters and the terminator that the comparison and the std::string below
  // rely on.
  char name[9];
  music::A_copy_inst_name(name, raw_name);
  for (auto& ins : info.instruments) {
    if (ins.name == name) {
      // Testing the last voice is enough because collect_tracks() goes through the voices in
      // rising order: a name used twice by voice 0 and once by voice 2 ends as {0, 2}. back() has
      // an element to look at since an instrument is created with its first voice.
      if (ins.voices.back() != voice) ins.voices.push_back(voice);
      return;
    }
  }
  // Names keep the order of their first use, and in_bank stays false until read_song() asks the
  // bank.
  info.instruments.push_back({name, {voice}, false});
}

// Needs a loaded song. Note counts come from music::change, the other counts from the voice's own
// record.
void collect_tracks(SongInfo& info) {
  info.tempo_count = music::change.tempo_count;
  for (int v = 0; v < music::kVoices; ++v) {
    const music::EVENT_REC& e = music::A_recs[v];
    info.voices[v] = {e.end_time, music::change.note_count[v], e.instr_count, e.vol_count,
                      e.pitch_count};
    // Goes through instrument events, not distinct names, so a voice's instrument count can be
    // higher than the number of names listed for it.
    for (int k = 0; k < e.instr_count; ++k) add_instrument(info, e.instr_data[k].inst_name, v);
  }
}

// The song's length through the library's own A_end_time. The set-up refuses a song whose ticks
// per beat are below 1, so such a song has none.
Length song_length() {
  Length length;
  if (music::rolfile.rol_head.ticks_per_beat < 1) return length;
  music::take_song_header();
  length.known = true;
  music::A_end_time();  // the last tick, beats and beats per measure
  // The globals below are copied out after A_end_time() has worked them out, so these reads have
  // to stay behind that call.
  length.seconds = host::player::song_seconds();
  length.ticks = music::A_endtick;
  length.beats = music::A_endbeat;
  length.beats_per_measure = music::A_BPM;
  return length;
}

// Takes events from the library until it answers A_EVENT_NONE, keeping its order without sorting.
// Each call fills in the voice and an untyped pointer, and the returned code alone says which
// record type that pointer may be read as.
void collect_events(SongInfo& info) {
  int voice = 0;
  void* buffer = nullptr;
  for (int code; (code = music::A_find_next_event(&voice, &buffer)) != music::A_EVENT_NONE;) {
    // Fields a kind does not use keep their defaults; the printers pick the fields to show by
    // `code`.
    Event ev;
    ev.voice = voice;
    ev.code = code;
    switch (code) {
      case music::A_EVENT_INSTR: {
        const auto* r = static_cast<const music::TIMBRE_EVENT*>(buffer);
        char name[9];
        // The name is copied out, so the Event holds no pointer into the library's record.
        music::A_copy_inst_name(name, r->inst_name);
        ev.tick = r->time;
        ev.name = name;
        break;
      }
      case music::A_EVENT_VOLUME:
      case music::A_EVENT_PITCH:
      case music::A_EVENT_TEMPO: {
        // The three records share one layout: time, then the float.
        const auto* r = static_cast<const music::VOLUME_EVENT*>(buffer);
        ev.tick = r->time;
        ev.value = r->volume;
        break;
      }
      default: {
        const auto* r = static_cast<const music::NOTE_EVENT*>(buffer);
        ev.note = r->note;
        ev.duration = r->dure;
        // By the time the event is handed over, now_time stands at the note's end, so its start is
        // found by going back: now_time 48 with a duration of 12 gives tick 36. The subtraction is
        // done in int and the cast brings it back to 16 bits.
        ev.tick = static_cast<std::int16_t>(music::A_recs[voice].now_time - r->dure);
        break;
      }
    }
    info.events.push_back(std::move(ev));
  }
}

// `size`: the song file's bytes; `damage` gets what is wrong with a song that does not load.
Failure read_song(const std::string& song, std::uintmax_t size, const std::string* bank,
                  bool events, SongInfo& info, std::string& damage) {
  music::reset_music();
  // The player's own file record: the song length reads the header from it.
  music::A_ROL_FILE_REC& rol = music::rolfile;
  // The name is the DOS form built by collect(), such as C:SONG.ROL. snprintf cuts a longer one to
  // the field and still terminates it.
  std::snprintf(rol.f_name, sizeof rol.f_name, "%s", song.c_str());
  // Binary mode is needed because DOS text mode would fold CR LF pairs and take a 0x1A byte as the
  // end of the file, and a song is raw records.
  const int handle = pc::open(rol.f_name, pc::O_RDONLY | pc::O_BINARY);
  if (handle < 0) return Failure::song_unreadable;
  // load_song() is given only the record and the size, so the handle travels in the record.
  rol.ID = static_cast<std::int16_t>(handle);
  const auto problem = music_files::load_song(rol, size);
  // Closed before the result is looked at, so a song that does not load gives its handle back too.
  pc::close(handle);
  if (problem) {
    damage = *problem;
    return Failure::song_not_loaded;
  }
  info.head = rol.rol_head;
  collect_tracks(info);
  info.length = song_length();
  if (bank != nullptr) {
    music::BANKREC rec{};
    // -1 is told as a bank that cannot be opened, any other nonzero result as a file that is no
    // bank. The song has loaded by now, so when both files are bad the song is the one reported.
    const int opened = music::A_open_bank(bank->c_str(), 0, &rec);
    if (opened == -1) return Failure::bank_missing;
    if (opened != 0) return Failure::bank_not_bank;
    for (auto& ins : info.instruments) {
      std::uint16_t ref = 0;
      // Only a result of 1 counts as found. The call wants somewhere to put its reference, which
      // is then dropped.
      ins.in_bank = music::A_entry_search(ins.name.c_str(), &ref, &rec) == 1;
    }
    music::A_close_bank(&rec);
  }
  if (events) collect_events(info);
  return Failure::none;
}

// ---------------------------------------------------------------------------------------------
// Output.

const char* kind_name(int code) {
  // Any code but the four named ones reads as a note, matching the default case in
  // collect_events().
  switch (code) {
    case music::A_EVENT_INSTR:
      return "instr";
    case music::A_EVENT_VOLUME:
      return "volume";
    case music::A_EVENT_PITCH:
      return "pitch";
    case music::A_EVENT_TEMPO:
      return "tempo";
    default:
      return "note";
  }
}

// The length of the well-formed UTF-8 sequence at `s[i]` (2 to 4 bytes), or 0.
std::size_t utf8_sequence(const std::string& s, std::size_t i) {
  // char may be signed, where byte 0xC3 would compare as -61; the ranges below need 195.
  const auto at = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = at(i);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  // 0x80 to 0xBF are continuation bytes, and 0xC0 or 0xC1 could only start an overlong form of an
  // ASCII character, so two-byte leads begin at 0xC2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    // After 0xE0 a second byte below 0xA0 would spell a code point under U+0800, which fits in two
    // bytes.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    // The same rule for four bytes: below 0x90 the code point would be under U+10000. The next
    // line keeps 0xF4 from going past U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size test comes first so that a sequence cut off by the end of the string is refused
  // before its second byte is read: C3 A9 gives 2, a final C3 alone gives 0.
  if (i + n > s.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return n;
}

// A name or path as a JSON string with its quotes: its UTF-8 characters as they are, each byte
// that is not part of one as \u00HH (the character of that code point), control characters,
// DEL, quotes and backslashes escaped as JSON has them.
std::string json_quoted(const std::string& s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      if (const std::size_t n = utf8_sequence(s, i)) {
        out.append(s, i, n);
        i += n;
        continue;
      }
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          // Six characters and the terminator fit, as c is at most 0xFF.
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// The names and paths of a report: each stands in the JSON as a placeholder string, replaced
// in the dumped text by json_quoted(), since the JSON library escapes every character beyond
// ASCII or none.
class JsonNames {
 public:
  // Stores the name and returns its index between two marks, so the third name becomes mark, 2,
  // mark. The indexes mean something only to this object, so put_back() has to be called on the
  // same one.
  std::string operator()(const std::string& s) {
    names_.push_back(s);
    return std::string(1, kMark) + std::to_string(names_.size() - 1) + kMark;
  }
  // `dumped` (with ASCII escapes) with each placeholder replaced.
  std::string put_back(const std::string& dumped) const {
    // Starts with the string's opening quote, so a match is the beginning of a placeholder and its
    // second mark does not match.
    static const std::string kEscapedMark = "\"\\u0001";
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = dumped.find(kEscapedMark, from)) != std::string::npos;) {
      const std::size_t digits = at + kEscapedMark.size();
      const std::size_t end = dumped.find(kEscapedMark.substr(1), digits);
      // Copies up to but not including the opening quote, as json_quoted() brings its own pair.
      out.append(dumped, from, at - from);
      out += json_quoted(names_.at(std::stoul(dumped.substr(digits, end - digits))));
      // The closing mark is six characters and the quote one, the same seven as kEscapedMark with
      // its opening quote.
      from = end + kEscapedMark.size();  // past the mark and the closing quote
    }
    return out.append(dumped, from, std::string::npos);
  }

 private:
  static constexpr char kMark = 0x01;  // \u0001 in a dump, where no other string holds it
  std::vector<std::string> names_;
};

// A float as %.6g gives it (a whole number without a fraction), or null when it is not finite.
nlohmann::ordered_json number(double v) {
  if (!std::isfinite(v)) return nullptr;
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  // Parsing the rounded text, instead of storing the double, keeps float noise out of the JSON:
  // 0.1f widens to 0.10000000149 but is written as 0.1.
  return nlohmann::ordered_json::parse(text);
}

// Tick, voice and kind, then what the kind carries; a note reads like "36 2 note 24 12", pitch
// number before duration.
std::string event_line(const Event& e) {
  std::string line =
      std::to_string(e.tick) + " " + std::to_string(e.voice) + " " + kind_name(e.code);
  if (e.code == music::A_EVENT_INSTR) return line + " " + shell::escaped(e.name);
  if (e.code == music::A_EVENT_NOTE) {
    return line + " " + std::to_string(e.note) + " " + std::to_string(e.duration);
  }
  char value[32];
  std::snprintf(value, sizeof value, " %.6g", e.value);
  return line + value;
}

// "1 beat", "2 beats".
std::string count_text(int n, const char* thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// "1:05 (65 s, 130 beats, 43 measures and 1 beat)"; no measures without beats per measure.
std::string length_text(const Length& length) {
  if (!length.known) return "none: ticks per beat below 1 (the player refuses the song)";
  std::string text = host::player::clock_text(length.seconds) + " (" +
                     std::to_string(length.seconds) + " s, " + count_text(length.beats, "beat");
  // The beats per measure come from the song, so this also guards the division and the remainder
  // against zero. 128 beats at 4 to a measure end as "32 measures" with no extra beats named.
  if (length.beats_per_measure > 0) {
    const int extra = length.beats % length.beats_per_measure;
    text += ", " + count_text(length.beats / length.beats_per_measure, "measure");
    if (extra != 0) text += " and " + count_text(extra, "beat");
  }
  return text + ")";
}

nlohmann::ordered_json length_json(const Length& length) {
  if (!length.known) return nullptr;
  // Stay null without beats per measure, so a known length has the same keys whatever the song
  // holds.
  nlohmann::ordered_json measures = nullptr;
  nlohmann::ordered_json extra_beats = nullptr;
  if (length.beats_per_measure > 0) {
    measures = length.beats / length.beats_per_measure;
    extra_beats = length.beats % length.beats_per_measure;
  }
  return {{"seconds", length.seconds}, {"clock", host::player::clock_text(length.seconds)},
          {"ticks", length.ticks},     {"beats", length.beats},
          {"measures", measures},      {"extra_beats", extra_beats}};
}

std::string voices_list(const std::vector<int>& voices) {
  std::string out;
  for (std::size_t i = 0; i < voices.size(); ++i) {
    if (i) out += ' ';
    out += std::to_string(voices[i]);
  }
  return out;
}

// printf into a string.
[[gnu::format(printf, 2, 3)]] void appendf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up `args`, so the writing pass needs a copy made beforehand.
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // An empty result or a format error leaves `out` as it was.
  if (size > 0) {
    const std::size_t at = out.size();
    // vsnprintf also writes a terminator, so the string grows by one byte more than the text and
    // is then trimmed. An argument must not point into `out`, since growing it may move its buffer
    // between the two passes.
    out.resize(at + static_cast<std::size_t>(size) + 1);
    std::vsnprintf(out.data() + at, static_cast<std::size_t>(size) + 1, format, again);
    out.resize(at + static_cast<std::size_t>(size));
  }
  va_end(again);
}

// Each line of `text` without the spaces that pad its last column.
std::string without_trailing_spaces(const std::string& text) {
  std::string out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    const bool newline = end != std::string::npos;
    if (!newline) end = text.size();
    // Going back stops at the line's start, so a line of spaces alone becomes empty and the line
    // before it is left alone.
    std::size_t last = end;
    while (last > from && text[last - 1] == ' ') --last;
    out.append(text, from, last - from);
    if (newline) out += '\n';
    // For a last line without a newline this lands beyond size(), which ends the loop.
    from = end + 1;
  }
  return out;
}

std::string plain_text(const std::string& song, const std::string* bank, const SongInfo& info) {
  std::string out;
  const auto& h = info.head;
  appendf(out, "song               %s\n", shell::escaped(song).c_str());
  appendf(out, "version            %d.%d\n", h.major, h.minor);
  appendf(out, "ticks per beat     %d\n", h.ticks_per_beat);
  appendf(out, "beats per measure  %d\n", h.beats_per_measure);
  // Only 0 is percussive; the raw number is printed beside the word so that other values stay
  // visible.
  appendf(out, "mode               %s (%d)\n", h.music_mode == 0 ? "percussive" : "melodic",
          h.music_mode);
  appendf(out, "basic tempo        %.6g\n", static_cast<double>(h.basic_tempo));
  appendf(out, "tempo events       %d\n", info.tempo_count);
  appendf(out, "length             %s\n", length_text(info.length).c_str());
  appendf(out, "\nvoice  end_time  notes  instruments  volumes  pitches\n");
  for (int v = 0; v < music::kVoices; ++v) {
    const VoiceInfo& i = info.voices[v];
    appendf(out, "%5d  %8d  %5d  %11d  %7d  %7d\n", v, i.end_time, i.notes, i.instruments,
            i.volumes, i.pitches);
  }
  if (bank != nullptr) {
    appendf(out, "\ninstruments (bank %s)\n", shell::escaped(*bank).c_str());
  } else {
    appendf(out, "\ninstruments\n");
  }
  for (const auto& ins : info.instruments) {
    // The voices column is padded to 20 even when no bank word follows it, which is why the whole
    // text goes through without_trailing_spaces() at the end.
    appendf(out, "  %-10s voices %-20s%s\n", shell::escaped(ins.name).c_str(),
            voices_list(ins.voices).c_str(),
            bank == nullptr ? ""
            : ins.in_bank   ? "found"
                            : "missing");
  }
  return without_trailing_spaces(out);
}

std::string json_text(const std::string& song, const std::string* bank, const SongInfo& info,
                      bool events) {
  using Json = nlohmann::ordered_json;
  const auto& h = info.head;
  // One object has to serve every name in this report, since put_back() looks them up by index at
  // the end.
  JsonNames json_string;
  Json out;
  out["file"] = json_string(song);
  out["bank"] = bank ? Json(json_string(*bank)) : Json(nullptr);
  out["header"] = {{"major", h.major},
                   {"minor", h.minor},
                   {"ticks_per_beat", h.ticks_per_beat},
                   {"beats_per_measure", h.beats_per_measure},
                   {"music_mode", h.music_mode},
                   {"melodic", h.music_mode != 0},
                   {"basic_tempo", number(h.basic_tempo)}};
  out["tempo_count"] = info.tempo_count;
  out["length"] = length_json(info.length);
  // ordered_json keeps its members in a vector, so adding a key to `out` may move them. This
  // reference is finished with before "instruments" is added, and that one before "events".
  Json& voices = out["voices"] = Json::array();
  for (int v = 0; v < music::kVoices; ++v) {
    const VoiceInfo& i = info.voices[v];
    voices.push_back({{"voice", v},
                      {"end_time", i.end_time},
                      {"notes", i.notes},
                      {"instruments", i.instruments},
                      {"volumes", i.volumes},
                      {"pitches", i.pitches}});
  }
  Json& instruments = out["instruments"] = Json::array();
  for (const auto& ins : info.instruments) {
    // in_bank is null when no bank was asked, so false means just one thing: the bank lacks the
    // name.
    instruments.push_back({{"name", json_string(ins.name)},
                           {"voices", ins.voices},
                           {"in_bank", bank ? Json(ins.in_bank) : Json(nullptr)}});
  }
  if (events) {
    Json& list = out["events"] = Json::array();
    for (const Event& e : info.events) {
      Json item = {{"tick", e.tick}, {"voice", e.voice}, {"kind", kind_name(e.code)}};
      if (e.code == music::A_EVENT_INSTR) {
        item["name"] = json_string(e.name);
      } else if (e.code == music::A_EVENT_NOTE) {
        item["note"] = e.note;
        item["duration"] = e.duration;
      } else {
        item["value"] = number(e.value);
      }
      list.push_back(std::move(item));
    }
  }
  // The names go in after the dump because dump() by default throws on a string that is not valid
  // UTF-8, and song and path bytes may be anything.
  return json_string.put_back(out.dump(2, ' ', true)) + "\n";
}

}  // namespace

std::optional<SongInfo> collect(const Inputs& in, bool events, Problem& problem) {
  // The song's folder is drive C:; a bank elsewhere is on D:.
  pc::MachineConfig config;
  config.drive_c = in.song_file.real.parent_path();
  config.console_to_stdout = false;
  std::string bank_dos;
  if (in.bank_file) {
    // Compares the paths as spelled, without asking the file system. Two spellings of one folder
    // only put the bank on D:, where it is found just the same.
    const bool same_dir = in.bank_file->real.parent_path() == config.drive_c;
    if (!same_dir) config.drive_d = in.bank_file->real.parent_path();
    // No backslash after the colon: the name is relative to the drive's current folder.
    bank_dos = (same_dir ? "C:" : "D:") + in.bank_file->real.filename().string();
  }
  const std::string song_dos = "C:" + in.song_file.real.filename().string();

  SongInfo info;
  Failure failure = Failure::none;
  std::string damage;
  const std::uintmax_t size = std::filesystem::file_size(in.song_file.real);
  pc::Machine machine(config);
  // The callback works on this function's locals by reference, and they are read once run() has
  // returned.
  const pc::RunResult run = machine.run([&] {
    failure = read_song(song_dos, size, in.bank_file ? &bank_dos : nullptr, events, info, damage);
  });
  // Filled in on success too, with an empty `what`, so callers have to go by the returned
  // optional. The song is named by default; the bank cases replace the whole Problem.
  problem = {in.song, ""};
  // Has to come before the switch: when the machine stops midway read_song() never returns its
  // result, and `failure` would still say none.
  if (run.how == pc::RunResult::How::fault || run.how == pc::RunResult::How::stopped) {
    problem.what = "the machine stopped: " + run.message;
    return std::nullopt;
  }
  switch (failure) {
    case Failure::song_unreadable:
      problem.what = "cannot be opened by the modelled DOS";
      return std::nullopt;
    case Failure::song_not_loaded:
      // For a file too short to hold a header the size tells more than the loader's message.
      problem.what = size < sizeof(music::A_ROL_HEAD)
                         ? "not a ROL song: shorter than the 201-byte header"
                         : "not a readable ROL song: " + damage;
      return std::nullopt;
    case Failure::bank_missing:
      // Reached only when bank_file was given, so a caller that sets bank_file must set `bank` as
      // well.
      problem = {*in.bank, "cannot be opened by the modelled DOS"};
      return std::nullopt;
    case Failure::bank_not_bank:
      problem = {*in.bank, "not a bank"};
      return std::nullopt;
    case Failure::none:
      break;
  }
  return info;
}

// Only JSON looks at `events`. The event list prints what collect() stored, so it comes out empty
// unless the song was collected with its events.
std::string report_text(const Inputs& in, const SongInfo& info, Format format, bool events) {
  const std::string* bank = in.bank ? &*in.bank : nullptr;
  switch (format) {
    case Format::json:
      return json_text(in.song, bank, info, events);
    case Format::events: {
      std::string text;
      for (const Event& e : info.events) text += event_line(e) + "\n";
      return text;
    }
    case Format::text:
      break;
  }
  return plain_text(in.song, bank, info);
}

}  // namespace rolinfo
