// The driver's functions as a caller sees them: results, refusals, and the register writes they
// make on the chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "tests/driver_harness.h"

namespace driver_test {
namespace {

// Drives the sound driver through a fresh Rig per scenario and checks return values and recorded
// chip registers. A scenario usually calls set_up, selects a voice, queues notes, timbres, volumes
// or bends at times given as fractions of a beat, calls play, then advances modelled time and
// reads the registers back. The selected voice stays in force until the next select_voice, so the
// order of calls decides which voice an event belongs to. Assertions on register values look at
// the last write, while those on timing or silence compare whole write lists.
void set_up(Rig& rig, int tpb = 4, int bpm = 120) {
  rig.call(Function::initialise);
  rig.call(Function::ticks_per_beat, {tpb});
  rig.call(Function::set_time, {0, tpb});
  rig.call(Function::tempo, {bpm, 0, tpb});
}

// Writes a timbre's 28 words into the machine's memory at seg:0 and returns its offset.
pc::far_ptr<void> put_timbre(Rig& rig, const std::array<int, 28>& words) {
  // 28 words take 56 of the 64 bytes. The block is not freed here, so a timbre stays readable for
  // the rest of the machine's run.
  const pc::far_ptr<void> p = pc::farmalloc(64);
  for (int i = 0; i < 28; ++i) {
    rig.machine.write16(pc::linear_address(p.seg(), static_cast<std::uint16_t>(p.off() + 2 * i)),
                        static_cast<std::uint16_t>(words[i]));
  }
  return p;
}

// Gives the value a register was left with. A register holds 0 to 255, so the -1 for no writes
// fails an equality check against a whole register value.
int value_of(const std::vector<Write>& ws) {
  return ws.empty() ? -1 : ws.back().value;
}

// A timbre whose fields tell the operators apart: op0 attack 10 decay 3, op1 attack 12 decay 5.
constexpr std::array<int, 28> kMarked = {1, 2, 5,  10, 4, 1, 3, 6,  20, 1, 0, 1, 1, 2,
                                         3, 0, 12, 7,  0, 5, 8, 10, 0,  1, 0, 0, 1, 2};

TEST(DriverFunctions, InitialiseWritesEveryRegisterZeroThenPercussiveMode) {
  Rig rig;
  std::size_t before = 0;
  rig.run([&] {
    // Taken inside the run, just before the call, so that writes recorded earlier don't count as
    // the function's own.
    before = rig.out.writes.size();
    EXPECT_EQ(rig.call(Function::initialise), 1);
  });
  std::set<int> zeroed;
  for (std::size_t i = before; i < rig.out.writes.size(); ++i) {
    if (rig.out.writes[i].value == 0) zeroed.insert(rig.out.writes[i].reg);
  }
  std::set<int> expected = {0x01, 0x02, 0x03, 0x04, 0x08, 0xBD};
  for (int base : {0x20, 0x40, 0x60, 0x80, 0xE0}) {
    // The 18 operator offsets come in three groups of six, with gaps at 6, 7, 14 and 15. Five
    // bases of 18, three of nine channels and six single registers make 123 expected registers.
    for (int off : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21}) {
      expected.insert(base + off);
    }
  }
  for (int base : {0xA0, 0xB0, 0xC0}) {
    for (int ch = 0; ch < 9; ++ch) expected.insert(base + ch);
  }
  EXPECT_EQ(zeroed, expected);
  // The sample is copied from the write under test, so only the register and value are really
  // compared.
  EXPECT_EQ(rig.out.writes.back(), (Write{rig.out.writes.back().sample, 0xBD, 0x20}));
}

TEST(DriverFunctions, UnknownFunctionReturnsZeroAndChangesNothing) {
  // SI is 16 bits wide, so -1 reaches the driver as FFFFh. Each number gets its own rig, which
  // keeps one call's effect from hiding in the next.
  for (int fn : {7, 11, 13, 15, 19, 21, 22, 24, 99, -1, 0x7FFF}) {
    Rig rig;
    rig.run([&] {
      set_up(rig);
      rig.call(Function::note, {0, 4, 4, 4, 4});
      const std::size_t writes = rig.out.writes.size();
      EXPECT_EQ(rig.call_number(fn, {1, 2, 3, 4, 5}), 0) << fn;
      EXPECT_EQ(rig.out.writes.size(), writes) << fn;
      EXPECT_EQ(rig.call(Function::status), 1) << fn;  // the note is still queued
    });
  }
}

// Each queue's capacity, and a call that would not fit.
struct FullCase {
  const char* name;
  int capacity;
  std::function<int(Rig&, int)> queue;  // the i-th event of the queue
};

// The parameter is an index into full_cases(), so the range given to INSTANTIATE_TEST_SUITE_P has
// to cover exactly as many cases as that list holds.
class FullQueue : public ::testing::TestWithParam<int> {};

std::vector<FullCase> full_cases() {
  return {
      {"notes", 128,
       [](Rig& r, int i) {
         // The pitch cycles through 0 to 39, and each note lasts a quarter of a beat, so 128 of
         // them fill 32 beats.
         return r.call(Function::note, {i % 40, 1, 4, 1, 4});
       }},
      {"volumes", 128,
       [](Rig& r, int i) {
         return r.call(Function::volume, {i % 100, 100, i, 4});
       }},
      {"bends", 128,
       [](Rig& r, int i) {
         return r.call(Function::bend, {0, i % 50, 100, i, 4});
       }},
      {"timbres", 128,
       [](Rig& r, int i) {
         // Every event gets a block of its own, at a time of i/4 beats.
         const pc::far_ptr<void> t = put_timbre(r, kMarked);
         return r.call(Function::timbre, {t.off(), t.seg(), i, 4});
       }},
      // The set-up's own tempo event takes one of the 64.
      {"tempos", 63,
       [](Rig& r, int i) {
         // Times start at a quarter beat, because set_up already placed a tempo at time 0.
         return r.call(Function::tempo, {100 + i, i + 1, 4});
       }},
  };
}

TEST_P(FullQueue, RefusedCallReturnsZeroAndChangesNothing) {
  const FullCase c = full_cases()[GetParam()];
  // The same song with and without a refused call after the queue has filled.
  const auto play = [&](bool extra) {
    Rig rig;
    std::vector<int> results;
    rig.run([&] {
      // 600 beats a minute keeps the song short: the 32 beats of the notes case last 3.2 seconds.
      set_up(rig, 4, 600);
      rig.call(Function::select_voice, {3});
      for (int i = 0; i < c.capacity; ++i) EXPECT_EQ(c.queue(rig, i), 1) << c.name << i;
      // Event 7 was accepted once in the loop above, so its arguments are not what gets it
      // refused.
      if (extra) results.push_back(c.queue(rig, 7));
      rig.run_to_sample(100000);  // both runs play from the same moment
      rig.call(Function::play, {1});
      rig.run_to_sample(rig.rendered() + 200000);
      rig.call(Function::note, {12, 1, 4, 1, 4});  // a note after the queue has drained
      rig.run_to_sample(rig.rendered() + 5000);
    });
    return std::make_pair(rig.out.writes, results);
  };
  const auto [plain, none] = play(false);
  const auto [refused, results] = play(true);
  EXPECT_EQ(results, std::vector<int>{0}) << c.name;
  // Write's equality includes the sample, so a refused call may neither add a write nor shift one
  // in time.
  EXPECT_EQ(plain, refused) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Queues, FullQueue, ::testing::Range(0, 5));

TEST(DriverFunctions, ControlsShareOneQueuePerVoice) {
  Rig rig;
  rig.run([&] {
    set_up(rig);
    rig.call(Function::select_voice, {2});
    // play is never called, so nothing leaves the queue: 64 volumes and 64 bends together reach
    // the 128 that each kind reaches alone in FullQueue.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(rig.call(Function::volume, {50, 100, 100, 4}), 1);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(rig.call(Function::bend, {0, 1, 100, 100, 4}), 1);
    EXPECT_EQ(rig.call(Function::volume, {50, 100, 100, 4}), 0);
    rig.call(Function::select_voice, {3});  // another voice has its own
    EXPECT_EQ(rig.call(Function::volume, {50, 100, 100, 4}), 1);
  });
}

// Drum voice, the operator offset its timbre writes, its BDh bit, the channel its note tunes.
struct Drum {
  int voice;
  std::vector<int> operators;
  int bd_bit;
  int channel;  // -1: none
};

TEST(DriverFunctions, DrumsKeyTheirOperatorsThroughBD) {
  // The BDh bit moves down by one per voice, 10h >> (voice - 6): voice 8 gives 04h. Voice 6 alone
  // uses two operators, and voices 9 and 10 tune no channel.
  const std::vector<Drum> drums = {{6, {0x10, 0x13}, 0x10, 6},
                                   {7, {0x14}, 0x08, 7},
                                   {8, {0x12}, 0x04, 8},
                                   {9, {0x15}, 0x02, -1},
                                   {10, {0x11}, 0x01, -1}};
  for (const Drum& d : drums) {
    Rig rig;
    std::size_t mark = 0;
    std::uint64_t s0 = 0;
    rig.run([&] {
      set_up(rig);
      rig.call(Function::set_mode, {1});
      rig.call(Function::select_voice, {d.voice});
      const pc::far_ptr<void> t = put_timbre(rig, kMarked);
      rig.call(Function::timbre, {t.off(), t.seg(), 0, 4});
      rig.call(Function::note, {0, 4, 4, 4, 4});
      // Marked after queueing and before play, so the zeroing by initialise and the mode write
      // stay out of the touched set.
      mark = rig.out.writes.size();
      rig.call(Function::play, {1});
      s0 = rig.rendered();
      // One beat, rounded up to whole samples, plus 10 more, so that the key-off at the end of the
      // one-beat note is recorded too.
      rig.run_to_sample(s0 + ceil_div(kUnitsPerBeat, 120) + 10);
    });
    std::set<int> touched;
    std::vector<int> bd;
    for (std::size_t i = mark; i < rig.out.writes.size(); ++i) {
      const Write& w = rig.out.writes[i];
      touched.insert(w.reg);
      if (w.reg == 0xBD) bd.push_back(w.value);
    }
    std::set<int> expected;
    for (int off : d.operators) {
      for (int base : {0x20, 0x40, 0x60, 0x80, 0xE0}) expected.insert(base + off);
    }
    // C6h holds feedback and the additive bit for a pair of operators, so only the two-operator
    // drum writes it.
    if (d.voice == 6) expected.insert(0xC6);
    if (d.channel >= 0) expected.insert({0xA0 + d.channel, 0xB0 + d.channel});
    expected.insert(0xBD);
    EXPECT_EQ(touched, expected) << "voice " << d.voice;
    // A one-operator drum takes op0's parameters: attack 10, decay 3.
    const int first = d.operators.front();
    EXPECT_EQ(value_of(rig.out.of(0x60 + first)), 10 << 4 | 3) << d.voice;
    // Exactly two writes: the drum's bit goes on and then off, while 20h, the percussive mode bit,
    // stays set in both.
    EXPECT_EQ(bd, (std::vector<int>{0x20 | d.bd_bit, 0x20})) << d.voice;
    // Drums tune their channel without its key bit.
    if (d.channel >= 0) {
      EXPECT_EQ(value_of(rig.out.of(0xB0 + d.channel)) & 0x20, 0);
    }
  }
}

TEST(DriverFunctions, MelodicModeKeysVoicesSixToEightThroughTheirChannels) {
  Rig rig;
  rig.run([&] {
    set_up(rig);
    rig.call(Function::set_mode, {0});
    EXPECT_EQ(value_of(rig.out.of(0xBD)), 0x00);
    for (int v = 6; v < 9; ++v) {
      rig.call(Function::select_voice, {v});
      rig.call(Function::note, {0, 4, 4, 4, 4});
    }
    rig.call(Function::play, {1});
    // 100 samples are far less than the one-beat notes, so the keys are still down when the
    // registers are read.
    rig.run_to_sample(rig.rendered() + 100);
  });
  for (int ch = 6; ch < 9; ++ch) EXPECT_NE(value_of(rig.out.of(0xB0 + ch)) & 0x20, 0) << ch;
  EXPECT_EQ(value_of(rig.out.of(0xBD)), 0x00);
}

TEST(DriverFunctions, TimbreIsCopiedWhenTheCallIsMade) {
  Rig rig;
  rig.run([&] {
    set_up(rig);
    rig.call(Function::select_voice, {0});
    const pc::far_ptr<void> t = put_timbre(rig, kMarked);
    rig.call(Function::timbre, {t.off(), t.seg(), 4, 4});  // applied one beat later
    for (int i = 0; i < 28; ++i) {
      // Addresses the words from offset 0 of the segment, so it depends on put_timbre's block
      // starting there. If the driver read the timbre only when it falls due, the registers below
      // would show fields taken from FFFFh.
      rig.machine.write16(pc::linear_address(t.seg(), static_cast<std::uint16_t>(2 * i)), 0xFFFF);
    }
    rig.call(Function::play, {1});
    rig.run_to_sample(rig.rendered() + ceil_div(kUnitsPerBeat, 120) + 10);
  });
  EXPECT_EQ(value_of(rig.out.of(0x60)), 10 << 4 | 3);  // channel 0's modulator
  EXPECT_EQ(value_of(rig.out.of(0x63)), 12 << 4 | 5);  // and carrier
  // From op0's words: am 1 in bit 7, vib 0 in bit 6, sus 1 in bit 5, ksr 1 in bit 4 and mult 2 in
  // the low bits, which makes B2h.
  EXPECT_EQ(value_of(rig.out.of(0x20)), 1 << 7 | 1 << 5 | 1 << 4 | 2);
  EXPECT_EQ(value_of(rig.out.of(0xC0)), 5 << 1 | 0);  // fm set: no additive bit
  EXPECT_EQ(value_of(rig.out.of(0xE0)), 1);
  EXPECT_EQ(value_of(rig.out.of(0xE3)), 2);
}

struct VolumeCase {
  int output;
  int vol;
  int den;
  int level;  // 63 - (63 - output) * v, rounded half away from zero
};

TEST(DriverFunctions, VolumeScalesTheCarrierLevel) {
  // The level is an attenuation, with 63 the quietest. Output 10 at 1/2 gives 63 - 26.5 = 36.5, so
  // 37. 150/100 is held to full volume and leaves 20, -5/100 is held to zero and gives 63, and a
  // zero denominator counts as full volume, leaving 5.
  const std::vector<VolumeCase> cases = {{10, 1, 2, 37},  {0, 1, 2, 32},      {63, 1, 2, 63},
                                         {20, 3, 4, 31},  {20, 150, 100, 20}, {20, -5, 100, 63},
                                         {0, 0, 100, 63}, {0, 69, 100, 20},   {5, 1, 0, 5}};
  for (const VolumeCase& c : cases) {
    Rig rig;
    rig.run([&] {
      set_up(rig);
      std::array<int, 28> words = kMarked;
      // A timbre is 13 words for op0, 13 for op1 and then the two waveforms, so op1's fields start
      // at word 13.
      words[13 + 8] = c.output;  // op1 output
      words[13 + 0] = 2;         // op1 ksl
      const pc::far_ptr<void> t = put_timbre(rig, words);
      rig.call(Function::timbre, {t.off(), t.seg(), 0, 4});
      rig.call(Function::volume, {c.vol, c.den, 0, 4});
      rig.call(Function::play, {1});
      rig.run_to_sample(rig.rendered() + 10);
    });
    // The top two bits carry ksl and must survive the scaling of the six level bits: for level 37
    // the register is 80h | 25h = A5h.
    EXPECT_EQ(value_of(rig.out.of(0x43)), 2 << 6 | c.level)
        << c.output << " " << c.vol << "/" << c.den;
    EXPECT_EQ(value_of(rig.out.of(0x40)) & 63, 20);  // fm: the modulator keeps its level
  }
}

TEST(DriverFunctions, AdditiveTimbreScalesBothOperators) {
  Rig rig;
  rig.run([&] {
    set_up(rig);
    std::array<int, 28> words = kMarked;
    words[12] = 0;  // op0 fm zero: the operators are added
    const pc::far_ptr<void> t = put_timbre(rig, words);
    rig.call(Function::timbre, {t.off(), t.seg(), 0, 4});
    // Half volume applies to both operators here, since with an additive timbre the modulator is
    // heard directly as well.
    rig.call(Function::volume, {1, 2, 0, 4});
    rig.call(Function::play, {1});
    rig.run_to_sample(rig.rendered() + 10);
  });
  EXPECT_EQ(value_of(rig.out.of(0x40)) & 63, 42);  // 63 - 43 / 2 = 41.5
  EXPECT_EQ(value_of(rig.out.of(0xC0)), 5 << 1 | 1);
}

struct PitchCase {
  int pitch;
  int transpose;
  int bend_num;  // hundredths of a semitone
  int fnum;
  int block;
};

// The frequency number has ten bits, so the block rises until it fits: 5518.1 / 4 = 1379.5 is over
// 1023, and 5518.1 / 8 rounds to 690 at block 3. Pitches too high stop at 1023 in block 7, and
// ones too low sink towards 0 in block 0.
TEST(DriverFunctions, PitchChoosesTheSmallestBlock) {
  // 261.63 Hz * 2^20 / 49716 = 5518.1 at block 0.
  const std::vector<PitchCase> cases = {
      {0, 0, 0, 690, 3},    {12, 0, 0, 690, 4},    {0, 12, 0, 690, 4},  {0, 0, 100, 731, 3},
      {-12, 0, 0, 690, 2},  {200, 0, 0, 1023, 7},  {-100, 0, 0, 17, 0}, {-48, 0, 0, 345, 0},
      {-30000, 0, 0, 0, 0}, {30000, 0, 0, 1023, 7}};
  for (const PitchCase& c : cases) {
    Rig rig;
    rig.run([&] {
      set_up(rig);
      rig.call(Function::transpose, {c.transpose});
      rig.call(Function::bend, {0, c.bend_num, 100, 0, 4});
      rig.call(Function::note, {c.pitch, 4, 4, 4, 4});
      rig.call(Function::play, {1});
      rig.run_to_sample(rig.rendered() + 10);
    });
    const int a0 = value_of(rig.out.of(0xA0));
    const int b0 = value_of(rig.out.of(0xB0));
    // A0h holds the low eight bits and B0h the top two, below the block and the key bit. For 690
    // in block 3 that is B2h and 2Eh.
    EXPECT_EQ(a0 | (b0 & 3) << 8, c.fnum) << c.pitch;
    EXPECT_EQ(b0 >> 2 & 7, c.block) << c.pitch;
    EXPECT_EQ(b0 & 0x20, 0x20) << c.pitch;
  }
}

TEST(DriverFunctions, BendRetunesASoundingNote) {
  Rig rig;
  rig.run([&] {
    set_up(rig);
    // Two beats long, so the note is still sounding when the bend falls due after one.
    rig.call(Function::note, {0, 8, 4, 8, 4});
    rig.call(Function::bend, {1, 0, 1, 4, 4});  // a whole semitone up after one beat
    rig.call(Function::play, {1});
    rig.run_to_sample(rig.rendered() + ceil_div(kUnitsPerBeat, 120) + 10);
  });
  const auto a0 = rig.out.of(0xA0);
  ASSERT_GE(a0.size(), 2u);
  EXPECT_EQ(a0.back().value, 731 & 0xFF);
  // The key bit must still be set: the bend changes the pitch without releasing the note.
  EXPECT_EQ(value_of(rig.out.of(0xB0)), 0x20 | 3 << 2 | 731 >> 8);
}

TEST(DriverFunctions, WaveformSelectSwitchesRegisterOneBitFive) {
  Rig rig;
  rig.run([&] {
    EXPECT_EQ(rig.call(Function::wave_select, {1}), 1);
    // Read without letting time pass, so the write has to happen within the call itself.
    EXPECT_EQ(value_of(rig.out.of(0x01)), 0x20);
    EXPECT_EQ(rig.call(Function::wave_select, {0}), 1);
    EXPECT_EQ(value_of(rig.out.of(0x01)), 0x00);
  });
}

TEST(DriverFunctions, KeyOffNowAndStopEverything) {
  Rig rig;
  rig.run([&] {
    set_up(rig);
    rig.call(Function::note, {0, 40, 4, 40, 4});
    rig.call(Function::select_voice, {1});
    rig.call(Function::note, {0, 40, 4, 40, 4});
    rig.call(Function::play, {1});
    rig.run_to_sample(rig.rendered() + 100);
    // The voice comes from the argument, not from the selection, which is voice 1 at this point.
    EXPECT_EQ(rig.call(Function::key_off, {0}), 1);
    const std::uint64_t at = rig.rendered();
    // A write carries the index of the sample it precedes, so an immediate key-off is found at or
    // after the count already rendered. Exactly one write is allowed.
    EXPECT_EQ(rig.out.of(0xB0, at).size(), 1u);
    EXPECT_EQ(value_of(rig.out.of(0xB0, at)) & 0x20, 0);
    EXPECT_NE(value_of(rig.out.of(0xB1)) & 0x20, 0);  // the other voice sounds on
    // Percussive mode, which initialise leaves on, has voices 0 to 10, so 11 is the first number
    // refused.
    EXPECT_EQ(rig.call(Function::key_off, {11}), 0);  // no such voice
    EXPECT_EQ(rig.call(Function::select_voice, {11}), 0);
    EXPECT_EQ(rig.call(Function::halt), 1);
    EXPECT_EQ(value_of(rig.out.of(0xB1)) & 0x20, 0);
    EXPECT_EQ(rig.call(Function::status), 0);
    const std::size_t writes = rig.out.writes.size();
    // The notes were ten beats long and would still be sounding, so a silent register log shows
    // that halt left nothing at work.
    rig.run_to_sample(rig.rendered() + 20000);
    EXPECT_EQ(rig.out.writes.size(), writes);
  });
}

TEST(DriverFunctions, ArgumentsAndTimbresAtTheEdgeOfMemoryStayInside) {
  Rig rig;
  rig.run([&] {
    set_up(rig);
    // An argument word at the very end of a segment wraps to its start, and the segment at the
    // top of the address space wraps to address 0.
    rig.machine.write8(pc::linear_address(0xFFFF, 0xFFFF), 5);
    // The high byte of the argument. With the 5 stored as the low byte, the word reads as voice 5,
    // which the key bit in B5h confirms below.
    rig.machine.write8(pc::linear_address(0xFFFF, 0x0000), 0);
    EXPECT_EQ(rig.call_at(Function::select_voice, 0xFFFF, 0xFFFF), 1);
    rig.call(Function::note, {0, 4, 4, 4, 4});
    rig.call(Function::play, {1});
    rig.run_to_sample(rig.rendered() + 10);
    EXPECT_NE(value_of(rig.out.of(0xB5)) & 0x20, 0);
    rig.call(Function::halt);
    // A timbre whose 28 words run over the end of its segment.
    rig.call(Function::timbre, {0xFFF0, 0xFFFF, 0, 4});
    // From here on the arguments combine zero denominators with extreme values. Their results go
    // unchecked, since the test only asks that the driver keeps running and still answers status.
    rig.call(Function::note, {0x7FFF, 0xFFFF, 0, 0xFFFF, 0});
    rig.call(Function::tempo, {-5, 0xFFFF, 0});
    rig.call(Function::volume, {0x7FFF, 0, 0xFFFF, 0});
    rig.call(Function::bend, {0x7FFF, 0x7FFF, 0, 0xFFFF, 0xFFFF});
    rig.call(Function::ticks_per_beat, {0});
    rig.call(Function::set_time, {0xFFFF, 1});
    rig.call(Function::play, {1});
    rig.run_to_sample(rig.rendered() + 1000);
    EXPECT_EQ(rig.call(Function::status), 1);
  });
}

}  // namespace
}  // namespace driver_test
