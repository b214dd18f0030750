// Fuzzes the song notation: parse, and write the ROL file when it parses. A refusal names its
// line; a song that parses keeps within the limits the notation promises.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/notation_input.h"
#include "notation/songtext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto song = fuzz_notation::parsed(data, size, songtext::parse_rol);
  if (!song.value) return 0;
  for (const auto& voice : song.value->voices) {
    if (voice.notes.size() > (std::size_t{1} << 20)) std::abort();
    long ticks = 0;
    for (const auto& n : voice.notes) ticks += n.duration_ticks;
    if (!voice.end_time && (ticks < -32768 || ticks > 32767)) std::abort();
  }
  const auto bytes = songtext::write_rol(*song.value);
  if (!song.value->truncate && bytes.size() < 201 + 2 + 6) std::abort();
  return 0;
}
