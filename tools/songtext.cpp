// The song and bank text notations: tokens, the two parsers and the two file writers.
#include "tools/songtext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace songtext {
namespace {

// ---------------------------------------------------------------------------------------------
// Tokens: words separated by blanks, "quoted strings" with \0 \xHH \\ \" escapes, and comments
// from a '#' that begins a word (F#3 is a note) to the end of the line.

struct Token {
  // Holds the text with its escapes already decoded, so it may contain zero bytes and must be
  // handled by size, not as a C string.
  std::string text;
  // Kept because quoting changes the meaning later: a quoted word is refused as a number, may be a
  // nine-byte name, and in a bank file is not taken for a keyword or a '|' separator.
  bool quoted = false;
};

bool tokenize(std::string_view line, std::vector<Token>& out, std::string& error) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      // Reached only at the start of a word, since the word branch below runs on to the next blank
      // and takes any '#' inside it.
      break;
    } else if (c == '"') {
      Token t{"", true};
      for (++i;; ++i) {
        if (i >= line.size()) {
          error = "unterminated quoted string";
          return false;
        }
        if (line[i] == '"') break;
        if (line[i] != '\\') {
          t.text += line[i];
          continue;
        }
        // A backslash as the last character moves past the end, and the check at the top of the
        // loop then reports the string as unterminated.
        if (++i >= line.size()) continue;
        const char e = line[i];
        if (e == '0') {
          t.text += '\0';
        } else if (e == 'x' && i + 2 < line.size() &&
                   std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
          // Exactly two hex digits are taken, so \x412 is the byte 0x41 followed by the character
          // 2. The loop's own step passes the second digit after the 2 added here.
          t.text += static_cast<char>(std::stoi(std::string(line.substr(i + 1, 2)), nullptr, 16));
          i += 2;
        } else if (e == '\\' || e == '"') {
          t.text += e;
        } else {
          error = std::string("unknown escape \\") + e;
          return false;
        }
      }
      // Steps over the closing quote. No blank is needed after it, so "AB"12 gives two tokens, a
      // quoted one and a plain one.
      ++i;
      out.push_back(std::move(t));
    } else {
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') {
        ++j;
      }
      out.push_back({std::string(line.substr(i, j - i)), false});
      i = j;
    }
  }
  return true;
}

// Reads a whole word as a decimal or 0x number with an optional sign. Callers use failure to tell
// numbers from names, so nothing may be left over: 12 and -0x10 (which is -16) pass, 12q and 0x do
// not.
bool parse_long(const std::string& s, long& value) {
  if (s.empty()) return false;
  std::size_t pos = 0;
  const bool neg = s[0] == '-';
  const std::size_t start = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  int base = 10;
  if (s.size() > start + 2 && s[start] == '0' && (s[start + 1] == 'x' || s[start + 1] == 'X')) {
    base = 16;
  }
  const std::string digits = s.substr(start + (base == 16 ? 2 : 0));
  // Checks the digits before stol sees them, because stol would accept leading blanks or a second
  // sign and stop quietly at the first bad character.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [base](unsigned char ch) {
        return base == 16 ? std::isxdigit(ch) != 0 : std::isdigit(ch) != 0;
      })) {
    return false;
  }
  try {
    value = std::stol(digits, &pos, base);
  } catch (...) {
    // stol throws when the number does not fit a long; for the caller that is the same as a
    // malformed one.
    return false;
  }
  if (neg) value = -value;
  return pos == digits.size();
}

bool parse_double(const std::string& s, double& value) {
  if (s.empty()) return false;
  std::istringstream in(s);
  // The classic locale keeps '.' as the decimal point whatever locale the program runs under.
  in.imbue(std::locale::classic());
  in >> value;
  // Besides a good read, the whole word must be used up and the value finite, so 120bpm is
  // refused.
  return !in.fail() && in.peek() == std::char_traits<char>::eof() && std::isfinite(value);
}

// A name of at most 8 characters, or a quoted run of at most 9 raw bytes.
bool parse_name(const Token& t, std::array<char, 9>& name, std::string& error) {
  // Zero padding is part of the result: shorter names are written to the file with all nine bytes.
  // A quoted name of nine bytes leaves no room for a terminator, so the array must not be used as
  // a C string.
  name.fill('\0');
  const std::size_t limit = t.quoted ? 9 : 8;
  if (t.text.size() > limit) {
    error = t.quoted ? "a quoted name holds at most 9 bytes"
                     : "name \"" + t.text + "\" is longer than 8 characters";
    return false;
  }
  if (!t.quoted && t.text.empty()) {
    error = "empty name";
    return false;
  }
  std::copy(t.text.begin(), t.text.end(), name.begin());
  return true;
}

