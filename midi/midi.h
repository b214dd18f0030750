// Standard MIDI files: a reader of formats 0 and 1 (running status, meta and system-exclusive
// events, unknown chunks skipped) and a writer. Times are absolute ticks of the file's division
// (ticks per quarter note); the reader keeps every event of every track in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace midi {

// The largest file the reader takes, and the most events it keeps.
inline constexpr std::size_t kMaxFileBytes = std::size_t{8} << 20;
inline constexpr std::size_t kMaxEvents = 2'000'000;

// Status bytes and meta types the tools use.
inline constexpr std::uint8_t kNoteOff = 0x80;
inline constexpr std::uint8_t kNoteOn = 0x90;
inline constexpr std::uint8_t kControl = 0xB0;
inline constexpr std::uint8_t kProgram = 0xC0;
inline constexpr std::uint8_t kPitchBend = 0xE0;
inline constexpr std::uint8_t kSysex = 0xF0;
inline constexpr std::uint8_t kSysexMore = 0xF7;
inline constexpr std::uint8_t kMeta = 0xFF;

inline constexpr std::uint8_t kMetaTrackName = 0x03;
inline constexpr std::uint8_t kMetaInstrumentName = 0x04;
inline constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
inline constexpr std::uint8_t kMetaTempo = 0x51;
inline constexpr std::uint8_t kMetaTimeSignature = 0x58;

struct Event {
  std::uint64_t tick = 0;
  std::uint8_t status = 0;            // 80h-EFh a channel event, F0h/F7h system exclusive, FFh meta
  std::uint8_t meta_type = 0;         // meta events
  std::uint8_t data1 = 0, data2 = 0;  // channel events
  std::vector<std::uint8_t> bytes;    // meta and system-exclusive payload

  int channel() const { return status & 0x0F; }
  int kind() const { return status & 0xF0; }
  bool is_channel() const { return status >= 0x80 && status < 0xF0; }
  bool is_meta(std::uint8_t type) const { return status == kMeta && meta_type == type; }
};

struct Track {
  std::vector<Event> events;  // in order of time (the reader keeps the file's order)
};

struct File {
  int format = 1;
  int division = 96;  // ticks per quarter note
  std::vector<Track> tracks;
};

// A read result: the file, or what is wrong with it ("cut short: ...", "track 2 at byte 40:
// running status without a status byte", ...).
struct Read {
  std::optional<File> file;
  std::string error;
};

Read read(const std::uint8_t* data, std::size_t size);
inline Read read(const std::vector<std::uint8_t>& bytes) {
  return read(bytes.data(), bytes.size());
}

// The file's bytes. Each track's events are written in the order given (sorted by tick, which
// the caller keeps), channel events with running status, and an end-of-track event is added to
// a track that does not end with one.
std::vector<std::uint8_t> write(const File& file);

// Event makers.
Event channel_event(std::uint64_t tick, std::uint8_t kind, int channel, int data1, int data2 = 0);
Event meta_event(std::uint64_t tick, std::uint8_t type, std::vector<std::uint8_t> bytes);
Event text_event(std::uint64_t tick, std::uint8_t type, const std::string& text);

// The tempo of a set-tempo meta event, in microseconds per quarter note; nothing when its
// payload is not three bytes.
std::optional<std::uint32_t> tempo_us(const Event& e);

}  // namespace midi
