// The driver's resident image as the music library finds, calls and removes it.
#include <gtest/gtest.h>

#include <array>

#include "music/internal.h"
#include "music/music.h"
#include "tests/driver_harness.h"

namespace driver_test {
namespace {

// These tests run the resident driver and the music library against one simulated machine, and
// check both through the return values and through raw memory. Inside rig.run, each test first
// calls reset_music, because the library keeps its findings in globals that outlive a Rig. A_use
// then looks for the driver through the interrupt vector, and the calls that follow depend on what
// it found. The later tests damage the image, leave the driver out, or remove it with A_unsound,
// then check the vector, the memory blocks and the chip writes.
TEST(DriverResident, LibraryFindsTheImageWhereTheDriverPutIt) {
  Rig rig;
  rig.run([&] {
    music::reset_music();
    EXPECT_EQ(music::A_use(), 0x0100);
    EXPECT_EQ(music::A_sound_driver, 0x0100);
    const std::uint16_t p = rig.sound->program_segment();
    const std::uint16_t entry = rig.sound->entry_offset();
    EXPECT_EQ(music::A_driver_seg, p);
    EXPECT_EQ(music::A_driver_vector, pc::far_ptr<void>(p, entry));
    // Vector 65h lies at 4 * 65h = 194h in segment 0, offset word first and segment word at 196h.
    EXPECT_EQ(pc::peek(0, 0x194), entry);
    EXPECT_EQ(pc::peek(0, 0x196), p);
    // The identification sits just below the entry point: the version word at entry - 24, then the
    // signature from entry - 22.
    EXPECT_EQ(pc::peek(p, entry - 24), 0x0100);
    // The driver writes its own constant; the library looks for its own: they agree.
    EXPECT_EQ(driver::kSignature, music::kDriverSignature);
    EXPECT_EQ(driver::kInterrupt, music::kDriverInt);
    for (std::size_t i = 0; i < driver::kSignature.size(); ++i) {
      EXPECT_EQ(pc::peekb(p, static_cast<std::uint16_t>(entry - 22 + i)), driver::kSignature[i])
          << i;
    }
    // Offset 2Ch of a DOS program segment prefix holds the segment of the program's environment
    // block.
    EXPECT_EQ(pc::peek(p, 0x2C), rig.sound->environment_segment());
    EXPECT_EQ(music::A_sounddata_seg, rig.sound->data_segment());
    EXPECT_EQ(music::A_nowtick_ptr, pc::far_ptr<std::uint32_t>(rig.sound->data_segment(), 0x6C2));
  });
}

TEST(DriverResident, CallsThroughTheLibraryReachTheDriverAndItsCount) {
  Rig rig;
  rig.run([&] {
    music::reset_music();
    music::A_use();
    EXPECT_EQ(music::A_sound_call(number(Function::initialise)), 1);
    EXPECT_EQ(music::A_sound_call(number(Function::ticks_per_beat), 4), 1);
    // 10 / 4 = 2.5 beats, and 2.5 * 64 gives the count of 160 read back next.
    EXPECT_EQ(music::A_sound_call(number(Function::set_time), 10, 4), 1);  // 2.5 beats at C = 64
    EXPECT_EQ(music::A_get_nowtick(), 160u);
    EXPECT_EQ(music::A_sound_call(number(Function::note), 0, 4, 4, 4, 4), 1);
    EXPECT_EQ(music::A_sound_call(number(Function::status)), 1);
    EXPECT_EQ(music::A_sound_call(number(Function::play), 1), 1);
    // At 120 beats a minute a beat lasts half a second, 24858 samples at 49716 Hz. The target is
    // an absolute position, hence the addition to rendered().
    rig.run_to_sample(rig.rendered() + 2 * 24858);  // two beats at 120
    EXPECT_EQ(music::A_sound_call(number(Function::status)), 0);
    // A lower bound of 288, since the count may have run on a little past the two beats.
    EXPECT_GE(music::A_get_nowtick(), 160u + 2 * 64);
  });
  EXPECT_FALSE(rig.out.of(0xB0).empty());
}

// The library's function numbers and the driver's, each under the one name both use: music/
// never includes driver/, so nothing else keeps them the same.
TEST(DriverResident, LibraryCallsEachFunctionByTheDriversNumber) {
  struct Pair {
    const char* name;
    int library;
    Function driver;
  };
  const Pair pairs[] = {
      {"initialise", music::kFnInitialise, Function::initialise},
      {"release", music::kFnRelease, Function::release},
      {"set_time", music::kFnSetTime, Function::set_time},
      {"play", music::kFnPlay, Function::play},
      {"status", music::kFnStatus, Function::status},
      {"halt", music::kFnHalt, Function::halt},
      {"set_mode", music::kFnSetMode, Function::set_mode},
      {"volume", music::kFnVolume, Function::volume},
      {"tempo", music::kFnTempo, Function::tempo},
      {"transpose", music::kFnTranspose, Function::transpose},
      {"select_voice", music::kFnSelectVoice, Function::select_voice},
      {"note", music::kFnNote, Function::note},
      {"timbre", music::kFnTimbre, Function::timbre},
      {"bend", music::kFnBend, Function::bend},
      {"ticks_per_beat", music::kFnTicksPerBeat, Function::ticks_per_beat},
      {"key_off", music::kFnKeyOff, Function::key_off},
      {"wave_select", music::kFnWaveSelect, Function::wave_select},
  };
  for (const Pair& p : pairs) EXPECT_EQ(p.library, number(p.driver)) << p.name;
}

// Changes to the image that make it no driver.
struct NotADriver {
  const char* what;
  // Runs inside rig.run, once the driver is resident, so it can take the segment and entry from
  // the rig.
  std::function<void(Rig&)> damage;
};

TEST(DriverResident, DetectionRefusesAnythingButTheExactImage) {
  const std::vector<NotADriver> cases = {
      {"vector 0000:0000", [](Rig&) { pc::setvect(0x65, pc::far_ptr<void>(0, 0)); }},
      {"version word 0",
       [](Rig& r) { pc::poke(r.sound->program_segment(), r.sound->entry_offset() - 24, 0); }},
      {"signature in lower case at one letter",
       [](Rig& r) {
         // The signature starts at entry - 22, so entry - 21 is its second byte; 20h is the ASCII
         // case bit.
         pc::pokeb(r.sound->program_segment(), r.sound->entry_offset() - 21,
                   static_cast<std::uint8_t>(driver::kSignature[1] | 0x20));
       }},
      {"vector one byte off",
       [](Rig& r) {
         // The image stays intact here, but everything located relative to the vector is now read
         // one byte too high.
         pc::setvect(0x65,
                     pc::far_ptr<void>(r.sound->program_segment(),
                                       static_cast<std::uint16_t>(r.sound->entry_offset() + 1)));
       }},
  };
  for (const NotADriver& c : cases) {
    // A new rig for each case keeps one case's damage out of the next.
    Rig rig;
    rig.run([&] {
      music::reset_music();
      c.damage(rig);
      EXPECT_EQ(music::A_exist_sound(), 0) << c.what;
      EXPECT_EQ(music::A_use(), 0) << c.what;
      EXPECT_EQ(music::A_play_music(), 27) << c.what;
      // Taken after the damage, because two of the cases change the vector themselves. A refused
      // removal must leave even a foreign vector alone.
      const pc::far_ptr<void> before = pc::getvect(0x65);
      EXPECT_EQ(music::A_unsound(), 0) << c.what;
      EXPECT_EQ(pc::getvect(0x65), before) << c.what;
    });
  }
}

TEST(DriverResident, WithoutADriverTheLibraryStaysSilent) {
  Rig rig(false);
  rig.run([&] {
    music::reset_music();
    EXPECT_EQ(pc::getvect(0x65), pc::far_ptr<void>(0, 0));
    EXPECT_EQ(music::A_use(), 0);
    EXPECT_EQ(music::A_play_music(), 27);
    EXPECT_EQ(music::A_unsound(), 0);
    EXPECT_EQ(pc::getvect(0x65), pc::far_ptr<void>(0, 0));
  });
}

TEST(DriverResident, UnsoundStopsReleasesAndUnhooksTheDriver) {
  Rig rig;
  rig.run([&] {
    music::reset_music();
    music::A_use();
    music::A_sound_call(number(Function::note), 0, 40, 4, 40, 4);
    music::A_sound_call(number(Function::play), 1);
    // 1000 samples are about 20 ms, so the long note is still sounding when the driver is removed.
    rig.run_to_sample(rig.rendered() + 1000);
    EXPECT_EQ(music::A_unsound(), 1);
    EXPECT_EQ(pc::getvect(0x65), pc::far_ptr<void>(0, 0));
    EXPECT_EQ(music::A_exist_sound(), 0);
    EXPECT_EQ(music::A_unsound(), 0);
    // Both blocks are free: DOS refuses to release them again.
    EXPECT_FALSE(rig.machine.dos_free(rig.sound->program_segment()));
    EXPECT_FALSE(rig.machine.dos_free(rig.sound->environment_segment()));
    // The stopped driver keys nothing and no longer writes its count into the released memory.
    const std::uint32_t at = pc::linear_address(rig.sound->data_segment(), 0x6C2);
    // A marker over the tick count: any later tick would overwrite it. The 50000 samples rendered
    // below are about a second, time for many ticks.
    rig.machine.write32(at, 0xDEADBEEF);
    // Counted after A_unsound, so that its own key-off writes are not taken for late ones.
    const std::size_t writes = rig.out.writes.size();
    rig.run_to_sample(rig.rendered() + 50000);
    EXPECT_EQ(rig.machine.read32(at), 0xDEADBEEFu);
    EXPECT_EQ(rig.out.writes.size(), writes);
  });
  // Bit 5 of register B0h is channel 0's key-on bit, so the last write there must have it clear.
  EXPECT_EQ(rig.out.of(0xB0).back().value & 0x20, 0);  // the note was keyed off
}

TEST(DriverResident, UnsoundClearsTheVectorWhenOnlyTheEnvironmentCannotBeReleased) {
  Rig rig;
  rig.run([&] {
    music::reset_music();
    music::A_use();
    // Replaces the environment segment in the program's prefix, so that only this one of the two
    // releases fails.
    pc::poke(rig.sound->program_segment(), 0x2C, 0x0001);  // no block there
    // The result is 0 although the vector is cleared and the program block is gone: 1 needs both
    // releases to succeed.
    EXPECT_EQ(music::A_unsound(), 0);
    EXPECT_EQ(pc::getvect(0x65), pc::far_ptr<void>(0, 0));
    EXPECT_EQ(music::A_exist_sound(), 0);
    EXPECT_FALSE(rig.machine.dos_free(rig.sound->program_segment()));
  });
}

}  // namespace
}  // namespace driver_test