// Little-endian output.
struct Bytes {
  std::vector<std::uint8_t> v;
  void u8(int x) { v.push_back(static_cast<std::uint8_t>(x)); }
  // Keeps the low 16 bits, low byte first, so signed and unsigned values share one path: -1 and
  // 65535 both become FF FF.
  void u16(long x) {
    u8(static_cast<int>(x & 0xFF));
    u8(static_cast<int>((x >> 8) & 0xFF));
  }
  void u32(long x) {
    u16(x & 0xFFFF);
    u16((x >> 16) & 0xFFFF);
  }
  void f32(double x) {
    // Narrows to a 4-byte float and copies its bit pattern, which u32 then writes low byte first:
    // 1.0 is 0x3F800000 and comes out as 00 00 80 3F.
    const float f = static_cast<float>(x);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    u32(static_cast<long>(bits));
  }
  void raw(const char* p, std::size_t n) { v.insert(v.end(), p, p + n); }
  void zeros(std::size_t n) { v.insert(v.end(), n, 0); }
};

// ---------------------------------------------------------------------------------------------
// ROL notation.

class RolParser {
 public:
  // Feeds the text to statement line by line and stops at the first error, which is reported with
  // its line number. The song is moved out at the end, so a parser serves for one text.
  Parsed<RolSong> run(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
      // Without a further newline, find gives npos and min turns it into the end of the text. The
      // last line therefore needs no newline, and an empty text is one empty line.
      const std::size_t end = std::min(text.find('\n', start), text.size());
      ++line_;
      std::vector<Token> tokens;
      std::string err;
      if (!tokenize(text.substr(start, end - start), tokens, err)) return failed(err);
      if (!tokens.empty() && !statement(tokens)) return failed(error_);
      start = end + 1;
    }
    return {std::move(song_), ""};
  }

 private:
  Parsed<RolSong> failed(const std::string& msg) {
    return {std::nullopt, std::to_string(line_) + ": " + msg};
  }
  // Stores the message and returns false, so a check can fail in one expression; run picks the
  // message up and puts the line number before it.
  bool fail(std::string msg) {
    error_ = std::move(msg);
    return false;
  }

  bool integer(const Token& t, long lo, long hi, long& v, const char* what) {
    if (t.quoted || !parse_long(t.text, v) || v < lo || v > hi) {
      return fail(std::string("bad ") + what + " \"" + t.text + "\" (" + std::to_string(lo) +
                  " to " + std::to_string(hi) + ")");
    }
    return true;
  }
  bool int16(const Token& t, int& v, const char* what) {
    // The range is that of a signed 16-bit field, which is how these values are written.
    long x = 0;
    if (!integer(t, -32768, 32767, x, what)) return false;
    v = static_cast<int>(x);
    return true;
  }
  bool real(const Token& t, double& v, const char* what) {
    if (t.quoted || !parse_double(t.text, v))
      return fail(std::string("bad ") + what + " \"" + t.text + "\"");
    return true;
  }

  // Ticks, or BAR:BEAT[:TICK] counted from 1:1.
  bool time(const Token& t, int& ticks) {
    const auto colon = t.text.find(':');
    if (colon == std::string::npos) return int16(t, ticks, "time");
    // The defaults stand for the parts left out. The bar and beat count from 1 and the tick from
    // 0, hence the different lower limits in the loop.
    long parts[3] = {1, 1, 0};
    std::size_t from = 0;
    for (int k = 0; k < 3; ++k) {
      const auto to = t.text.find(':', from);
      const std::string part = t.text.substr(from, to == std::string::npos ? to : to - from);
      if (!parse_long(part, parts[k]) || parts[k] < (k < 2 ? 1 : 0)) {
        return fail("bad time \"" + t.text + "\" (ticks, or BAR:BEAT[:TICK] from 1:1)");
      }
      if (to == std::string::npos) break;
      if (k == 2) return fail("bad time \"" + t.text + "\"");
      from = to + 1;
    }
    lengths_used_ = true;
    // With 4 beats per measure and 120 ticks per beat, 3:2:10 is 2 * 4 * 120 + 1 * 120 + 10 = 1090
    // ticks. A beat beyond the measure is not refused; it simply runs on into the next bar.
    const long v = (parts[0] - 1) * song_.beats_per_measure * song_.ticks_per_beat +
                   (parts[1] - 1) * song_.ticks_per_beat + parts[2];
    if (v > 32767) return fail("time \"" + t.text + "\" lies beyond tick 32767");
    ticks = static_cast<int>(v);
    return true;
  }

  // Ticks, or a note length: w h q e s t, then '.' for dotted and '3' for a triplet.
  bool duration(const std::string& s, int& ticks) {
    long v = 0;
    // A plain number is tried first and is taken as ticks without regard to the beat, so it does
    // not set lengths_used_.
    if (parse_long(s, v)) {
      if (v < -32768 || v > 32767) return fail("duration \"" + s + "\" out of range");
      ticks = static_cast<int>(v);
      return true;
    }
    static constexpr std::string_view kLetters = "whqest";
    const auto k = s.empty() ? std::string_view::npos : kLetters.find(s[0]);
    if (k == std::string_view::npos)
      return fail("bad duration \"" + s + "\" (ticks or w h q e s t)");
    // The length is kept as a fraction until the end so that rounding cannot creep in. At 120
    // ticks per beat, q is 480/4 = 120, e. is 1440/16 = 90 and q3 is 960/12 = 80.
    long num = 4L * song_.ticks_per_beat;  // a whole note is four beats
    long den = 1L << k;
    for (std::size_t i = 1; i < s.size(); ++i) {
      if (s[i] == '.') {
        num *= 3;
        den *= 2;
      } else if (s[i] == '3') {
        num *= 2;
        den *= 3;
      } else {
        return fail("bad duration \"" + s + "\"");
      }
    }
    // A length that falls between ticks is refused, not rounded: at 4 ticks per beat, t would be
    // 16/32 of a tick.
    if (num % den != 0) {
      return fail("duration \"" + s + "\" is not a whole number of ticks at " +
                  std::to_string(song_.ticks_per_beat) + " ticks per beat");
    }
    // From here on a change of ticks per beat would make earlier lengths inconsistent; statement
    // refuses it once this is set.
    lengths_used_ = true;
    ticks = static_cast<int>(num / den);
    return true;
  }

  // r, a note number, or a name such as C4, F#3, Bb2 (C4 is 60).
  bool pitch(const std::string& s, int& note) {
    long v = 0;
    if (s == "r" || s == "R") {
      // A rest is stored as note 0, so the word r and the number 0 mean the same.
      note = 0;
      return true;
    }
    if (parse_long(s, v)) {
      if (v < -32768 || v > 32767) return fail("note number \"" + s + "\" out of range");
      note = static_cast<int>(v);
      return true;
    }
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const char letter =
        static_cast<char>(std::toupper(static_cast<unsigned char>(s.empty() ? ' ' : s[0])));
    if (letter < 'A' || letter > 'G') return fail("bad note \"" + s + "\"");
    int n = kSemitone[letter - 'A'];
    std::size_t i = 1;
    // Accidentals add up, one semitone each. Only the first character is the letter, and it may be
    // in lower case, so bb3 is B flat.
    for (; i < s.size() && (s[i] == '#' || s[i] == 'b'); ++i) n += s[i] == '#' ? 1 : -1;
    long octave = 0;
    if (!parse_long(s.substr(i), octave) || octave < -1 || octave > 9) {
      return fail("bad note \"" + s + "\" (a name needs its octave, as in C4)");
    }
    // The octave counts from -1, which puts C4 at 12 * 5 + 0 = 60; F#3 is 12 * 4 + 6 = 54 and Bb2
    // is 12 * 3 + 10 = 46.
    note = static_cast<int>(12 * (octave + 1) + n);
    return true;
  }

  // Splits NOTE/LENGTH at the first slash. Without a slash, the length text last set by len is
  // worked out again for this note. The note is added only when both halves are good.
  bool note(const std::string& s, std::vector<RolNote>& out) {
    const auto slash = s.find('/');
    RolNote n;
    if (!pitch(s.substr(0, slash), n.note)) return false;
    if (!duration(slash == std::string::npos ? default_length_ : s.substr(slash + 1),
                  n.duration_ticks)) {
      return false;
    }
    out.push_back(n);
    return true;
  }

  // Notes, bar lines '|' (ignored) and repeated groups "( ... )xN".
  bool note_sequence(const std::vector<std::string>& items, std::size_t& i,
                     std::vector<RolNote>& out, int depth) {
    while (i < items.size()) {
      const std::string& s = items[i];
      if (s == "(") {
        std::vector<RolNote> inner;
        ++i;
        // The inner call stops on the item that begins with ')' without stepping past it, because
        // the repeat count in that item is read here. Running out of items instead means the group
        // was never closed.
        if (!note_sequence(items, i, inner, depth + 1)) return false;
        if (i >= items.size()) return fail("'(' without ')'");
        long times = 1;
        // What follows the ')' is the count, written x3 or *3; nothing there means the group is
        // played once. Groups may nest, and the inner one is fully expanded before the outer one
        // repeats it.
        const std::string count = items[i].substr(1);
        if (!count.empty() && ((count[0] != 'x' && count[0] != '*') ||
                               !parse_long(count.substr(1), times) || times < 1)) {
          return fail("bad repeat \"" + items[i] + "\" (as in )x3)");
        }
        if (inner.size() * static_cast<std::size_t>(times) > kMaxNotes)
          return fail("too many notes");
        for (long k = 0; k < times; ++k) out.insert(out.end(), inner.begin(), inner.end());
        ++i;
      } else if (s[0] == ')') {
        if (depth == 0) return fail("')' without '('");
        return true;
      } else if (s == "|") {
        ++i;
      } else {
        if (!note(s, out)) return false;
        ++i;
      }
    }
    return true;
  }

  // Separates brackets from the notes they touch, then hands the items to note_sequence: the words
  // (C4 D4)x2 become the four items (, C4, D4 and )x2. A group must open and close on the same
  // line, because each call starts a new item list.
  bool notes(const std::vector<Token>& tokens) {
    std::vector<std::string> items;
    for (std::size_t k = 1; k < tokens.size(); ++k) {
      std::string t = tokens[k].text;
      while (!t.empty() && t[0] == '(') {
        items.push_back("(");
        t.erase(0, 1);
      }
      const auto close = t.find(')');
      // All from the first ')' onward stays in one item as bracket and count, so two closing
      // brackets need a blank between them; otherwise the second is read as a bad count.
      if (close != std::string::npos) {
        if (close > 0) items.push_back(t.substr(0, close));
        items.push_back(t.substr(close));
      } else if (!t.empty()) {
        items.push_back(t);
      }
    }
    std::size_t i = 0;
    auto& out = voice().notes;
    if (!note_sequence(items, i, out, 0)) return false;
    // Successive notes lines add to the same voice, so the limit is checked on the voice's whole
    // list and not only on this line.
    if (out.size() > kMaxNotes) return fail("too many notes");
    return true;
  }

  bool instr(const std::vector<Token>& tokens) {
    if (tokens.size() < 3) return fail("instr TIME NAME [filler=B] [index=N]");
    RolInstrEvent e;
    std::string err;
    if (!time(tokens[1], e.time)) return false;
    if (!parse_name(tokens[2], e.name, err)) return fail(err);
    for (std::size_t k = 3; k < tokens.size(); ++k) {
      const std::string& opt = tokens[k].text;
      long v = 0;
      // The range is tested inside the condition, so a known option with a bad value also ends in
      // the error branch below.
      if (opt.rfind("filler=", 0) == 0 && parse_long(opt.substr(7), v) && v >= 0 && v <= 255) {
        e.filler = static_cast<std::uint8_t>(v);
      } else if (opt.rfind("index=", 0) == 0 && parse_long(opt.substr(6), v) && v >= -32768 &&
                 v <= 65535) {
        // Both the signed and the unsigned reading of a 16-bit field are accepted, since write_rol
        // keeps only the low 16 bits.
        e.timbre_index = static_cast<int>(v);
      } else {
        return fail("unknown instr option \"" + opt + "\"");
      }
    }
    voice().instruments.push_back(e);
    return true;
  }

  // Shared by tempo, volume and pitch events. The list is untouched unless both the time and the
  // value are good, and events stay in the order written: nothing here sorts them by time.
  bool value_event(const std::vector<Token>& tokens, std::vector<RolValueEvent>& out,
                   const char* what) {
    if (tokens.size() != 3) return fail(std::string(what) + " TIME VALUE");
    RolValueEvent e;
    if (!time(tokens[1], e.time) || !real(tokens[2], e.value, what)) return false;
    out.push_back(e);
    return true;
  }

  bool count(const std::vector<Token>& tokens, std::optional<int>& out) {
    int v = 0;
    if (tokens.size() != 2 || !int16(tokens[1], v, "count")) return false;
    // Kept apart from the event list: it replaces only the number written before the events, not
    // how many events are written.
    out = v;
    return true;
  }

  bool header_value(const std::vector<Token>& tokens, int& out, const char* what) {
    if (tokens.size() != 2) return fail(std::string(what) + " takes one value");
    return int16(tokens[1], out, what);
  }

  // Valid only after a voice line, as voice_ starts at -1; statement turns voice keywords away
  // before that.
  RolVoice& voice() { return song_.voices[static_cast<std::size_t>(voice_)]; }

  bool statement(const std::vector<Token>& t) {
    const std::string& key = t[0].text;
    const std::size_t n = t.size();
    if (key == "ticks_per_beat" || key == "beats_per_measure") {
      // Earlier times and lengths are already stored as ticks and would not follow a later change,
      // so the two header values are locked after their first use.
      if (lengths_used_) return fail(key + " must come before any note length or BAR:BEAT time");
      return header_value(
          t, key == "ticks_per_beat" ? song_.ticks_per_beat : song_.beats_per_measure, key.c_str());
    }
    if (key == "mode") {
      if (n == 2 && t[1].text == "percussive") {
        song_.music_mode = 0;
      } else if (n == 2 && t[1].text == "melodic") {
        song_.music_mode = 1;
      } else {
        long v = 0;
        // Accepts a byte in signed or unsigned form; -1 and 255 are written as the same byte.
        if (n != 2 || !integer(t[1], -128, 255, v, "mode (percussive, melodic or a byte)"))
          return false;
        song_.music_mode = static_cast<int>(v);
      }
      return true;
    }
    if (key == "basic_tempo")
      return n == 2 ? real(t[1], song_.basic_tempo, "basic_tempo") : fail("basic_tempo BPM");
    if (key == "version") {
      return n == 3 ? int16(t[1], song_.major, "major") && int16(t[2], song_.minor, "minor")
                    : fail("version MAJOR MINOR");
    }
    if (key == "axis") {
      return n == 3 ? int16(t[1], song_.axis_y, "axis_y") && int16(t[2], song_.axis_x, "axis_x")
                    : fail("axis Y X");
    }
    if (key == "fill") {
      long v = 0;
      if (n != 2 || !integer(t[1], 0, 255, v, "fill byte")) return false;
      song_.fill = static_cast<std::uint8_t>(v);
      return true;
    }
    if (key == "header_byte" || key == "tail") {
      long offset = 0;
      std::size_t first = 1;
      if (key == "header_byte") {
        // Offsets 0 to 200 are exactly the 201 header bytes that write_rol lays down before the
        // tempo track, and write_rol patches them without a check of its own.
        if (n < 3 || !integer(t[1], 0, 200, offset, "header offset"))
          return n < 3 ? fail("header_byte OFFSET BYTE...") : false;
        first = 2;
      }
      for (std::size_t k = first; k < n; ++k) {
        long v = 0;
        if (!integer(t[k], 0, 255, v, "byte")) return false;
        if (key == "tail") {
          song_.tail.push_back(static_cast<std::uint8_t>(v));
        } else {
          // Tested for each byte because a run can start inside the header and leave it: at offset
          // 199, two bytes fit and a third is refused.
          if (offset > 200) return fail("header bytes run past offset 200");
          song_.header_bytes.emplace_back(static_cast<int>(offset++), static_cast<std::uint8_t>(v));
        }
      }
      return true;
    }
    if (key == "truncate") {
      long v = 0;
      if (n != 2 || !integer(t[1], 0, 1L << 24, v, "truncate length")) return false;
      song_.truncate = static_cast<std::size_t>(v);
      return true;
    }
    if (key == "tempo") return value_event(t, song_.tempos, "tempo");
    if (key == "tempo_count") return count(t, song_.tempo_count);
    if (key == "voice") {
      long v = 0;
      if (n != 2 || !integer(t[1], 0, kVoices - 1, v, "voice")) return false;
      voice_ = static_cast<int>(v);
      // A default length does not carry over from one voice to the next. Returning to a voice also
      // resets it to q, though the events stored there stay.
      default_length_ = "q";
      return true;
    }
    static constexpr std::string_view kVoiceKeys[] = {"len",         "notes",        "instr",
                                                      "volume",      "pitch",        "end",
                                                      "instr_count", "volume_count", "pitch_count"};
    // Looked up before the voice test, so that a misspelt word is called unknown even when no
    // voice is open yet.
    if (std::find(std::begin(kVoiceKeys), std::end(kVoiceKeys), key) == std::end(kVoiceKeys)) {
      return fail("unknown keyword \"" + key + "\"");
    }
    if (voice_ < 0) return fail("\"" + key + "\" outside a voice");
    if (key == "len") {
      int ticks = 0;
      if (n != 2 || !duration(t[1].text, ticks)) return n != 2 ? fail("len DURATION") : false;
      // The text is kept, not the ticks, because note passes it to duration again; the call above
      // only proves that it is valid.
      default_length_ = t[1].text;
      return true;
    }
    if (key == "notes") return notes(t);
    if (key == "instr") return instr(t);
    if (key == "volume") return value_event(t, voice().volumes, "volume");
    if (key == "pitch") return value_event(t, voice().pitches, "pitch");
    if (key == "end") {
      int v = 0;
      if (n != 2 || !time(t[1], v)) return n != 2 ? fail("end TIME") : false;
      voice().end_time = v;
      return true;
    }
    if (key == "instr_count") return count(t, voice().instr_count);
    if (key == "volume_count") return count(t, voice().volume_count);
    if (key == "pitch_count") return count(t, voice().pitch_count);
    return fail("unknown keyword \"" + key + "\"");
  }

  static constexpr std::size_t kMaxNotes = 1u << 20;
  RolSong song_;
  int line_ = 0;
  int voice_ = -1;
  std::string default_length_ = "q";
  bool lengths_used_ = false;
  std::string error_;
};

