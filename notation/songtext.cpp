// The song and bank text notations: tokens, the two parsers and the two file writers.
#include "notation/songtext.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>

#include "notation/text_source.h"

namespace songtext {
namespace {

// ---------------------------------------------------------------------------------------------
// Tokens: words separated by blanks, "quoted strings" with \0 \xHH \\ \" escapes, and comments
// from a '#' that begins a word (F#3 is a note) to the end of the line.

struct Token {
  // Holds the text after escapes are decoded, so a quoted token may contain NUL bytes or blanks.
  std::string text;
  // Kept because the quotes themselves are dropped: parsers use it to refuse "5" as a number, to
  // allow a ninth name byte, and to tell a quoted "|" from a separator.
  bool quoted = false;
};

// Scans the line once and appends to `out`; on failure `error` is set and `out` may already hold
// the tokens before the bad one. A closing quote ends its token even with no blank after it, so
// "a"b gives two tokens.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& error) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      // Reached only where a word could begin. A '#' further into a word is taken by the word loop
      // below, which stops at blanks alone, so F#3 stays whole.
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
        // A backslash as the last character goes round the loop once more, and the length test at
        // its top then reports the string as unterminated.
        if (++i >= line.size()) continue;
        const char e = line[i];
        // Takes a single digit: \012 is a NUL byte followed by the characters 1 and 2.
        if (e == '0') {
          t.text += '\0';
        } else if (e == 'x' && i + 2 < line.size() &&
                   std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
          // Both digits were checked above, so stoi cannot throw here; \x41 gives the byte 65. An
          // \x without two hex digits drops through to the unknown escape error.
          t.text += static_cast<char>(std::stoi(std::string(line.substr(i + 1, 2)), nullptr, 16));
          // Leaves i on the second digit; the loop's own ++i then steps past it.
          i += 2;
        } else if (e == '\\' || e == '"') {
          t.text += e;
        } else {
          error = std::string("unknown escape \\") + e;
          return false;
        }
      }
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

// A whole number in decimal or 0x hexadecimal, with its sign.
bool parse_long(const std::string& s, long& value) {
  // `value` is untouched on failure. duration() and pitch() use that failure to move on from a
  // plain number to a note length or a note name.
  const auto v = text_source::integer(s, text_source::Base::decimal_or_hex);
  if (v) value = *v;
  return v.has_value();
}

// Succeeds only if the whole string is one finite number. The classic locale fixes '.' as the
// decimal point whatever the program's global locale is.
bool parse_double(const std::string& s, double& value) {
  if (s.empty()) return false;
  std::istringstream in(s);
  in.imbue(std::locale::classic());
  in >> value;
  // fail() has to be read before peek(), because peeking at a stream already at its end can itself
  // set the fail bit. The peek rejects trailing text, as in 120x.
  return !in.fail() && in.peek() == std::char_traits<char>::eof() && std::isfinite(value);
}

// A word of the text quoted for a message, cut short when long.
std::string quote(const std::string& s) {
  constexpr std::size_t kShown = 40;
  return "\"" + (s.size() > kShown ? s.substr(0, kShown) + "..." : s) + "\"";
}

// A name of at most 8 characters, or a quoted run of at most 9 raw bytes.
bool parse_name(const Token& t, std::array<char, 9>& name, std::string& error) {
  // Clearing first pads short names with NUL. An unquoted name leaves at least one NUL, but nine
  // quoted bytes leave none, so the array must not be used as a C string directly; see
  // terminated().
  name.fill('\0');
  const std::size_t limit = t.quoted ? 9 : 8;
  if (t.text.size() > limit) {
    error = t.quoted ? "a quoted name holds at most 9 bytes"
                     : "name " + quote(t.text) + " is longer than 8 characters";
    return false;
  }
  // Only the unquoted form is refused when empty; a quoted empty name is accepted and becomes nine
  // NUL bytes.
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
  // Keeps the low 8 bits, so signed and unsigned spellings of a byte meet: -1 and 255 both write
  // FF.
  void u8(int x) { v.push_back(static_cast<std::uint8_t>(x)); }
  // Low byte first; a negative value comes out in two's complement, so -2 is written FE FF.
  void u16(long x) {
    u8(static_cast<int>(x & 0xFF));
    u8(static_cast<int>((x >> 8) & 0xFF));
  }
  void u32(long x) {
    u16(x & 0xFFFF);
    u16((x >> 16) & 0xFFFF);
  }
  void f32(double x) {
    // The narrowing needs a value within float range, which real() enforces for numbers read from
    // text.
    const float f = static_cast<float>(x);
    std::uint32_t bits = 0;
    // Copies the bit pattern rather than converting the value: 1.0 has the bits 0x3F800000 and is
    // written 00 00 80 3F.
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
  // Handles the lines in order and stops at the first error, which is reported with its line
  // number. The song is moved out at the end and the state carries over between lines, so one
  // parser object serves one text.
  Parsed<RolSong> run(std::string_view text) {
    for (const text_source::Line& line : text_source::lines(text)) {
      line_ = line.number;
      std::vector<Token> tokens;
      std::string err;
      if (!tokenize(line.text, tokens, err)) return failed(err);
      if (!tokens.empty() && !statement(tokens)) return failed(error_);
    }
    // Has to wait for the last line, because a voice's `end` may come after its notes and lifts
    // the limit on their sum.
    if (!voice_ends()) return failed(error_);
    return {std::move(song_), ""};
  }

 private:
  static constexpr long kMaxTick = 32767;    // times, lengths and end times are 16-bit
  static constexpr int kMaxRecords = 32767;  // a track's count is a signed 16-bit number

  Parsed<RolSong> failed(const std::string& msg) {
    return {std::nullopt, std::to_string(line_) + ": " + msg};
  }
  // Stores the message for run() to read and returns false, so a check can be written as `return
  // fail(...)`. The line number is added later, in failed().
  bool fail(std::string msg) {
    error_ = std::move(msg);
    return false;
  }

  // Reads a whole number within lo to hi, both included. `v` may already hold the out-of-range
  // number when this returns false, so callers must not use it then.
  bool integer(const Token& t, long lo, long hi, long& v, const char* what) {
    if (t.quoted || !parse_long(t.text, v) || v < lo || v > hi) {
      return fail(std::string("bad ") + what + " " + quote(t.text) + " (" + std::to_string(lo) +
                  " to " + std::to_string(hi) + ")");
    }
    return true;
  }
  // Reads into a local first, so `v` keeps its old value when the token is refused.
  bool int16(const Token& t, int& v, const char* what) {
    long x = 0;
    if (!integer(t, -32768, 32767, x, what)) return false;
    v = static_cast<int>(x);
    return true;
  }
  // A number the file stores as a 32-bit float.
  bool real(const Token& t, double& v, const char* what) {
    if (t.quoted || !parse_double(t.text, v))
      return fail(std::string("bad ") + what + " " + quote(t.text));
    // parse_double accepts any finite double, such as 1e300; this stops those that the conversion
    // in Bytes::f32 could not represent.
    if (std::fabs(v) > FLT_MAX)
      return fail(std::string(what) + " " + quote(t.text) + " is beyond a 32-bit float");
    return true;
  }

  // Ticks, or BAR:BEAT[:TICK] counted from 1:1.
  bool time(const Token& t, int& ticks) {
    // Without a colon the time is plain ticks, which may be negative and do not depend on the beat
    // settings.
    const auto colon = t.text.find(':');
    if (colon == std::string::npos) return int16(t, ticks, "time");
    if (song_.ticks_per_beat < 1 || song_.beats_per_measure < 1)
      return fail("BAR:BEAT times need ticks_per_beat and beats_per_measure of 1 or more");
    // The starting values stand for 1:1 and tick 0, so a time without its third part falls on the
    // beat itself.
    long parts[3] = {1, 1, 0};
    std::size_t from = 0;
    for (int k = 0;; ++k) {
      const auto to = t.text.find(':', from);
      const std::string part = t.text.substr(from, to == std::string::npos ? to : to - from);
      // The test k == 3 comes first because a fourth part would index past the end of `parts`.
      // Bars and beats start at 1, ticks at 0.
      if (k == 3 || t.quoted || !parse_long(part, parts[k]) || parts[k] < (k < 2 ? 1 : 0)) {
        return fail("bad time " + quote(t.text) + " (ticks, or BAR:BEAT[:TICK] from 1:1)");
      }
      // Any part this large puts the time past the last tick; the cap keeps the sum below.
      if (parts[k] > kMaxTick + 1) return fail("time " + quote(t.text) + " lies beyond tick 32767");
      if (to == std::string::npos) break;
      from = to + 1;
    }
    // The result now depends on the beat settings, so statement() refuses to change them from here
    // on.
    lengths_used_ = true;
    // With 4 beats of 120 ticks, 2:3:10 is 1 x 480 + 2 x 120 + 10 = 730. The beat is not held to
    // the measure: 1:5 gives 480, the same as 2:1.
    const long v = (parts[0] - 1) * song_.beats_per_measure * song_.ticks_per_beat +
                   (parts[1] - 1) * song_.ticks_per_beat + parts[2];
    if (v > kMaxTick) return fail("time " + quote(t.text) + " lies beyond tick 32767");
    ticks = static_cast<int>(v);
    return true;
  }

  // Ticks, or a note length: w h q e s t, then '.' for dotted and '3' for a triplet.
  bool duration(const std::string& s, int& ticks) {
    long v = 0;
    // Numbers are tried first, so 3 means three ticks and not a triplet. Plain ticks return before
    // lengths_used_ is set, so they leave the beat settings open to change.
    if (parse_long(s, v)) {
      if (v < -32768 || v > kMaxTick)
        return fail("duration " + quote(s) + " out of range (-32768 to 32767 ticks)");
      ticks = static_cast<int>(v);
      return true;
    }
    // The letter's position k makes the note 1/2^k of a whole note: w is 1, q at position 2 is
    // 1/4, t at position 5 is 1/32.
    static constexpr std::string_view kLetters = "whqest";
    const auto k = s.empty() ? std::string_view::npos : kLetters.find(s[0]);
    if (k == std::string_view::npos)
      return fail("bad duration " + quote(s) + " (ticks or w h q e s t)");
    // Each '.' is x 3/2 and each '3' x 2/3, so only their difference counts.
    long dots_over_triplets = 0;
    // Only the count matters, not the order: q.3 and q3. both cancel to a plain quarter.
    for (std::size_t i = 1; i < s.size(); ++i) {
      if (s[i] != '.' && s[i] != '3') return fail("bad duration " + quote(s));
      dots_over_triplets += s[i] == '.' ? 1 : -1;
    }
    if (song_.ticks_per_beat < 1) {
      return fail("duration " + quote(s) +
                  ": note values need ticks_per_beat of 1 or more (write ticks instead)");
    }
    const std::string whole_ticks = "duration " + quote(s) + " is not a whole number of ticks at " +
                                    std::to_string(song_.ticks_per_beat) + " ticks per beat";
    // The length is held as the fraction num/den and divided only at the end, so nothing is
    // rounded on the way. At 120 ticks per beat, e3 starts as 480/8, becomes 960/24 and ends as 40
    // ticks.
    std::int64_t num = 4 * std::int64_t{song_.ticks_per_beat};  // a whole note is four beats
    std::int64_t den = std::int64_t{1} << k;
    if (dots_over_triplets < 0) {
      // 3 to the power of the triplets left over must divide 4 x ticks_per_beat, below 3^11.
      if (dots_over_triplets < -10) return fail(whole_ticks);
      // Runs at most ten times, so num stays within 4 x 32767 x 2^10 and den within 32 x 3^10, far
      // inside 64 bits.
      for (long n = 0; n < -dots_over_triplets; ++n) {
        num *= 2;
        den *= 3;
      }
    }
    // Dotting only lengthens, so the first step past the last tick ends the loop.
    for (long n = 0; n < dots_over_triplets && num <= kMaxTick * den; ++n) {
      num *= 3;
      den *= 2;
      // Reducing at each step keeps both numbers small. For q. at 120 ticks per beat, 480/4
      // becomes 1440/8 and reduces to 180/1.
      const std::int64_t g = std::gcd(num, den);
      num /= g;
      den /= g;
    }
    if (num > kMaxTick * den) return fail("duration " + quote(s) + " is longer than 32767 ticks");
    // A length that falls between ticks is refused rather than rounded: e3 at 100 ticks per beat
    // is 800/24, which does not divide evenly.
    if (num % den != 0) return fail(whole_ticks);
    // Set only after success, and it freezes ticks_per_beat and beats_per_measure just as a
    // BAR:BEAT time does.
    lengths_used_ = true;
    ticks = static_cast<int>(num / den);
    return true;
  }

  // r, a note number, or a name such as C4, F#3, Bb2 (C4 is 60).
  bool pitch(const std::string& s, int& note) {
    long v = 0;
    if (s == "r" || s == "R") {
      // A rest is stored as note 0, so writing the number 0 gives the same event as r.
      note = 0;
      return true;
    }
    if (parse_long(s, v)) {
      if (v < -32768 || v > 32767)
        return fail("note number " + quote(s) + " out of range (-32768 to 32767)");
      note = static_cast<int>(v);
      return true;
    }
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    const char letter =
        static_cast<char>(std::toupper(static_cast<unsigned char>(s.empty() ? ' ' : s[0])));
    if (letter < 'A' || letter > 'G') return fail("bad note " + quote(s));
    // Counts semitones up from the C of the same octave; the letter may be in either case.
    long n = kSemitone[letter - 'A'];
    std::size_t i = 1;
    // Accidentals add up, so C##4 is two semitones above C4. The first letter is already taken, so
    // in bb3 the first b is the note and the second the flat.
    for (; i < s.size() && (s[i] == '#' || s[i] == 'b'); ++i) n += s[i] == '#' ? 1 : -1;
    long octave = 0;
    if (!parse_long(s.substr(i), octave) || octave < -1 || octave > 9) {
      return fail("bad note " + quote(s) + " (a name needs its octave, as in C4)");
    }
    // Octave 4 adds 12 x 5 = 60, which puts C4 at 60. F#3 is 5 + 1 + 48 = 54 and Bb2 is 11 - 1 +
    // 36 = 46.
    n += 12 * (octave + 1);
    // With the octave limited to -1 to 9, only a very long run of accidentals can get this far
    // out.
    if (n < -32768 || n > 32767)
      return fail("note " + quote(s) + " out of range (-32768 to 32767)");
    note = static_cast<int>(n);
    return true;
  }

  // Reads PITCH or PITCH/DURATION, such as C4/e. for a dotted eighth. A length after the slash
  // applies to that note alone and does not change the voice's default.
  bool note(const std::string& s, RolNote& n) {
    const auto slash = s.find('/');
    if (!pitch(s.substr(0, slash), n.note)) return false;
    if (slash != std::string::npos) return duration(s.substr(slash + 1), n.duration_ticks);
    // The quarter is worked out only when a note needs it, so a voice whose notes all carry
    // lengths in ticks works without a usable ticks_per_beat. The result is kept until the next
    // `len` or `voice`.
    if (!default_ticks_) {  // a quarter until `len` says otherwise
      int quarter = 0;
      if (!duration("q", quarter)) return false;
      default_ticks_ = quarter;
    }
    n.duration_ticks = *default_ticks_;
    return true;
  }

  // ")", or ")xN" / ")*N" with N from 1 to kMaxRepeat.
  bool repeat_count(const std::string& item, long& times) {
    // The item begins with ')', as note_items() cut it; a bare ')' plays the group once.
    times = 1;
    const std::string count = item.substr(1);
    if (count.empty()) return true;
    if ((count[0] != 'x' && count[0] != '*') || !parse_long(count.substr(1), times))
      return fail("bad repeat " + quote(item) + " (as in )x3)");
    if (times < 1 || times > kMaxRepeat) {
      return fail("bad repeat " + quote(item) + " (1 to " + std::to_string(kMaxRepeat) + " times)");
    }
    return true;
  }

  // Returns false like fail(), so callers can return it directly.
  bool too_many_notes() {
    return fail("voice " + std::to_string(voice_) + " would hold more than " +
                std::to_string(kMaxNotes) + " notes");
  }

  // Notes, bar lines '|' (ignored) and repeated groups "( ... )xN", appended to `out`; `ticks`
  // gains their durations. pending_ counts the voice's notes so far, in every unfinished group,
  // so the voice's limit is checked before a repeat is expanded.
  bool note_sequence(const std::vector<std::string>& items, std::size_t& i,
                     std::vector<RolNote>& out, std::int64_t& ticks, int depth) {
    while (i < items.size()) {
      const std::string& s = items[i];
      if (s == "(") {
        // Each group is one level of recursion, so this limit also bounds the stack that the input
        // can use.
        if (depth >= kMaxDepth)
          return fail("groups nest more than " + std::to_string(kMaxDepth) + " deep");
        std::vector<RolNote> inner;
        std::int64_t inner_ticks = 0;
        ++i;
        if (!note_sequence(items, i, inner, inner_ticks, depth + 1)) return false;
        // The inner call returned because the items ran out, not at a ')'. Items come from a
        // single notes line, so a group must close on the line that opened it.
        if (i >= items.size()) return fail("'(' without ')'");
        long times = 1;
        if (!repeat_count(items[i], times)) return false;
        // pending_ already counts the inner notes once, so they are taken out before the repeated
        // total goes in. With 10 notes before a group of 4 and x3, pending_ is 14, others is 10
        // and the new total is 22.
        const std::size_t others = pending_ - inner.size();
        // Dividing the room left avoids a product that could overflow, and the test for an empty
        // group comes first to prevent a division by zero.
        if (!inner.empty() && static_cast<std::size_t>(times) > (kMaxNotes - others) / inner.size())
          return too_many_notes();
        pending_ = others + inner.size() * static_cast<std::size_t>(times);
        // An empty group adds nothing, so its repeat count is checked but not looped over.
        for (long k = 0; k < times && !inner.empty(); ++k)
          out.insert(out.end(), inner.begin(), inner.end());
        ticks += inner_ticks * times;  // below kMaxNotes x 32768 in magnitude
        ++i;
      } else if (s[0] == ')') {
        if (depth == 0) return fail("')' without '('");
        // Leaves i on the ')' item, because the caller that opened the group still has to read the
        // repeat count from it.
        return true;
      } else if (s == "|") {
        ++i;
      } else {
        RolNote n;
        if (!note(s, n)) return false;
        // Notes are counted as they are read, including those in groups still open, so pending_
        // never passes kMaxNotes and the subtraction in the repeat check cannot wrap.
        if (pending_ >= kMaxNotes) return too_many_notes();
        ++pending_;
        out.push_back(n);
        ticks += n.duration_ticks;
        ++i;
      }
    }
    return true;
  }

  // The words of a notes line as items: notes, "(", and ")" with its repeat count, however
  // they are joined ("((C4)x2)x3" is "(", "(", "C4", ")x2", ")x3").
  static std::vector<std::string> note_items(const std::vector<Token>& tokens) {
    std::vector<std::string> items;
    // Starts at 1 to skip the `notes` keyword. A token with empty text yields no item, so
    // note_sequence() and repeat_count() can rely on a first character.
    for (std::size_t k = 1; k < tokens.size(); ++k) {
      const std::string& t = tokens[k].text;
      std::size_t i = 0;
      while (i < t.size()) {
        if (t[i] == '(') {
          items.emplace_back("(");
          ++i;
          continue;
        }
        // When the item starts with ')' the search begins one further on; otherwise it would find
        // that same ')' and make an empty item for ever. A count must touch its ')': in ") x2" the
        // x2 becomes an item of its own and is read as a note.
        std::size_t j = t.find_first_of("()", t[i] == ')' ? i + 1 : i);
        if (j == std::string::npos) j = t.size();
        items.push_back(t.substr(i, j - i));
        i = j;
      }
    }
    return items;
  }

  // Adds one line's notes to the current voice; several notes lines in a voice follow one another.
  bool notes(const std::vector<Token>& tokens) {
    const std::vector<std::string> items = note_items(tokens);
    std::size_t i = 0;
    auto& out = voice().notes;
    // Starts from the notes the voice already has, so the limit covers the whole voice and not
    // just this line.
    pending_ = out.size();
    std::int64_t ticks = 0;
    if (!note_sequence(items, i, out, ticks, 0)) return false;
    voice_ticks_[static_cast<std::size_t>(voice_)] += ticks;
    // Remembered so that voice_ends(), which runs after the last line, can name the voice's last
    // notes line in its error.
    notes_line_[static_cast<std::size_t>(voice_)] = line_;
    return true;
  }

  // A voice without `end` ends at the sum of its durations, which must be a 16-bit tick.
  bool voice_ends() {
    for (std::size_t v = 0; v < kVoices; ++v) {
      const std::int64_t ticks = voice_ticks_[v];
      // A voice with an explicit `end` is exempt, because the writer then stores that time and not
      // the sum.
      if (song_.voices[v].end_time || (ticks >= -32768 && ticks <= kMaxTick)) continue;
      // Replaces the number of the last line read, so failed() points at the notes that ran over.
      line_ = notes_line_[v];
      return fail("the notes of voice " + std::to_string(v) + " end at tick " +
                  std::to_string(ticks) + ", beyond tick 32767 (give the voice an end)");
    }
    return true;
  }

  // Appends one record unless the list is full. The limit keeps the list's size within the signed
  // 16-bit count written before the records.
  template <class Event>
  bool add_record(std::vector<Event>& list, const Event& e, const char* what) {
    if (list.size() >= static_cast<std::size_t>(kMaxRecords))
      return fail(std::string("more than ") + std::to_string(kMaxRecords) + " " + what);
    list.push_back(e);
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
      // rfind with position 0 tests for a prefix. Options may come in any order, and a repeated
      // one overrides the earlier value.
      if (opt.rfind("filler=", 0) == 0 && parse_long(opt.substr(7), v) && v >= 0 && v <= 255) {
        e.filler = static_cast<std::uint8_t>(v);
      } else if (opt.rfind("index=", 0) == 0 && parse_long(opt.substr(6), v) && v >= -32768 &&
                 v <= 65535) {
        // Covers the signed and the unsigned reading of 16 bits; -1 and 65535 are written as the
        // same two bytes.
        e.timbre_index = static_cast<int>(v);
      } else {
        return fail("bad instr option " + quote(opt) + " (filler=0..255, index=-32768..65535)");
      }
    }
    return add_record(voice().instruments, e, "instrument events in a voice");
  }

  // Shared by tempo, volume and pitch. `what` names the value in messages, and `records` completes
  // the message for a full list.
  bool value_event(const std::vector<Token>& tokens, std::vector<RolValueEvent>& out,
                   const char* what, const char* records) {
    if (tokens.size() != 3) return fail(std::string(what) + " TIME VALUE");
    RolValueEvent e;
    if (!time(tokens[1], e.time) || !real(tokens[2], e.value, what)) return false;
    return add_record(out, e, records);
  }

  // Sets a count that write_rol() stores in place of the real number of records. The records
  // themselves are neither added to nor cut.
  bool count(const std::vector<Token>& tokens, std::optional<int>& out) {
    int v = 0;
    if (tokens.size() != 2) return fail(tokens[0].text + " N");
    if (!int16(tokens[1], v, "count")) return false;
    out = v;
    return true;
  }

  bool header_value(const std::vector<Token>& tokens, int& out, const char* what) {
    if (tokens.size() != 2) return fail(std::string(what) + " takes one value");
    return int16(tokens[1], out, what);
  }

  // Valid only once a `voice` statement has set voice_; statement() checks this before any voice
  // keyword is handled.
  RolVoice& voice() { return song_.voices[static_cast<std::size_t>(voice_)]; }

  // Dispatches on the first word: keywords for the whole song first, then those that need a
  // current voice. Returns false with error_ set.
  bool statement(const std::vector<Token>& t) {
    const std::string& key = t[0].text;
    const std::size_t n = t.size();
    if (key == "ticks_per_beat" || key == "beats_per_measure") {
      // Lengths and times already converted to ticks would not follow a later change, so the
      // change is refused.
      if (lengths_used_) return fail(key + " must come before any note length or BAR:BEAT time");
      return header_value(
          t, key == "ticks_per_beat" ? song_.ticks_per_beat : song_.beats_per_measure, key.c_str());
    }
    if (key == "mode") {
      if (n != 2) return fail("mode percussive|melodic|BYTE");
      if (t[1].text == "percussive") {
        song_.music_mode = 0;
      } else if (t[1].text == "melodic") {
        song_.music_mode = 1;
      } else {
        long v = 0;
        // Takes a byte in its signed or unsigned spelling; only the low 8 bits are written.
        if (!integer(t[1], -128, 255, v, "mode (percussive, melodic or a byte)")) return false;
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
      if (n != 2) return fail("fill BYTE");
      if (!integer(t[1], 0, 255, v, "fill byte")) return false;
      song_.fill = static_cast<std::uint8_t>(v);
      return true;
    }
    if (key == "header_byte" || key == "tail") {
      long offset = 0;
      std::size_t first = 1;
      if (key == "header_byte") {
        if (n < 3) return fail("header_byte OFFSET BYTE...");
        if (!integer(t[1], 0, 200, offset, "header offset")) return false;
        first = 2;
      }
      for (std::size_t k = first; k < n; ++k) {
        long v = 0;
        if (!integer(t[k], 0, 255, v, "byte")) return false;
        if (key == "tail") {
          song_.tail.push_back(static_cast<std::uint8_t>(v));
        } else {
          // Checked for each byte because the offset moves on: header_byte 199 1 2 3 fills 199 and
          // 200 and fails on the third. Offset 200 is the last byte of the 201-byte header that
          // write_rol() builds.
          if (offset > 200) return fail("header bytes run past offset 200");
          song_.header_bytes.emplace_back(static_cast<int>(offset++), static_cast<std::uint8_t>(v));
        }
      }
      return true;
    }
    if (key == "truncate") {
      long v = 0;
      if (n != 2) return fail("truncate N");
      if (!integer(t[1], 0, 1L << 24, v, "truncate length")) return false;
      song_.truncate = static_cast<std::size_t>(v);
      return true;
    }
    if (key == "tempo") return value_event(t, song_.tempos, "tempo", "tempo events");
    if (key == "tempo_count") return count(t, song_.tempo_count);
    if (key == "voice") {
      long v = 0;
      if (n != 2) return fail("voice V (0 to 10)");
      if (!integer(t[1], 0, kVoices - 1, v, "voice")) return false;
      voice_ = static_cast<int>(v);
      // The default length belongs to one `voice` statement. Returning to an earlier voice
      // continues its notes but starts again from a quarter.
      default_ticks_.reset();
      return true;
    }
    // Tested before the check for a current voice, so a misspelled word outside a voice is
    // reported as unknown and not as misplaced.
    static constexpr std::string_view kVoiceKeys[] = {"len",         "notes",        "instr",
                                                      "volume",      "pitch",        "end",
                                                      "instr_count", "volume_count", "pitch_count"};
    if (std::find(std::begin(kVoiceKeys), std::end(kVoiceKeys), key) == std::end(kVoiceKeys)) {
      return fail("unknown keyword " + quote(key));
    }
    if (voice_ < 0) return fail(quote(key) + " outside a voice");
    if (key == "len") {
      int ticks = 0;
      if (n != 2) return fail("len DURATION");
      if (!duration(t[1].text, ticks)) return false;
      default_ticks_ = ticks;
      return true;
    }
    if (key == "notes") return notes(t);
    if (key == "instr") return instr(t);
    if (key == "volume")
      return value_event(t, voice().volumes, "volume", "volume events in a voice");
    if (key == "pitch") return value_event(t, voice().pitches, "pitch", "pitch events in a voice");
    if (key == "end") {
      int v = 0;
      if (n != 2) return fail("end TIME");
      if (!time(t[1], v)) return false;
      voice().end_time = v;
      return true;
    }
    if (key == "instr_count") return count(t, voice().instr_count);
    if (key == "volume_count") return count(t, voice().volume_count);
    if (key == "pitch_count") return count(t, voice().pitch_count);
    return fail("unknown keyword " + quote(key));
  }

  static constexpr std::size_t kMaxNotes = 1u << 20;  // a voice's notes, repeats expanded
  static constexpr long kMaxRepeat = 65535;
  static constexpr int kMaxDepth = 16;  // groups within groups
  RolSong song_;
  int line_ = 0;
  // -1 until the first `voice` statement.
  int voice_ = -1;
  // Holds ticks and not the note value, so it is only correct while the beat settings stay fixed,
  // which lengths_used_ sees to.
  std::optional<int> default_ticks_;  // the voice's `len`; nothing for the default quarter
  // Once true, ticks_per_beat and beats_per_measure can no longer be set; it is not cleared again.
  bool lengths_used_ = false;
  std::size_t pending_ = 0;
  // Sums of each voice's durations, with repeats expanded. At 2^20 notes of up to 32768 ticks in
  // magnitude a sum can reach 2^35, hence 64 bits.
  std::array<std::int64_t, kVoices> voice_ticks_{};
  std::array<int, kVoices> notes_line_{};
  std::string error_;
};

// Writes a 15-byte field padded with NUL. At most 14 characters are copied so that the last byte
// stays NUL; "voice 10 volume" has 15 and is stored as "voice 10 volum".
void name_field(Bytes& out, const std::string& label) {
  char field[15] = {};
  std::strncpy(field, label.c_str(), sizeof field - 1);
  out.raw(field, sizeof field);
}

// ---------------------------------------------------------------------------------------------
// BNK notation.

class BnkParser {
 public:
  Parsed<Bank> run(std::string_view text) {
    for (const text_source::Line& line : text_source::lines(text)) {
      std::vector<Token> tokens;
      std::string err;
      // Short-circuit order matters: statement() reads the first token, so it must run only after
      // tokenizing succeeded and gave at least one.
      if (!tokenize(line.text, tokens, err) || (!tokens.empty() && !statement(tokens, err))) {
        return {std::nullopt, std::to_string(line.number) + ": " + err};
      }
    }
    return {std::move(bank_), ""};
  }

 private:
  static constexpr std::size_t kMaxInstruments = 65535;  // the header's counts are 16-bit

  // Like RolParser::integer, but the message goes to the caller's `err`, as this parser keeps no
  // error state.
  static bool number(const Token& t, long lo, long hi, long& v, std::string& err,
                     const std::string& what) {
    if (t.quoted || !parse_long(t.text, v) || v < lo || v > hi) {
      err = "bad " + what + " " + quote(t.text) + " (" + std::to_string(lo) + " to " +
            std::to_string(hi) + ")";
      return false;
    }
    return true;
  }

  // The name of record value k, as the table's header comment writes it.
  static std::string value_name(int k) {
    static constexpr const char* kOperator[13] = {
        "ksl",     "freq_mult", "feed_back", "attack", "sust_level", "sustain", "decay",
        "release", "output",    "am",        "vib",    "ksr",        "fm"};
    if (k == 0) return "mode";
    if (k == 1) return "perc_voice";
    if (k >= 28) return k == 28 ? "wave0" : "wave1";
    // Values 2 to 14 belong to op0 and 15 to 27 to op1, in the same order of 13. For k = 17, (17 -
    // 2) % 13 = 2 gives "op1 feed_back".
    return std::string(k < 15 ? "op0 " : "op1 ") + kOperator[(k - 2) % 13];
  }

  // A line is a setting if its first word is an unquoted keyword, otherwise an instrument. An
  // instrument named like a keyword, such as index, must therefore have its name in quotes.
  bool statement(const std::vector<Token>& t, std::string& err) {
    const std::string& key = t[0].text;
    const std::size_t n = t.size();
    long v = 0;
    if (!t[0].quoted) {
      if (key == "version") {
        long a = 0;
        long b = 0;
        // The comma operator stores the message and then returns false; the same form is used
        // throughout this parser.
        if (n != 3) return err = "version MAJOR MINOR", false;
        if (!number(t[1], -128, 255, a, err, "major") || !number(t[2], -128, 255, b, err, "minor"))
          return false;
        bank_.major = static_cast<int>(a);
        bank_.minor = static_cast<int>(b);
        return true;
      }
      if (key == "signature") {
        // Six byte values, or one quoted string of six bytes (escapes for the ones to spell).
        if (n == 2 && t[1].quoted && t[1].text.size() == 6) {
          // The length was checked to be exactly six bytes, so the copy replaces the whole
          // signature; escapes count as the single byte they decode to.
          std::copy(t[1].text.begin(), t[1].text.end(), bank_.signature.begin());
          return true;
        }
        if (n != 7 || t[1].quoted) {
          return err = "signature takes 6 byte values, or one quoted string of 6 bytes", false;
        }
        for (std::size_t k = 0; k < 6; ++k) {
          if (!number(t[k + 1], 0, 255, v, err, "signature byte")) return false;
          bank_.signature[k] = static_cast<char>(v);
        }
        return true;
      }
      if (key == "inst_all_num" || key == "inst_max_num") {
        if (n != 2) return err = key + " N", false;
        if (!number(t[1], 0, 65535, v, err, key)) return false;
        (key == "inst_all_num" ? bank_.inst_all_num : bank_.inst_max_num) =
            static_cast<unsigned>(v);
        return true;
      }
      if (key == "offset_index" || key == "offset_timbre") {
        if (n != 2) return err = key + " N", false;
        if (!number(t[1], -2147483648L, 2147483647L, v, err, key)) return false;
        (key == "offset_index" ? bank_.offset_index : bank_.offset_timbre) = v;
        return true;
      }
      if (key == "filler") {
        if (n != 9) return err = "filler takes 8 bytes; found " + std::to_string(n - 1), false;
        for (std::size_t k = 0; k < 8; ++k) {
          if (!number(t[k + 1], 0, 255, v, err, "filler byte")) return false;
          bank_.filler[k] = static_cast<std::uint8_t>(v);
        }
        return true;
      }
      if (key == "index" || key == "records" || key == "names") return order(t, err);
      if (key == "truncate") {
        if (n != 2) return err = "truncate N", false;
        if (!number(t[1], 0, 1L << 24, v, err, "truncate length")) return false;
        bank_.truncate = static_cast<std::size_t>(v);
        return true;
      }
    }
    return instrument(t, err);
  }

  bool order(const std::vector<Token>& t, std::string& err) {
    const std::string& key = t[0].text;
    // Anything but exactly one argument becomes an empty value, which matches no choice below and
    // ends in the usage message.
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
      err = key == "index"     ? "index sorted|as-written"
            : key == "records" ? "records as-written|reversed"
                               : "names as-written|upper|lower";
      return false;
    }
    return true;
  }

  bool instrument(const std::vector<Token>& t, std::string& err) {
    std::vector<const Token*> values;  // the used flag, then the record's values
    for (std::size_t k = 1; k < t.size(); ++k) {
      // An unquoted '|' is only a visual separator and may stand anywhere after the name. The
      // pointers refer into `t`, so they last only as long as the line's tokens.
      if (!(t[k].text == "|" && !t[k].quoted)) values.push_back(&t[k]);
    }
    if (values.size() != 1 + kRecordValues) {
      // A short unquoted line is more likely a misspelled keyword than an instrument, so it gets
      // that message and not a count of values.
      if (!t[0].quoted && t.size() < 4) {
        err = "unknown keyword " + quote(t[0].text);
      } else {
        err = "an instrument line is NAME, USED and " + std::to_string(kRecordValues) +
              " values (mode perc_voice, op0's 13, op1's 13, wave0 wave1); found " +
              (values.empty() ? std::string("nothing after the name")
                              : "USED and " + std::to_string(values.size() - 1) + " values");
      }
      return false;
    }
    // Keeps the number of instruments within the 16-bit counts and record positions of the file.
    if (bank_.instruments.size() >= kMaxInstruments)
      return err = "more than " + std::to_string(kMaxInstruments) + " instruments", false;
    BankInstrument ins;
    if (!parse_name(t[0], ins.name, err)) return false;
    long v = 0;
    if (!number(*values[0], 0, 255, v, err, "used flag")) return false;
    ins.used = static_cast<int>(v);
    for (int k = 0; k < kRecordValues; ++k) {
      // The first value is the used flag, so record value k is at k + 1. The range accepts both
      // signed and unsigned bytes.
      if (!number(*values[static_cast<std::size_t>(k) + 1], -128, 255, v, err, value_name(k)))
        return false;
      ins.record[static_cast<std::size_t>(k)] = static_cast<int>(v);
    }
    bank_.instruments.push_back(ins);
    return true;
  }

  Bank bank_;
};

// A name can fill all nine bytes with no NUL, and compare_bank_names() reads up to a NUL; the
// tenth byte here guarantees one.
std::array<char, 10> terminated(const std::array<char, 9>& name) {
  std::array<char, 10> out{};
  std::copy(name.begin(), name.end(), out.begin());
  return out;
}

}  // namespace

