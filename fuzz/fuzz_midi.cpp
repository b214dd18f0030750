// Fuzzes the Standard MIDI file reader and the import: a refusal is one line; a file that reads
// writes back to the same events; a song that imports keeps within the ROL limits and the
// machine's memory.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "midi/midi.h"
#include "midi/rol_midi.h"

namespace {

// A bank's names as the import sees them: a few of each family and the drums.
const std::vector<std::string> kBank = {"bass1",   "bdrum1",   "cymbal1", "flute1",
                                        "guitar1", "hihat1",   "organ1",  "piano1",
                                        "snare1",  "strings1", "tom1",    "trumpet1"};

bool same(const midi::Event& a, const midi::Event& b) {
  return a.tick == b.tick && a.status == b.status && a.meta_type == b.meta_type &&
         a.data1 == b.data1 && a.data2 == b.data2 && a.bytes == b.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const midi::Read read = midi::read(data, size);
  if (!read.file) {
    if (read.error.empty() || read.error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  const midi::Read again = midi::read(midi::write(*read.file));
  if (!again.file || again.file->tracks.size() != read.file->tracks.size()) std::abort();
  for (std::size_t t = 0; t < read.file->tracks.size(); ++t) {
    const auto& a = read.file->tracks[t].events;
    const auto& b = again.file->tracks[t].events;
    // The writer adds an end of track where the file had none.
    if (b.size() < a.size() || b.size() > a.size() + 1) std::abort();
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) std::abort();
    }
  }
  const rol_midi::Imported imported = rol_midi::from_midi(*read.file, kBank, {});
  if (!imported.song) {
    if (imported.error.empty()) std::abort();
    return 0;
  }
  // The records the library allocates: within what the machine's far heap holds.
  long bytes = 6 * static_cast<long>(imported.song->tempos.size());
  for (const auto& voice : imported.song->voices) {
    bytes += 4 * static_cast<long>(voice.notes.size()) +
             14 * static_cast<long>(voice.instruments.size()) +
             6 * static_cast<long>(voice.volumes.size() + voice.pitches.size());
    if (voice.instruments.size() > static_cast<std::size_t>(rol_midi::kMaxInstrEvents)) {
      std::abort();
    }
    if (voice.notes.size() > static_cast<std::size_t>(rol_midi::kMaxNotes)) std::abort();
    long ticks = 0;
    for (const auto& n : voice.notes) {
      if (n.duration_ticks < 0) std::abort();
      ticks += n.duration_ticks;
    }
    if (ticks > rol_midi::kMaxTick) std::abort();
    if (voice.volumes.size() > static_cast<std::size_t>(rol_midi::kMaxValueEvents)) std::abort();
  }
  if (bytes > rol_midi::kMaxSongBytes) std::abort();
  (void)songtext::write_rol(*imported.song);
  return 0;
}