void name_field(Bytes& out, const std::string& label) {
  // The field is zero-filled and at most 14 characters are copied, so its last byte stays zero and
  // a longer label is cut.
  char field[15] = {};
  std::strncpy(field, label.c_str(), sizeof field - 1);
  out.raw(field, sizeof field);
}

// ---------------------------------------------------------------------------------------------
// BNK notation.

class BnkParser {
 public:
  // The same line loop as the song parser's, but errors travel in a local string that each method
  // fills in before it returns false.
  Parsed<Bank> run(std::string_view text) {
    std::size_t start = 0;
    int line = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      ++line;
      std::vector<Token> tokens;
      std::string err;
      if (!tokenize(text.substr(start, end - start), tokens, err) ||
          (!tokens.empty() && !statement(tokens, err))) {
        return {std::nullopt, std::to_string(line) + ": " + err};
      }
      start = end + 1;
    }
    return {std::move(bank_), ""};
  }

 private:
  static bool number(const Token& t, long lo, long hi, long& v, std::string& err,
                     const char* what) {
    if (t.quoted || !parse_long(t.text, v) || v < lo || v > hi) {
      err = std::string("bad ") + what + " \"" + t.text + "\"";
      return false;
    }
    return true;
  }

  bool statement(const std::vector<Token>& t, std::string& err) {
    const std::string& key = t[0].text;
    const std::size_t n = t.size();
    long v = 0;
    // Keywords are recognised only without quotes, so an instrument that happens to be called
    // version can still be entered as "version". A line that matches no keyword is taken as an
    // instrument.
    if (!t[0].quoted) {
      if (key == "version") {
        long a = 0;
        long b = 0;
        // The comma operator sets the message and then yields false, which keeps such failures to
        // one statement.
        if (n != 3) return err = "version MAJOR MINOR", false;
        if (!number(t[1], -128, 255, a, err, "major") || !number(t[2], -128, 255, b, err, "minor"))
          return false;
        bank_.major = static_cast<int>(a);
        bank_.minor = static_cast<int>(b);
        return true;
      }
      if (key == "signature") {
        // The signature must be quoted and decode to exactly 6 bytes; escapes count as the one
        // byte they stand for.
        if (n != 2 || !t[1].quoted || t[1].text.size() != 6)
          return err = "signature \"6 BYTES\"", false;
        std::copy(t[1].text.begin(), t[1].text.end(), bank_.signature.begin());
        return true;
      }
      if (key == "inst_all_num" || key == "inst_max_num") {
        if (n != 2 || !number(t[1], 0, 65535, v, err, key.c_str()))
          return n != 2 ? (err = key + " N", false) : false;
        (key == "inst_all_num" ? bank_.inst_all_num : bank_.inst_max_num) =
            static_cast<unsigned>(v);
        return true;
      }
      if (key == "offset_index" || key == "offset_timbre") {
        if (n != 2 || !number(t[1], -2147483648L, 2147483647L, v, err, key.c_str()))
          return n != 2 ? (err = key + " N", false) : false;
        (key == "offset_index" ? bank_.offset_index : bank_.offset_timbre) = v;
        return true;
      }
      if (key == "filler") {
        if (n != 9) return err = "filler takes 8 bytes", false;
        for (std::size_t k = 0; k < 8; ++k) {
          if (!number(t[k + 1], 0, 255, v, err, "byte")) return false;
          bank_.filler[k] = static_cast<std::uint8_t>(v);
        }
        return true;
      }
      if (key == "index" || key == "records" || key == "names") return order(t, err);
      if (key == "truncate") {
        if (n != 2 || !number(t[1], 0, 1L << 24, v, err, "truncate length"))
          return n != 2 ? (err = "truncate N", false) : false;
        bank_.truncate = static_cast<std::size_t>(v);
        return true;
      }
    }
    return instrument(t, err);
  }

  bool order(const std::vector<Token>& t, std::string& err) {
    const std::string& key = t[0].text;
    // A missing or surplus word leaves this empty, which matches no choice below and ends in the
    // error.
    const std::string value = t.size() == 2 ? t[1].text : "";
    if (key == "index" && (value == "sorted" || value == "as-written")) {
      bank_.index_order = value == "sorted" ? IndexOrder::sorted : IndexOrder::as_written;
    } else if (key == "records" && (value == "as-written" || value == "reversed")) {
      bank_.record_order = value == "reversed" ? RecordOrder::reversed : RecordOrder::as_written;
    } else if (key == "names" && (value == "as-written" || value == "upper" || value == "lower")) {
      bank_.names = value == "upper"   ? NameCase::upper
                    : value == "lower" ? NameCase::lower
                                       : NameCase::as_written;
    } else {
      err = "bad \"" + key + "\" line";
      return false;
    }
    return true;
  }

  bool instrument(const std::vector<Token>& t, std::string& err) {
    std::vector<const Token*> values;
    for (std::size_t k = 1; k < t.size(); ++k) {
      // Unquoted bars only group the columns for the reader, so they are dropped before the values
      // are counted.
      if (!(t[k].text == "|" && !t[k].quoted)) values.push_back(&t[k]);
    }
    if (values.size() != 1 + kRecordValues) {
      err = "an instrument line is NAME USED and " + std::to_string(kRecordValues) +
            " values (mode perc_voice, op0's 13, op1's 13, wave0 wave1); found " +
            std::to_string(values.size());
      // A short unquoted line is more likely a mistyped keyword than an instrument, so the message
      // says that instead of counting values.
      if (!t[0].quoted && t.size() < 4) err = "unknown keyword \"" + t[0].text + "\"";
      return false;
    }
    BankInstrument ins;
    if (!parse_name(t[0], ins.name, err)) return false;
    long v = 0;
    if (!number(*values[0], 0, 255, v, err, "used flag")) return false;
    ins.used = static_cast<int>(v);
    for (int k = 0; k < kRecordValues; ++k) {
      if (!number(*values[k + 1], -128, 255, v, err, "value")) return false;
      ins.record[k] = static_cast<int>(v);
    }
    // Added only when the name, the flag and all values have passed. Names are not compared with
    // earlier ones, so duplicates are kept.
    bank_.instruments.push_back(ins);
    return true;
  }

  Bank bank_;
};

