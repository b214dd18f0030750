/*
 * Turns script text into settings and time-ordered events, one line at a time. Each line is tried
 * as a "#:" setting first, then stripped of its comment, split into words and parsed as an event.
 * The parsing helpers hand back a message, empty on success; parse_script puts the name and line
 * number in front of it, empties the script and stops at the first fault. load_script adds reading
 * the file and escaping its path for messages.
 */
#include "host/core/script.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "host/core/options.h"
#include "shell/files.h"
#include "shell/options.h"

namespace host {

namespace {

// The words are views into `line`, so they last only as long as the script's text. '\r' counts as
// a blank, so CRLF line ends parse like LF.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A word of the script in a message: control and non-ASCII bytes as \xNN, a long word cut.
std::string quoted(std::string_view word) {
  constexpr std::size_t kShown = 24;
  // Cut before escaping, so the limit counts bytes of the script and no \xNN is split; the text
  // shown may be longer than 24.
  std::string text = shell::escaped(std::string(word.substr(0, kShown)));
  if (word.size() > kShown) text += "...";
  return "'" + text + "'";
}

// The time of a line: decimal digits only, in milliseconds, small enough to stay exact in
// nanoseconds.
bool parse_time_ms(std::string_view word, std::uint64_t& ms) {
  // 18446744073, so the later product with 1'000'000 ns per ms stays near 1.8e16 and fits 64 bits,
  // even with a tap's hold time added.
  constexpr std::uint64_t kMaxMs = std::numeric_limits<std::uint64_t>::max() / 1'000'000'000;
  if (word.empty()) return false;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
  }
  // Digits alone can still be too many for 64 bits, which from_chars reports as out of range.
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), ms);
  return ec == std::errc() && end == word.data() + word.size() && ms <= kMaxMs;
}

bool parse_action(std::string_view word, ScriptEvent::Action& action) {
  using A = ScriptEvent::Action;
  if (word == "press")
    action = A::press;
  else if (word == "release")
    action = A::release;
  else if (word == "tap")
    action = A::tap;
  else if (word == "shot")
    action = A::shot;
  else
    return false;
  return true;
}

// Parses one line that holds an event; returns what is wrong, or an empty string.
std::string parse_event(const std::vector<std::string_view>& words, ScriptEvent& ev) {
  // words[0] exists because parse_script skips lines without words.
  if (!parse_time_ms(words[0], ev.time_ms)) {
    return "bad time " + quoted(words[0]) + " (milliseconds, digits only)";
  }
  if (words.size() < 2) return "missing action after the time";
  if (!parse_action(words[1], ev.action)) {
    return "unknown action " + quoted(words[1]) + " (press, release, tap or shot)";
  }
  if (ev.action == ScriptEvent::Action::shot) {
    // A blank in a file name splits it: `500 shot my pic.png` has four words and is refused.
    if (words.size() != 3) return "shot takes one file name";
    ev.file = std::filesystem::path(std::string(words[2]));
    return {};
  }
  if (words.size() != 3) return std::string(words[1]) + " takes one key";
  const auto key = key_by_name(words[2]);
  if (!key) {
    return "unknown key " + quoted(words[2]) + " (esc enter space up down left right, a-z)";
  }
  ev.key = *key;
  return {};
}

// 1573040, so start-tick accepts 0 to 1573039.
constexpr std::uint32_t kTicksPerDay = 0x1800B0;

