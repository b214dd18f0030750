/*
 * Turns the bytes of a Standard MIDI file into a File and back. read checks the header chunk, then
 * walks the chunks and gives each track chunk to a TrackReader, which sums delta times into
 * absolute ticks and resolves running status, so a stored event carries its own status byte. One
 * event count runs through all tracks, so the limit holds for the file as a whole. The first fault
 * ends the reading, and the caller gets its message, never a partial file. write goes the other
 * way: ticks become deltas again and a repeated channel status is left out.
 */
#include "midi/midi.h"

#include <cstdio>
#include <cstring>

namespace midi {

namespace {

constexpr std::uint8_t kHeaderId[4] = {0x4D, 0x54, 0x68, 0x64};  // the header chunk
constexpr std::uint8_t kTrackId[4] = {0x4D, 0x54, 0x72, 0x6B};   // a track chunk
constexpr std::uint64_t kMaxTick = std::uint64_t{1} << 40;       // far past any ROL time

std::string at_byte(std::size_t offset) {
  return "at byte " + std::to_string(offset);
}

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", value);
  return text;
}

// Data bytes of a channel event kind: program change and channel pressure have one.
int data_bytes(std::uint8_t status) {
  // Only for channel statuses, 80h to EFh: C5h masks to C0h and has one data byte, 95h masks to
  // 90h and has two.
  const int kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Reads one track chunk's events. `base` is the chunk data's offset in the file, for messages.
class TrackReader {
 public:
  // `total_events` is kept by reference, so that the count goes on from one track's reader to the
  // next; it must outlive the reader.
  TrackReader(const std::uint8_t* data, std::size_t size, std::size_t base, int number,
              std::size_t& total_events)
      : p_(data), size_(size), base_(base), number_(number), total_(total_events) {}

  // Reads until an end-of-track event or the end of the chunk; a chunk without the event is
  // accepted. On false, `track` may hold the events before the fault.
  bool read(Track& track, std::string& error) {
    std::uint64_t tick = 0;
    std::uint8_t running = 0;
    while (at_ < size_) {
      const std::size_t start = at_;
      std::uint32_t delta = 0;
      if (!number(delta, error)) return false;
      tick += delta;
      // One delta has at most 28 bits, so the sum cannot wrap its 64 bits before this check stops
      // it.
      if (tick > kMaxTick) return fail(start, "times past tick " + std::to_string(kMaxTick), error);
      if (at_ >= size_) return fail(start, "cut short: an event without its status", error);
      Event e;
      e.tick = tick;
      std::uint8_t status = p_[at_];
      // A byte below 80h is already the first data byte, so at_ stays on it and the last channel
      // status is used again: after 00 90 3C 40, the bytes 60 3E 40 are a second note-on, 60h
      // ticks later.
      if (status < 0x80) {
        if (running == 0) return fail(at_, "running status without a status byte", error);
        status = running;
      } else {
        ++at_;
      }
      e.status = status;
      if (status < 0xF0) {
        // Set by channel events only, so running status read here carries on across a meta or
        // system-exclusive event.
        running = status;
        const int count = data_bytes(status);
        // Checked for the whole event first; the loop and the reads below index without a check of
        // their own.
        if (at_ + static_cast<std::size_t>(count) > size_) {
          return fail(start, "cut short inside a channel event", error);
        }
        for (int i = 0; i < count; ++i) {
          if (p_[at_ + static_cast<std::size_t>(i)] >= 0x80) {
            return fail(at_ + static_cast<std::size_t>(i),
                        "status byte " + hex(p_[at_ + static_cast<std::size_t>(i)]) +
                            " where a data byte belongs",
                        error);
          }
        }
        e.data1 = p_[at_];
        if (count == 2) e.data2 = p_[at_ + 1];
        at_ += static_cast<std::size_t>(count);
      } else if (status == kMeta) {
        if (at_ >= size_) return fail(start, "cut short inside a meta event", error);
        e.meta_type = p_[at_++];
        if (e.meta_type >= 0x80) {
          return fail(at_ - 1, "meta event type " + hex(e.meta_type) + " above 7Fh", error);
        }
        if (!payload(e, start, error)) return false;
      } else if (status == kSysex || status == kSysexMore) {
        if (!payload(e, start, error)) return false;
      } else {
        return fail(start, "status byte " + hex(status) + ", which a MIDI file cannot hold", error);
      }
      // Counted before it is stored: event 2,000,000 is kept, the next one fails.
      if (++total_ > kMaxEvents) {
        return fail(start, "more than " + std::to_string(kMaxEvents) + " events", error);
      }
      // Asked before the move, after which `e` is not to be read.
      const bool end = e.is_meta(kMetaEndOfTrack);
      track.events.push_back(std::move(e));
      if (end) break;  // bytes after the end of the track are not events
    }
    return true;
  }

 private:
  // `offset` counts from the chunk's data; adding base_ gives the place in the file. Returns false
  // so that a caller can fail in one statement.
  bool fail(std::size_t offset, const std::string& what, std::string& error) const {
    error = "track " + std::to_string(number_) + " " + at_byte(base_ + offset) + ": " + what;
    return false;
  }

  // A variable-length number: at most four bytes of seven bits.
  bool number(std::uint32_t& value, std::string& error) {
    const std::size_t start = at_;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_ >= size_) return fail(start, "cut short inside a variable-length number", error);
      const std::uint8_t b = p_[at_++];
      // The highest group comes first: 81h 48h gives 1, then 1 * 128 + 72 = 200. Four groups fill
      // 28 bits, so the value cannot overflow.
      value = (value << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return fail(start, "a variable-length number longer than four bytes", error);
  }

  // Reads a length and then that many bytes. `start` is the event's first byte, named when the
  // length is too large; a fault in the number itself is reported at the number.
  bool payload(Event& e, std::size_t start, std::string& error) {
    std::uint32_t length = 0;
    if (!number(length, error)) return false;
    // Compared with what is left rather than added to at_, so nothing can wrap, and done before
    // the copy, so a false length allocates nothing.
    if (length > size_ - at_) {
      return fail(start,
                  "an event of " + std::to_string(length) + " bytes runs past the end of the track",
                  error);
    }
    e.bytes.assign(p_ + at_, p_ + at_ + length);
    at_ += length;
    return true;
  }

  const std::uint8_t* p_;
  std::size_t size_;
  std::size_t base_;
  int number_;
  std::size_t& total_;
  std::size_t at_ = 0;
};

// Each byte is widened before its shift, so a top byte of 80h or more does not reach the sign bit
// of an int.
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

unsigned be16(const std::uint8_t* p) {
  return unsigned{p[0]} << 8 | p[1];
}

}  // namespace

Read read(const std::uint8_t* data, std::size_t size) {
  Read result;
  // Moves `result` out, so a call to it has to be returned at once.
  const auto fail = [&result](std::string what) {
    result.error = std::move(what);
    return std::move(result);
  };
  if (size < 8 || std::memcmp(data, kHeaderId, 4) != 0) {
    return fail("not a Standard MIDI file: no MThd header");
  }
  const std::uint32_t header_length = be32(data + 4);
  if (header_length < 6) {
    return fail("a header chunk of " + std::to_string(header_length) + " bytes, not 6");
  }
  // With the check above, this makes sure that bytes 8 to 13, read below, are there.
  if (header_length > size - 8) return fail("cut short inside the header chunk");
  File file;
  const unsigned format = be16(data + 8);
  const unsigned tracks = be16(data + 10);
  const unsigned division = be16(data + 12);
  if (format == 2) return fail("format 2 (independent sequences), which is not read");
  if (format > 2) return fail("format " + std::to_string(format) + ", which does not exist");
  if (format == 0 && tracks != 1) {
    return fail("format 0 with " + std::to_string(tracks) + " tracks (it has one)");
  }
  if (tracks == 0) return fail("no tracks");
  if (division & 0x8000) return fail("time in SMPTE frames, which is not read (only ticks a beat)");
  if (division == 0) return fail("a division of 0 ticks a quarter note");
  file.format = static_cast<int>(format);
  file.division = static_cast<int>(division);

  // Steps over the header by its stated length, 8 + 6 = 14 for the usual one; extra bytes in a
  // longer header are ignored.
  std::size_t at = 8 + header_length;
  std::size_t total_events = 0;
  // Counts track chunks only, and stops at the number the header names; bytes after the last of
  // them are not looked at. `at` never passes `size`, so the subtractions below cannot wrap.
  while (file.tracks.size() < tracks) {
    if (size - at < 8) {
      return fail("cut short: the header names " + std::to_string(tracks) +
                  " tracks, the file holds " + std::to_string(file.tracks.size()));
    }
    const std::uint32_t length = be32(data + at + 4);
    if (length > size - at - 8) {
      return fail("cut short: chunk " + at_byte(at) + " says " + std::to_string(length) +
                  " bytes, the file has " + std::to_string(size - at - 8) + " after it");
    }
    if (std::memcmp(data + at, kTrackId, 4) == 0) {
      Track track;
      const int number = static_cast<int>(file.tracks.size()) + 1;
      TrackReader reader(data + at + 8, length, at + 8, number, total_events);
      std::string error;
      if (!reader.read(track, error)) return fail(error);
      file.tracks.push_back(std::move(track));
    }
    at += 8 + std::size_t{length};  // a chunk of another kind is skipped
  }
  result.file = std::move(file);
  return result;
}

namespace {

// Splits the value into groups of seven bits, lowest first, and writes them highest first with the
// top bit set on all but the last: 200 gives 48h and 01h, written as 81h 48h. The loop body runs
// once even for 0, which takes one byte.
void put_number(std::vector<std::uint8_t>& out, std::uint64_t value) {
  std::uint8_t groups[10];
  int n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && n < 4);
  while (n > 1) out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

void put_be(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> write(const File& file) {
  std::vector<std::uint8_t> out(kHeaderId, kHeaderId + 4);
  put_be(out, 6, 4);
  put_be(out, static_cast<std::uint32_t>(file.format), 2);
  put_be(out, static_cast<std::uint32_t>(file.tracks.size()), 2);
  put_be(out, static_cast<std::uint32_t>(file.division), 2);
  for (const Track& track : file.tracks) {
    // Built apart from `out`, because the chunk's length goes before its events.
    std::vector<std::uint8_t> body;
    std::uint64_t last = 0;
    std::uint8_t running = 0;
    bool ended = false;
    for (const Event& e : track.events) {
      // An event earlier than the one before it gets a delta of 0, where the unsigned difference
      // would wrap: after tick 100, one at tick 90 is written at 100.
      const std::uint64_t tick = e.tick < last ? last : e.tick;
      put_number(body, tick - last);
      last = tick;
      if (e.is_channel()) {
        // `running` starts at 0, which no channel status equals, so a track's first channel event
        // writes its status.
        if (e.status != running) body.push_back(e.status);
        running = e.status;
        // Masked, as a data byte of 80h or more would be read as a status.
        body.push_back(e.data1 & 0x7F);
        if (data_bytes(e.status) == 2) body.push_back(e.data2 & 0x7F);
        continue;
      }
      running = 0;  // a meta or system-exclusive event ends running status
      body.push_back(e.status);
      if (e.status == kMeta) body.push_back(e.meta_type);
      put_number(body, e.bytes.size());
      body.insert(body.end(), e.bytes.begin(), e.bytes.end());
      ended = e.is_meta(kMetaEndOfTrack);
      // Events after an end of track are not written, as the reader would not read them.
      if (ended) break;
    }
    if (!ended) {
      // The delta is 0, so the track ends at its last event's tick; an empty track gets this event
      // too.
      body.insert(body.end(), {0x00, kMeta, kMetaEndOfTrack, 0x00});
    }
    out.insert(out.end(), kTrackId, kTrackId + 4);
    put_be(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

// Values are cut to their bits, not refused: channel 17 becomes 1, data 200 becomes 72. `kind`
// needs its low four bits clear, or they mix with the channel.
Event channel_event(std::uint64_t tick, std::uint8_t kind, int channel, int data1, int data2) {
  Event e;
  e.tick = tick;
  e.status = static_cast<std::uint8_t>(kind | (channel & 0x0F));
  e.data1 = static_cast<std::uint8_t>(data1 & 0x7F);
  e.data2 = static_cast<std::uint8_t>(data2 & 0x7F);
  return e;
}

Event meta_event(std::uint64_t tick, std::uint8_t type, std::vector<std::uint8_t> bytes) {
  Event e;
  e.tick = tick;
  e.status = kMeta;
  e.meta_type = type;
  e.bytes = std::move(bytes);
  return e;
}

Event text_event(std::uint64_t tick, std::uint8_t type, const std::string& text) {
  return meta_event(tick, type, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Looks at the payload's length only, so the caller checks that it is a tempo event. 07h A1h 20h
// gives 500,000, which is 120 quarter notes a minute.
std::optional<std::uint32_t> tempo_us(const Event& e) {
  if (e.bytes.size() != 3) return std::nullopt;
  return std::uint32_t{e.bytes[0]} << 16 | std::uint32_t{e.bytes[1]} << 8 | e.bytes[2];
}

}  // namespace midi
