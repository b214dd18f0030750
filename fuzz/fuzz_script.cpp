// Fuzzes the script reader: any text is either a script or one "NAME:LINE: what is wrong"
// error; a script's events come in time order, one a line, each with a key or a shot file;
// written out again (with the settings as a recording's header writes them) they read back as
// the same settings and events.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/core/recording.h"
#include "host/core/script.h"

namespace {

const char* action_word(host::ScriptEvent::Action a) {
  using A = host::ScriptEvent::Action;
  switch (a) {
    case A::press:
      return "press";
    case A::release:
      return "release";
    case A::tap:
      return "tap";
    case A::shot:
      return "shot";
  }
  // Reached only by a value outside the four actions.
  std::abort();
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const host::ScriptResult r = host::parse_script(text, "in");
  if (!r.ok()) {
    check(r.script.events.empty());
    check(r.error.rfind("in:", 0) == 0);
    std::size_t digits = 3;
    while (digits < r.error.size() && r.error[digits] >= '0' && r.error[digits] <= '9') ++digits;
    check(digits > 3 && r.error.compare(digits, 2, ": ") == 0);
    return 0;
  }
  int lines = 1;
  for (char c : text) lines += c == '\n';
  std::uint64_t last_ms = 0;
  int last_line = 0;
  std::string again = host::settings_text(r.script.settings);
  for (const auto& ev : r.script.events) {
    check(ev.time_ms >= last_ms && ev.line > last_line && ev.line <= lines);
    last_ms = ev.time_ms;
    last_line = ev.line;
    again += std::to_string(ev.time_ms) + " " + action_word(ev.action) + " ";
    if (ev.action == host::ScriptEvent::Action::shot) {
      check(!ev.file.empty());
      again += ev.file.string();
    } else {
      again += host::key_name(ev.key);
    }
    again += "\n";
  }
  const host::ScriptResult back = host::parse_script(again, "again");
  check(back.ok() && back.script.events.size() == r.script.events.size());
  const host::ScriptSettings &s = r.script.settings, &t = back.script.settings;
  check(s.speed == t.speed && s.sound_driver == t.sound_driver && s.volume == t.volume &&
        s.start_tick == t.start_tick && s.max_seconds == t.max_seconds);
  for (std::size_t i = 0; i < back.script.events.size(); ++i) {
    const auto &a = r.script.events[i], &b = back.script.events[i];
    check(a.time_ms == b.time_ms && a.action == b.action && a.file == b.file);
    if (a.action != host::ScriptEvent::Action::shot) check(a.key == b.key);
  }
  return 0;
}
