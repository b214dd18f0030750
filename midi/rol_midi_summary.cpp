// The summary of a MIDI file's import, as rolmidi prints it.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "midi/rol_midi.h"

namespace rol_midi {

// Nothing dropped, shortened or cut leaves just the two opening lines and the instrument lines.
std::string summary(const ImportReport& r) {
  std::string out = std::to_string(r.ticks_per_beat) + " ticks a beat, " +
                    (r.melodic ? "melodic" : "percussive") + " mode, basic tempo " +
                    std::to_string(r.basic_tempo) + "\n";
  out += "notes placed: " + std::to_string(r.placed) + " of " + std::to_string(r.notes) + "\n";
  // The map holds its reasons sorted, so the lines come in the order of their text, not of their
  // counts.
  const auto list = [&out](const char* title, const std::map<std::string, int>& m) {
    for (const auto& [why, n] : m) out += std::string(title) + std::to_string(n) + " " + why + "\n";
  };
  list("notes dropped: ", r.dropped);
  list("notes shortened: ", r.shortened);
  list("events cut: ", r.events_cut);
  // Each instrument once, with the voices that play it and how it was chosen.
  std::vector<std::pair<Chosen, std::vector<int>>> chosen;
  for (const auto& [voice, c] : r.instruments) {
    // Name and reason together are the key: an instrument taken by name for one note and by
    // program for another gets two lines.
    auto it = std::find_if(chosen.begin(), chosen.end(), [&c = c](const auto& e) {
      return e.first.name == c.name && e.first.why == c.why;
    });
    if (it == chosen.end()) it = chosen.insert(chosen.end(), {c, {}});
    // The importer records each change of a voice's instrument, so a voice going from A to B and
    // back holds A twice; it is listed once.
    if (std::find(it->second.begin(), it->second.end(), voice) == it->second.end()) {
      it->second.push_back(voice);
    }
  }
  for (const auto& [c, voices] : chosen) {
    out += "instrument " + c.name + " (" + c.why + "): voice" + (voices.size() > 1 ? "s" : "");
    for (int v : voices) {
      out += ' ';
      out += std::to_string(v);
    }
    out += "\n";
  }
  return out;
}

}  // namespace rol_midi
