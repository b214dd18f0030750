// The Standard MIDI file reader and writer: what the writer writes reads back event for event,
// running status and unknown chunks are read as the format says, and every damaged or hostile
// file is refused with the reason, never read past its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "midi/midi.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file of the given header fields and track bodies (each wrapped in an MTrk chunk).
Bytes smf(unsigned format, unsigned tracks, unsigned division, const std::vector<Bytes>& bodies) {
  // The chunk length of 6 covers the three 16-bit fields that follow, so the header takes 14 bytes
  // in all and the first track chunk starts at byte 14.
  Bytes out = {0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6};
  // High byte first: 96 becomes 00 60, and 0xE728 becomes E7 28. The track count is written as
  // given and not taken from bodies, so a test can name more tracks than it supplies.
  for (unsigned v : {format, tracks, division}) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  for (const Bytes& b : bodies) {
    out.insert(out.end(), {0x4D, 0x54, 0x72, 0x6B});
    const auto n = static_cast<std::uint32_t>(b.size());
    out.insert(out.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                           static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// A delta of 0, then FF 2F with a length of 0. kDamaged is built from this at start-up and needs
// it initialised first, so it must stay above that table.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

Bytes with_end(Bytes body) {
  body.insert(body.end(), kEnd.begin(), kEnd.end());
  return body;
}

TEST(MidiReader, ReadsWhatTheWriterWrites) {
  midi::File file;
  file.format = 1;
  file.division = 480;
  midi::Track conductor;
  conductor.events.push_back(midi::meta_event(0, midi::kMetaTempo, {0x07, 0xA1, 0x20}));
  conductor.events.push_back(midi::meta_event(960, midi::kMetaTempo, {0x06, 0x1A, 0x80}));
  midi::Track notes;
  notes.events.push_back(midi::text_event(0, midi::kMetaInstrumentName, "piano1"));
  notes.events.push_back(midi::channel_event(0, midi::kProgram, 2, 5));
  notes.events.push_back(midi::channel_event(0, midi::kNoteOn, 2, 60, 100));
  notes.events.push_back(midi::channel_event(200, midi::kNoteOn, 2, 64, 90));  // running status
  notes.events.push_back(midi::channel_event(480, midi::kNoteOff, 2, 60, 0));
  // Ticks are absolute here and deltas in the file: 300,000 - 480 is 299,520, which takes the
  // three bytes 92 A4 00, so a longer number is covered too.
  notes.events.push_back(midi::channel_event(300'000, midi::kPitchBend, 2, 0x7F, 0x7F));
  file.tracks = {conductor, notes};

  const Bytes bytes = midi::write(file);
  const midi::Read read = midi::read(bytes);
  ASSERT_TRUE(read.file) << read.error;
  EXPECT_EQ(read.file->format, 1);
  EXPECT_EQ(read.file->division, 480);
  ASSERT_EQ(read.file->tracks.size(), 2u);
  for (std::size_t t = 0; t < 2; ++t) {
    const auto& got = read.file->tracks[t].events;
    const auto& want = file.tracks[t].events;
    ASSERT_EQ(got.size(), want.size() + 1) << "track " << t;  // the end of track is added
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].tick, want[i].tick) << t << ":" << i;
      EXPECT_EQ(got[i].status, want[i].status) << t << ":" << i;
      EXPECT_EQ(got[i].meta_type, want[i].meta_type) << t << ":" << i;
      EXPECT_EQ(got[i].data1, want[i].data1) << t << ":" << i;
      EXPECT_EQ(got[i].data2, want[i].data2) << t << ":" << i;
      EXPECT_EQ(got[i].bytes, want[i].bytes) << t << ":" << i;
    }
    EXPECT_TRUE(got.back().is_meta(midi::kMetaEndOfTrack));
  }
  // The second note-on shares the first one's status byte: 81 48 40 5A after the delta.
  const Bytes running = {0x81, 0x48, 0x40, 0x5A};
  // The delta is 200 ticks, 1 * 128 + 72, hence 81 48. A writer that repeated the status would put
  // 92 between 48 and 40, and the four bytes would not be found together.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), running.begin(), running.end()), bytes.end());
}

TEST(MidiReader, ReadsRunningStatusSysexAndSkipsUnknownChunks) {
  // The deltas add up to ticks 0, 16, 16, 16, 48 and 176, the last step being 81 00, which is 128.
  // The system exclusive's length of 3 counts its closing F7, so that byte is expected in the
  // event's data.
  const Bytes body = with_end({0x00, 0x90, 60,   100,  // note on
                               0x10, 62,   100,        // running status: another note on
                               0x00, 0xF0, 0x03, 1,    2,   0xF7,  // system exclusive
                               0x00, 0xFF, 0x01, 0x02, 'h', 'i',   // text
                               0x20, 60,   0,                      // running status across them
                               0x81, 0x00, 0x80, 62,   0});
  // Only the 14-byte header, naming one track, so that the unknown chunk can be placed between it
  // and the track.
  Bytes bytes = smf(0, 1, 96, {});
  bytes.insert(bytes.end(), {0x58, 0x59, 0x5A, 0x5A, 0, 0, 0, 2, 9, 9});  // a chunk of another kind
  const Bytes track = smf(0, 1, 96, {body});
  bytes.insert(bytes.end(), track.begin() + 14, track.end());
  bytes.insert(bytes.end(), {1, 2, 3});  // bytes after the last chunk

  const midi::Read read = midi::read(bytes);
  ASSERT_TRUE(read.file) << read.error;
  const auto& e = read.file->tracks.at(0).events;
  // Two note-ons, the system exclusive, the text, a note-on, a note-off and the end of track: the
  // unknown chunk and the trailing bytes add nothing.
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[1].tick, 16u);
  EXPECT_EQ(e[1].status, 0x90);
  EXPECT_EQ(e[1].data1, 62);
  EXPECT_EQ(e[2].status, 0xF0);
  EXPECT_EQ(e[2].bytes, (Bytes{1, 2, 0xF7}));
  EXPECT_EQ(e[4].tick, 48u);
  EXPECT_EQ(e[4].status, 0x90);
  // A note-on of velocity 0 stays a note-on; the reader must not turn it into a note-off.
  EXPECT_EQ(e[4].data2, 0);
  EXPECT_EQ(e[5].tick, 176u);
  EXPECT_EQ(e[5].status, 0x80);
}

TEST(MidiReader, StopsATrackAtItsEndOfTrackAndTakesOneWithoutIt) {
  Bytes body = with_end({0x00, 0x90, 60, 100});
  body.insert(body.end(), {0x00, 0x90, 61, 100});  // after the end: not events
  const midi::Read read = midi::read(smf(1, 2, 96, {body, {0x00, 0xC0, 5}}));
  ASSERT_TRUE(read.file) << read.error;
  EXPECT_EQ(read.file->tracks[0].events.size(), 2u);
  // The reader adds no end of track of its own, so the extra event counted in
  // ReadsWhatTheWriterWrites comes from the writer.
  ASSERT_EQ(read.file->tracks[1].events.size(), 1u);
  EXPECT_EQ(read.file->tracks[1].events[0].status, 0xC0);
}

struct Damaged {
  const char* what;
  Bytes bytes;
  const char* error;  // a part of the message
};

Bytes header_only(std::initializer_list<std::uint8_t> tail) {
  Bytes b = {0x4D, 0x54, 0x68, 0x64};
  b.insert(b.end(), tail);
  return b;
}

// Four bytes follow a length of 0xFFFFFFFF. The chunk's data starts at byte 22, and 22 +
// 4294967295 wraps to 21 in 32 bits, so a bounds check made with such a sum would let it through.
Bytes huge_chunk() {
  Bytes b = smf(0, 1, 96, {});
  b.insert(b.end(), {0x4D, 0x54, 0x72, 0x6B, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x90, 60, 100});
  return b;
}

// Some of the numbers: 8F FF FF 7F claims 33,554,431 bytes where one is present, and 85 00 claims
// 640 where two are. In FF FF FF FF the fourth byte still has its top bit set, so the number asks
// for a fifth. 0xE728 has its top bit set, which marks a division as SMPTE.
const Damaged kDamaged[] = {
    {"empty", {}, "no MThd header"},
    {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "no MThd header"},
    {"short header", header_only({0, 0, 0, 4, 0, 1, 0, 1}), "header chunk of 4 bytes"},
    {"header cut", header_only({0, 0, 0, 6, 0, 1}), "cut short inside the header"},
    {"format 2", smf(2, 1, 96, {kEnd}), "format 2"},
    {"format 7", smf(7, 1, 96, {kEnd}), "format 7"},
    {"format 0, two tracks", smf(0, 2, 96, {kEnd, kEnd}), "format 0 with 2 tracks"},
    {"no tracks", smf(1, 0, 96, {}), "no tracks"},
    {"SMPTE", smf(1, 1, 0xE728, {kEnd}), "SMPTE"},
    {"division 0", smf(1, 1, 0, {kEnd}), "division of 0"},
    {"missing track", smf(1, 3, 96, {kEnd, kEnd}), "names 3 tracks, the file holds 2"},
    {"huge chunk", huge_chunk(), "says 4294967295 bytes"},
    {"no status", smf(0, 1, 96, {with_end({0x00, 0x40, 0x40})}),
     "running status without a status byte"},
    {"long number", smf(0, 1, 96, {with_end({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 1, 1})}),
     "longer than four bytes"},
    {"number cut", smf(0, 1, 96, {{0x81, 0x81}}), "cut short inside a variable-length number"},
    {"event cut", smf(0, 1, 96, {{0x00, 0x90, 60}}), "cut short inside a channel event"},
    {"huge meta", smf(0, 1, 96, {{0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 'a'}}),
     "runs past the end of the track"},
    {"huge sysex", smf(0, 1, 96, {{0x00, 0xF0, 0x85, 0x00, 1, 2}}), "runs past the end"},
    {"meta cut", smf(0, 1, 96, {{0x00, 0xFF}}), "cut short inside a meta event"},
    {"real-time byte", smf(0, 1, 96, {with_end({0x00, 0xF8})}), "F8h, which a MIDI file cannot"},
    {"status as data", smf(0, 1, 96, {with_end({0x00, 0x90, 0x90, 0x40})}),
     "status byte 90h where a data byte belongs"},
    {"delta without event", smf(0, 1, 96, {{0x00}}), "an event without its status"},
    {"meta type", smf(0, 1, 96, {{0x00, 0xFF, 0x90, 0x00}}), "meta event type 90h"},
};

class MidiDamaged : public ::testing::TestWithParam<Damaged> {};

TEST_P(MidiDamaged, IsRefusedWithItsReason) {
  const Damaged& d = GetParam();
  const midi::Read read = midi::read(d.bytes);
  EXPECT_FALSE(read.file) << d.what;
  EXPECT_NE(read.error.find(d.error), std::string::npos) << d.what << ": " << read.error;
  // The tool prints this message after the file's name as a single line, so a line break in it
  // would split the report.
  EXPECT_EQ(read.error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, MidiDamaged, ::testing::ValuesIn(kDamaged));

TEST(MidiReader, EveryPrefixOfAGoodFileIsRefusedOrReadWithinItsBytes) {
  midi::File file;
  file.division = 96;
  midi::Track t;
  for (int i = 0; i < 20; ++i) {
    t.events.push_back(
        midi::channel_event(static_cast<std::uint64_t>(i * 100), midi::kNoteOn, 0, 40 + i, 90));
    t.events.push_back(midi::text_event(static_cast<std::uint64_t>(i * 100 + 50), 0x01, "text"));
  }
  // Two tracks, so that a prefix ending exactly after the first chunk has no damaged chunk and can
  // be refused only by the header's track count.
  file.tracks = {t, t};
  const Bytes bytes = midi::write(file);
  ASSERT_TRUE(midi::read(bytes).file);
  // From the empty file up to one byte short of the whole, which the assertion above has shown to
  // be readable.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    // On the heap, so that a read past the prefix is caught by the sanitizers.
    const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    const midi::Read read = midi::read(prefix);
    EXPECT_FALSE(read.file) << "a prefix of " << n << " bytes";
    EXPECT_FALSE(read.error.empty());
  }
}

}  // namespace