// True if some line has a character that is neither blank nor the start of a comment. A leading
// '#' clears line_start, so the rest of that line is passed over.
bool has_statement(std::string_view text) {
  bool line_start = true;
  for (const char c : text) {
    if (c == '\n') {
      line_start = true;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      if (line_start && c != '#') return true;
      line_start = false;
    }
  }
  return false;
}

// A new parser for each call, because the parser keeps the state of the text it has read.
Parsed<RolSong> parse_rol(std::string_view text) {
  return RolParser().run(text);
}
Parsed<Bank> parse_bnk(std::string_view text) {
  return BnkParser().run(text);
}

// Writes the fields in file order. It stores what the song says even where that disagrees with the
// records, such as an explicit count or end time.
std::vector<std::uint8_t> write_rol(const RolSong& song) {
  Bytes out;
  // One byte value fills all three spare areas of the header, 0 if the song gives none.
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
  // Applied once the 201-byte header is complete and before anything follows it, so an offset
  // counts from the start of the file. With a repeated offset the later entry wins.
  for (const auto& [offset, value] : song.header_bytes)
    out.v[static_cast<std::size_t>(offset)] = value;

  // An explicit count changes only this field; the loop below still writes each tempo event.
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
    // parse_rol() already refuses a sum outside 16 bits unless the voice has an `end`, so the
    // clamp matters for songs built in other ways.
    out.u16(voice.end_time.value_or(static_cast<int>(std::clamp(sum, -32768L, 32767L))));
    for (const auto& n : voice.notes) {
      out.u16(n.note);
      out.u16(n.duration_ticks);
    }
    name_field(out, tag + "instr");
    out.u16(voice.instr_count.value_or(static_cast<int>(voice.instruments.size())));
    for (const auto& e : voice.instruments) {
      out.u16(e.time);
      // Writes all nine bytes, padding included, so an instrument event has a fixed size of 2 + 9
      // + 1 + 2 = 14 bytes.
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
  out.v.insert(out.v.end(), song.tail.begin(), song.tail.end());
  // Comes after the tail so that it cuts the finished file. It can only shorten: a length beyond
  // the end changes nothing, and 0 leaves an empty file.
  if (song.truncate && *song.truncate < out.v.size()) out.v.resize(*song.truncate);
  return out.v;
}

// Orders two NUL-terminated names without regard to ASCII case; negative, zero or positive like
// strcmp. Other bytes compare by unsigned value, independent of the locale: "b" against "A" is 66
// - 65 = 1.
int compare_bank_names(const char* a, const char* b) {
  const auto upper = [](unsigned char c) { return c >= 0x61 && c <= 0x7A ? c - 0x20 : c; };
  for (;; ++a, ++b) {
    const int ca = upper(static_cast<unsigned char>(*a));
    const int cb = upper(static_cast<unsigned char>(*b));
    if (ca != cb) return ca - cb;
    // The bytes are equal here, so a NUL means both names ended together. If only one had ended,
    // the difference above would have returned.
    if (ca == 0) return 0;
  }
}

std::vector<std::uint8_t> write_bnk(const Bank& bank) {
  // A copy, because the names may change case below and the caller's bank must stay as it is.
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
    // For three instruments in reversed order the positions are 2, 1, 0, so the first one listed
    // has the last record.
    position[i] = bank.record_order == RecordOrder::reversed ? count - 1 - i : i;
  }
  std::vector<std::size_t> index(count);
  for (std::size_t i = 0; i < count; ++i) index[i] = i;
  if (bank.index_order == IndexOrder::sorted) {
    // The stable sort keeps instruments whose names differ only in case, or not at all, in the
    // order they were listed.
    std::stable_sort(index.begin(), index.end(), [&list](std::size_t a, std::size_t b) {
      return compare_bank_names(terminated(list[a].name).data(), terminated(list[b].name).data()) <
             0;
    });
  }
  // 28 is the size of the header written below: 2 version bytes, 6 of signature, two 16-bit
  // counts, two 32-bit offsets and 8 filler bytes.
  const long offset_index = bank.offset_index.value_or(28);
  // An index entry takes 2 + 1 + 9 = 12 bytes. With the default index offset and 10 instruments
  // the records start at 28 + 120 = 148; a changed index offset moves this default along with it.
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
    // Each entry names its record by position, so sorting the index does not require moving the
    // records.
    entries.u16(static_cast<long>(position[i]));
    entries.u8(list[i].used);
    entries.raw(list[i].name.data(), list[i].name.size());
  }
  Bytes records;
  std::vector<std::size_t> at_position(count);
  // The inverse of `position`: it finds which instrument belongs at each record, so the records
  // can be written front to back.
  for (std::size_t i = 0; i < count; ++i) at_position[position[i]] = i;
  for (std::size_t k = 0; k < count; ++k) {
    for (int value : list[at_position[k]].record) records.u8(value);
  }
  // Lay the two regions at their offsets (the default layout puts them back to back).
  const auto place = [&out](long offset, const std::vector<std::uint8_t>& bytes) {
    // A negative offset is still stored in the header, but its region is left out of the file.
    if (offset < 0 || bytes.empty()) return;
    const auto at = static_cast<std::size_t>(offset);
    // Bounds the memory that an explicit offset can demand; a region starting beyond 2^24 is not
    // written, though the header keeps the offset.
    if (at > (1u << 24)) return;
    // Grows the file only when needed and fills any gap with zeros. An offset inside bytes already
    // written overwrites them instead.
    if (out.v.size() < at + bytes.size()) out.v.resize(at + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), out.v.begin() + static_cast<long>(at));
  };
  place(offset_index, entries.v);
  // Placed second, so where explicit offsets make the regions overlap, the record bytes replace
  // the index bytes.
  place(offset_timbre, records.v);
  if (bank.truncate && *bank.truncate < out.v.size()) out.v.resize(*bank.truncate);
  return out.v;
}

// Binary mode leaves carriage returns in the text; the tokenizer treats them as blanks. `error`
// may be null if the caller wants no message.
std::optional<std::string> read_text_file(const std::filesystem::path& path, std::string* error) {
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
  // Closing flushes the buffered bytes, so the stream must be tested after it, not before. A
  // failed open also shows up there, since the write then does nothing and the stream stays in its
  // failed state.
  out.close();
  if (!out) {
    if (error) *error = path.string() + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace songtext