// A name may fill all nine bytes without a zero, while compare_bank_names reads until it finds
// one; the tenth byte supplies it.
std::array<char, 10> terminated(const std::array<char, 9>& name) {
  std::array<char, 10> out{};
  std::copy(name.begin(), name.end(), out.begin());
  return out;
}

}  // namespace

Parsed<RolSong> parse_rol(std::string_view text) {
  return RolParser().run(text);
}
Parsed<Bank> parse_bnk(std::string_view text) {
  return BnkParser().run(text);
}

// Lays out the header, the tempo track and then, for each voice, its notes, instruments, volumes
// and pitches. Explicit counts and end times replace the computed ones without changing the
// records, so a file can deliberately disagree with its contents.
std::vector<std::uint8_t> write_rol(const RolSong& song) {
  Bytes out;
  std::uint8_t spare = song.fill.value_or(0);
  out.u16(song.major);
  out.u16(song.minor);
  out.v.insert(out.v.end(), 40, spare);  // filler1
  out.u16(song.ticks_per_beat);
  out.u16(song.beats_per_measure);
  out.u16(song.axis_y);
  out.u16(song.axis_x);
  out.u8(spare);  // filler2
  out.u8(song.music_mode);
  out.v.insert(out.v.end(), 143, spare);  // filler3
  out.f32(song.basic_tempo);
  // Patches must wait until the header is complete, as they overwrite bytes already there, named
  // fields included. Where an offset is given twice, the later value stands.
  for (const auto& [offset, value] : song.header_bytes)
    out.v[static_cast<std::size_t>(offset)] = value;

  out.u16(song.tempo_count.value_or(static_cast<int>(song.tempos.size())));
  if (song.tempos.empty()) out.zeros(6);  // an empty tempo track still spans one record
  for (const auto& e : song.tempos) {
    out.u16(e.time);
    out.f32(e.value);
  }
  for (int v = 0; v < kVoices; ++v) {
    const RolVoice& voice = song.voices[static_cast<std::size_t>(v)];
    const std::string tag = "voice " + std::to_string(v) + " ";
    name_field(out, tag + "notes");
    long sum = 0;
    for (const auto& n : voice.notes) sum += n.duration_ticks;
    // No note count is written; the track carries its end time instead. By default that is the sum
    // of the durations, so 120, 120 and 240 give 480, held within the signed 16-bit range.
    out.u16(voice.end_time.value_or(static_cast<int>(std::clamp(sum, -32768L, 32767L))));
    for (const auto& n : voice.notes) {
      out.u16(n.note);
      out.u16(n.duration_ticks);
    }
    name_field(out, tag + "instr");
    out.u16(voice.instr_count.value_or(static_cast<int>(voice.instruments.size())));
    for (const auto& e : voice.instruments) {
      // One instrument event takes 2 + 9 + 1 + 2 = 14 bytes; the name goes out with all nine
      // bytes, padding included.
      out.u16(e.time);
      out.raw(e.name.data(), e.name.size());
      out.u8(e.filler);
      out.u16(e.timbre_index);
    }
    const auto events = [&out](const std::vector<RolValueEvent>& list) {
      for (const auto& e : list) {
        out.u16(e.time);
        out.f32(e.value);
      }
    };
    name_field(out, tag + "volume");
    out.u16(voice.volume_count.value_or(static_cast<int>(voice.volumes.size())));
    events(voice.volumes);
    name_field(out, tag + "pitch");
    out.u16(voice.pitch_count.value_or(static_cast<int>(voice.pitches.size())));
    events(voice.pitches);
  }
  // The tail is added before the cut, so truncate counts from the start of the whole file. It can
  // only shorten: a length beyond the end changes nothing.
  out.v.insert(out.v.end(), song.tail.begin(), song.tail.end());
  if (song.truncate && *song.truncate < out.v.size()) out.v.resize(*song.truncate);
  return out.v;
}