// A number that is wholly one and finite.
std::optional<double> number(std::string_view word) {
  const std::string text(word);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "2x" fails the end test; "inf", "nan"
  // and an overflowing "1e999" fail the finite test.
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Parses the words after "#:"; returns what is wrong, or an empty string.
std::string parse_setting(const std::vector<std::string_view>& words, ScriptSettings& settings) {
  if (words.empty()) return "missing setting after '#:'";
  const std::string_view name = words[0];
  // An unknown name falls through whatever its word count, so `#: foo` is reported as an unknown
  // setting, not as a missing value.
  if (words.size() != 2) {
    if (name == "speed" || name == "sound-driver" || name == "volume" || name == "start-tick" ||
        name == "max-seconds") {
      return std::string(name) + " takes one value";
    }
  }
  const std::string_view value = words.size() > 1 ? words[1] : std::string_view{};
  if (name == "speed") {
    settings.speed = parse_speed(std::string(value));
    // Tests whether a value was parsed, not the value itself: a speed of 0 stands for max.
    if (!settings.speed) {
      return "speed is max or from " + shell::number_text(kMinSpeed) + " to " +
             shell::number_text(kMaxSpeed) + ", not " + quoted(value);
    }
  } else if (name == "sound-driver") {
    if (value != "on" && value != "off") return "sound-driver is on or off, not " + quoted(value);
    settings.sound_driver = value == "on";
  } else if (name == "volume") {
    settings.volume = number(value);
    if (!settings.volume || *settings.volume < 0 || *settings.volume > 4) {
      return "volume is from 0 to 4, not " + quoted(value);
    }
  } else if (name == "start-tick") {
    std::uint64_t tick = 0;
    // Borrowed for its digits-only check; the value is in ticks, not milliseconds. The upper bound
    // also keeps the cast to 32 bits lossless.
    if (!parse_time_ms(value, tick) || tick >= kTicksPerDay) {
      return "start-tick is a whole number from 0 to " + std::to_string(kTicksPerDay - 1) +
             ", not " + quoted(value);
    }
    settings.start_tick = static_cast<std::uint32_t>(tick);
  } else if (name == "max-seconds") {
    settings.max_seconds = number(value);
    if (!settings.max_seconds || *settings.max_seconds <= 0 ||
        *settings.max_seconds > kMaxSecondsLimit) {
      return "max-seconds is more than 0 and at most " + shell::number_text(kMaxSecondsLimit) +
             ", not " + quoted(value);
    }
  } else {
    return "unknown setting " + quoted(name) +
           " (speed, sound-driver, volume, start-tick or max-seconds)";
  }
  return {};
}

// A line that holds a setting: "#:" after any blanks.
bool setting_line(std::string_view line, std::string_view& rest) {
  const auto first = line.find_first_not_of(" \t\r");
  // Only "#:" as the first non-blank text counts: `# : speed 2` and `100 tap a #: speed 2` hold
  // ordinary comments.
  if (first == std::string_view::npos || line.compare(first, 2, "#:") != 0) return false;
  rest = line.substr(first + 2);
  // A further '#' starts a comment, so "#: volume 2 # loud" leaves just the name and value.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    rest = rest.substr(0, hash);
  }
  return true;
}

}  // namespace

ScriptResult parse_script(std::string_view text, std::string_view name) {
  ScriptResult result;
  std::uint64_t last_ms = 0;
  int line_no = 0;
  std::size_t pos = 0;
  // After the last line `pos` is size + 1, which ends the loop. An empty text, or one ending in
  // '\n', yields a last empty line that is skipped.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    // Must come before the '#' cut below, which would drop the setting as a comment.
    if (std::string_view rest; setting_line(line, rest)) {
      std::string wrong = result.script.events.empty()
                              ? parse_setting(split_words(rest), result.script.settings)
                              : "settings come before the first event";
      if (!wrong.empty()) {
        // Drops what was parsed so far, so a failed result does not carry part of a script.
        result.script = {};
        result.error = std::string(name) + ":" + std::to_string(line_no) + ": " + wrong;
        return result;
      }
      continue;
    }
    if (const auto hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    const auto words = split_words(line);
    if (words.empty()) continue;
    ScriptEvent ev;
    ev.line = line_no;
    std::string wrong = parse_event(words, ev);
    // Equal times pass and keep file order; 150 after 200 is refused.
    if (wrong.empty() && ev.time_ms < last_ms) {
      wrong = "time " + std::to_string(ev.time_ms) + " is before the previous event's " +
              std::to_string(last_ms);
    }
    if (!wrong.empty()) {
      result.script = {};
      result.error = std::string(name) + ":" + std::to_string(line_no) + ": " + wrong;
      return result;
    }
    last_ms = ev.time_ms;
    result.script.events.push_back(std::move(ev));
  }
  return result;
}

ScriptResult load_script(const std::filesystem::path& path) {
  ScriptResult result;
  const auto bytes = shell::read_input(path, kMaxScriptBytes, result.error);
  if (!bytes) {
    result.error = shell::escaped(result.error);
    return result;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // The name goes in already escaped, because parse_script puts it into messages as it stands.
  return parse_script(text, shell::escaped(path.string()));
}

}  // namespace host