// Orders names by their bytes with a to z raised to capitals, whatever the locale; the sign of the
// result tells the order. Raising, not lowering, matters for characters between the two alphabets:
// '_' (0x5F) comes after B (0x42), so A_ sorts after ab. Both strings must end in a zero.
int compare_bank_names(const char* a, const char* b) {
  const auto upper = [](unsigned char c) { return c >= 0x61 && c <= 0x7A ? c - 0x20 : c; };
  for (;; ++a, ++b) {
    const int ca = upper(static_cast<unsigned char>(*a));
    const int cb = upper(static_cast<unsigned char>(*b));
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

// Builds the header, then the name index and the instrument records as separate blocks, and places
// each at its offset. The index and the records may be in different orders; position links them.
std::vector<std::uint8_t> write_bnk(const Bank& bank) {
  // Works on a copy, because the case change below must come before the sort and the bank passed
  // in is const.
  std::vector<BankInstrument> list = bank.instruments;
  for (auto& ins : list) {
    for (char& c : ins.name) {
      if (bank.names == NameCase::upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (bank.names == NameCase::lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
  }
  const std::size_t count = list.size();
  // Record k holds instrument record_of[k]; the index refers to the record's position.
  std::vector<std::size_t> position(count);
  for (std::size_t i = 0; i < count; ++i) {
    // With three instruments reversed, instrument 0 gets record 2, instrument 1 keeps 1 and
    // instrument 2 gets 0.
    position[i] = bank.record_order == RecordOrder::reversed ? count - 1 - i : i;
  }
  std::vector<std::size_t> index(count);
  for (std::size_t i = 0; i < count; ++i) index[i] = i;
  if (bank.index_order == IndexOrder::sorted) {
    // A stable sort keeps names that differ only in case in the order they were written. The
    // terminated copies live until the comparison is finished, so passing their data is valid.
    std::stable_sort(index.begin(), index.end(), [&list](std::size_t a, std::size_t b) {
      return compare_bank_names(terminated(list[a].name).data(), terminated(list[b].name).data()) <
             0;
    });
  }
  // With a 6-byte signature and 8 filler bytes the header takes 1 + 1 + 6 + 2 + 2 + 4 + 4 + 8 = 28
  // bytes, so by default the index follows it directly. An entry takes 2 + 1 + 9 = 12 bytes: with
  // three instruments the records start at 28 + 36 = 64.
  const long offset_index = bank.offset_index.value_or(28);
  const long offset_timbre =
      bank.offset_timbre.value_or(offset_index + 12 * static_cast<long>(count));

  Bytes out;
  out.u8(bank.major);
  out.u8(bank.minor);
  out.raw(bank.signature.data(), bank.signature.size());
  out.u16(bank.inst_all_num.value_or(static_cast<unsigned>(count)));
  out.u16(bank.inst_max_num.value_or(static_cast<unsigned>(count)));
  out.u32(offset_index);
  out.u32(offset_timbre);
  out.v.insert(out.v.end(), bank.filler.begin(), bank.filler.end());

  Bytes entries;
  for (std::size_t i : index) {
    // Writes the record's place, not the instrument's place in the source text; the two differ
    // when the records are reversed.
    entries.u16(static_cast<long>(position[i]));
    entries.u8(list[i].used);
    entries.raw(list[i].name.data(), list[i].name.size());
  }
  Bytes records;
  std::vector<std::size_t> at_position(count);
  // Turns position around, so that the next loop can write the records in file order.
  for (std::size_t i = 0; i < count; ++i) at_position[position[i]] = i;
  for (std::size_t k = 0; k < count; ++k) {
    for (int value : list[at_position[k]].record) records.u8(value);
  }
  // Lay the two regions at their offsets (the default layout puts them back to back).
  const auto place = [&out](long offset, const std::vector<std::uint8_t>& bytes) {
    // A negative offset, or below one beyond 16 MiB, leaves the block out, though the header still
    // carries the number. This also bounds how far the file can be made to grow.
    if (offset < 0 || bytes.empty()) return;
    const auto at = static_cast<std::size_t>(offset);
    if (at > (1u << 24)) return;
    // Gaps are filled with zeros and the file is never shortened here. An offset inside existing
    // data overwrites it, be it the header or the other block.
    if (out.v.size() < at + bytes.size()) out.v.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), out.v.begin() + static_cast<long>(at));
  };
  place(offset_index, entries.v);
  // Placed after the index, so the records win where the two overlap.
  place(offset_timbre, records.v);
  if (bank.truncate && *bank.truncate < out.v.size()) out.v.resize(*bank.truncate);
  return out.v;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path, std::string* error) {
  // Binary mode brings the bytes in unchanged; the carriage returns of CRLF files stay in the
  // text, and tokenize skips them as blanks.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = path.string() + ": cannot be opened";
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_binary_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                       std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing before the test flushes the buffer, so a disk that fills up at the last moment is
  // still reported. A failed open shows up in the same test, since writing to such a stream does
  // nothing.
  out.close();
  if (!out) {
    if (error) *error = path.string() + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace songtext
