// Driver detection, calls, the clock and removal, against a small recording driver placed in the
// machine as a resident program is; and the host's switches and hooks.
#include <array>
#include <cstring>

#include "tests/music_test_support.h"

namespace {

using namespace music_test;

using Signature = std::array<std::uint8_t, music::kDriverSignature.size()>;

// The signature with byte `at` changed to `value`.
Signature signature_with(std::size_t at, std::uint8_t value) {
  // The array is copied by value, so the shared constant stays intact for the other cases.
  Signature s = music::kDriverSignature;
  s[at] = value;
  return s;
}

// A resident stand-in: version word and signature in front of its entry, data segment word at
// 0211h of its program block, environment word at 002Ch, and a routine that records each call.
struct RecordingDriver {
  struct Call {
    int function = 0;
    std::uint16_t words[5] = {};
  };
  // The fields in front of the entry are found by counting back from it: the version word at 0230h
  // - 24 = 0218h and the signature from 021Ah. Moving the entry moves both, while the words at
  // 002Ch and 0211h stay put.
  static constexpr std::uint16_t kEntry = 0x0230;
  std::uint16_t environment = 0, program = 0, data = 0;
  // Handed back in AX by every recorded call; a test may change it between calls.
  std::uint16_t result = 1;
  std::vector<Call> calls;

  // The defaults describe a driver that is recognised, and a test spoils one part at a time. An
  // environment_word of 0 stands for the block allocated here; another value is written as it is.
  void install(pc::Machine& m, std::uint16_t version = 0x0100,
               const Signature& signature = music::kDriverSignature,
               std::uint16_t environment_word = 0) {
    environment = m.dos_allocate(4, 0);
    program = m.dos_allocate(0x40, 0);
    // The data segment begins 30h paragraphs, or 300h bytes, into the program, beyond the entry at
    // 0230h.
    data = static_cast<std::uint16_t>(program + 0x30);
    m.write16(pc::linear_address(program, 0x2C), environment_word ? environment_word : environment);
    m.write16(pc::linear_address(program, 0x211), data);
    m.write16(pc::linear_address(program, kEntry - 24), version);
    for (std::size_t i = 0; i < signature.size(); ++i)
      m.write8(pc::linear_address(program, static_cast<std::uint16_t>(kEntry - 22 + i)),
               signature[i]);
    // The function number arrives in SI and the arguments as words at ES:BX. The routine holds
    // references to this object and the machine, so both must outlive the calls.
    m.set_routine({program, kEntry}, [this, &m](pc::Regs& r) {
      Call c;
      c.function = r.si;
      // Five words are read however many the caller passed, so a test may compare only those it
      // sent.
      for (int k = 0; k < 5; ++k) c.words[k] = m.read16(pc::linear_address(r.es, r.bx + 2 * k));
      calls.push_back(c);
      r.ax = result;
    });
    m.set_vector(0x65, {program, kEntry});
  }
};

TEST(Driver, NoVectorNoDriver) {
  Drive drive;
  drive.run([] {
    EXPECT_EQ(pc::getvect(0x65), pc::far_ptr<void>());
    EXPECT_EQ(music::A_exist_sound(), 0);
    EXPECT_EQ(music::A_use(), 0);
    EXPECT_EQ(music::A_sound_driver, 0);
    // Removal without a driver reports 0 and leaves the empty vector as it was.
    EXPECT_EQ(music::A_unsound(), 0);
    EXPECT_EQ(pc::getvect(0x65), pc::far_ptr<void>());
  });
}

struct AbsentCase {
  const char* name;
  std::uint16_t version;
  Signature signature;
};
// The version word doubles as the detection result, so a version of 0 cannot be told from no
// driver even when the signature matches.
class DriverAbsent : public ::testing::TestWithParam<AbsentCase> {};

TEST_P(DriverAbsent, CountsAsNoDriver) {
  Drive drive;
  RecordingDriver driver;
  const AbsentCase c = GetParam();
  drive.run(
      [&] {
        EXPECT_EQ(music::A_exist_sound(), 0);
        EXPECT_EQ(music::A_use(), 0);
        EXPECT_EQ(music::A_unsound(), 0);
        // A resident program that is not recognised may belong to someone else: its vector must
        // survive the attempted removal, and no call, not even a stop, may reach it.
        EXPECT_EQ(pc::getvect(0x65), pc::far_ptr<void>(driver.program, RecordingDriver::kEntry));
        EXPECT_TRUE(driver.calls.empty());
      },
      [&](pc::Machine& m) { driver.install(m, c.version, c.signature); });
}
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverAbsent,
    ::testing::Values(AbsentCase{"versionZero", 0, music::kDriverSignature},
                      // Its first and its last letter in lower case.
                      AbsentCase{"firstLetterCase", 0x0100,
                                 signature_with(0, music::kDriverSignature[0] | 0x20)},
                      AbsentCase{"lastLetterCase", 0x0100,
                                 signature_with(18, music::kDriverSignature[18] | 0x20)},
                      AbsentCase{"otherByte", 0x0100, signature_with(12, 0x20)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Driver, UseRecordsWhereTheDriverKeepsItsClock) {
  Drive drive;
  RecordingDriver driver;
  drive.run(
      [&] {
        EXPECT_EQ(music::A_exist_sound(), 0x0100);
        EXPECT_EQ(music::A_use(), 0x0100);
        EXPECT_EQ(music::A_sound_driver, 0x0100);
        EXPECT_EQ(music::A_driver_vector,
                  pc::far_ptr<void>(driver.program, RecordingDriver::kEntry));
        EXPECT_EQ(music::A_driver_seg, driver.program);
        // This value comes from the word at 0211h of the program block, not from the vector.
        EXPECT_EQ(music::A_sounddata_seg, driver.data);
        EXPECT_EQ(music::A_nowtick_ptr, pc::far_ptr<std::uint32_t>(driver.data, 0x06C2));
        // All four bytes differ, so a clock read with only one half or with its words swapped
        // would show.
        const std::uint32_t count = 0x12345678u;
        pc::_fmemcpy(music::A_nowtick_ptr, &count, sizeof count);
        EXPECT_EQ(music::A_get_nowtick(), 0x12345678u);
      },
      [&](pc::Machine& m) { driver.install(m); });
}

TEST(Driver, CallPassesTheFunctionAndItsWordsAndReturnsAX) {
  Drive drive;
  RecordingDriver driver;
  drive.run(
      [&] {
        ASSERT_EQ(music::A_use(), 0x0100);
        driver.result = 0xFFFF;
        // The result is taken as a signed 16-bit value, so FFFFh comes back as -1. Likewise the
        // argument -4 travels as 65536 - 4 = FFFCh.
        EXPECT_EQ(music::A_sound_call(14, 4, 2, -4, 2, 4), -1);
        driver.result = 7;
        // A far pointer fills two argument words, offset first and then segment, which makes four
        // words in this call.
        EXPECT_EQ(music::A_sound_call(16, pc::far_ptr<void>(0x1234, 0x0002), 96, 48), 7);
        EXPECT_EQ(music::A_sound_call(5), 7);
        ASSERT_EQ(driver.calls.size(), 3u);
        EXPECT_EQ(driver.calls[0].function, 14);
        const std::uint16_t note[5] = {4, 2, 0xFFFC, 2, 4};
        EXPECT_EQ(std::memcmp(driver.calls[0].words, note, sizeof note), 0);
        EXPECT_EQ(driver.calls[1].function, 16);
        const std::uint16_t timbre[4] = {0x0002, 0x1234, 96, 48};
        EXPECT_EQ(std::memcmp(driver.calls[1].words, timbre, sizeof timbre), 0);
        EXPECT_EQ(driver.calls[2].function, 5);
      },
      [&](pc::Machine& m) { driver.install(m); });
}

// The MCB of a block lies one paragraph below it; its owner word is 0 once the block is free.
int owner_of(std::uint16_t segment) {
  return pc::peek(static_cast<std::uint16_t>(segment - 1), 1);
}

TEST(Driver, UnsoundStopsReleasesAndUnhooks) {
  Drive drive;
  RecordingDriver driver;
  drive.run(
      [&] {
        // The block has to be owned beforehand, or the zero owner after the removal would prove
        // nothing.
        ASSERT_NE(owner_of(driver.program), 0);
        ASSERT_EQ(music::A_use(), 0x0100);
        EXPECT_EQ(music::A_unsound(), 1);
        EXPECT_EQ(music::A_sound_driver, 0) << "the player calls it no more";
        // Removal makes exactly one call, function 1, the stop; it has to go out while the driver
        // is still in memory.
        ASSERT_EQ(driver.calls.size(), 1u);
        EXPECT_EQ(driver.calls[0].function, 1);
        EXPECT_EQ(owner_of(driver.program), 0);
        EXPECT_EQ(owner_of(driver.environment), 0);
        EXPECT_EQ(pc::getvect(0x65), pc::far_ptr<void>());
        EXPECT_EQ(music::A_exist_sound(), 0);
        EXPECT_EQ(music::A_use(), 0);
      },
      [&](pc::Machine& m) { driver.install(m); });
}

// With its program block gone the driver is gone: the vector is cleared even when the
// environment block cannot be released, and the result is 0.
TEST(Driver, UnsoundWhenTheEnvironmentCannotBeReleased) {
  Drive drive;
  RecordingDriver driver;
  drive.run(
      [&] {
        ASSERT_EQ(music::A_use(), 0x0100);
        EXPECT_EQ(music::A_unsound(), 0);
        EXPECT_EQ(owner_of(driver.program), 0);
        // The environment word names segment 9000h instead of the block allocated for it, so that
        // block keeps its owner.
        EXPECT_NE(owner_of(driver.environment), 0);
        EXPECT_EQ(pc::getvect(0x65), pc::far_ptr<void>());
        EXPECT_EQ(music::A_sound_driver, 0);
      },
      [&](pc::Machine& m) { driver.install(m, 0x0100, music::kDriverSignature, 0x9000); });
}

TEST(Driver, UnsoundWhenTheProgramBlockCannotBeReleased) {
  Drive drive;
  RecordingDriver driver;
  drive.run(
      [&] {
        // The entry moved into a segment that is no block of its own.
        const pc::far_ptr<void> entry(static_cast<std::uint16_t>(driver.program + 1),
                                      RecordingDriver::kEntry - 16);
        // One paragraph up and 16 bytes down is the same address: 10h + 0220h = 0230h. Version and
        // signature are therefore still found, but the segment has no memory block header in front
        // of it, so the release fails.
        pc::setvect(0x65, entry);
        ASSERT_EQ(music::A_use(), 0x0100);
        EXPECT_EQ(music::A_unsound(), 0);
        EXPECT_EQ(driver.calls.size(), 1u);  // the stop went out
        EXPECT_NE(owner_of(driver.program), 0);
        // The code is still resident, so the vector and the recorded version both stay, unlike the
        // case where only the environment block remains.
        EXPECT_EQ(pc::getvect(0x65), entry);
        EXPECT_EQ(music::A_sound_driver, 0x0100) << "the driver is still there";
      },
      [&](pc::Machine& m) {
        driver.install(m);
        // The moved entry is another segment and offset pair, so it gets a routine of its own,
        // which notes the function and leaves the words at zero.
        m.set_routine(
            {static_cast<std::uint16_t>(driver.program + 1), RecordingDriver::kEntry - 16},
            [&](pc::Regs& r) {
              driver.calls.push_back({r.si, {}});
              r.ax = 1;
            });
      });
}

// ---------------------------------------------------------------------------------------------
// Switches and hooks.

int g_end_calls = 0;
// These counters are globals because the hooks are plain function pointers, and a lambda that
// captures cannot become one.
int g_alloc_calls = 0;

TEST(Switches, StartWithRepetitionOffAndFastModeOn) {
  Drive drive;
  drive.run([] {
    EXPECT_EQ(music::A_turn, 0);
    EXPECT_EQ(music::A_fast, 1);
    // Both switches are first moved away from their defaults and then back, so each of the four
    // procedures has to change something.
    music::A_turn_on();
    music::A_fast_off();
    EXPECT_EQ(music::A_turn, 1);
    EXPECT_EQ(music::A_fast, 0);
    music::A_turn_off();
    music::A_fast_on();
    EXPECT_EQ(music::A_turn, 0);
    EXPECT_EQ(music::A_fast, 1);
  });
}

TEST(Hooks, DoNothingUntilReplacedThenCallTheHostsProcedures) {
  Drive drive;
  drive.run([] {
    EXPECT_EQ(music::A_end_process_func, &music::A_no_work);
    EXPECT_EQ(music::A_alloc_error_func, &music::A_no_work);
    g_end_calls = g_alloc_calls = 0;
    // Both hooks can be called before the host sets them, since they start out at a procedure that
    // does nothing.
    music::A_end_process();
    music::A_alloc_error();
    music::A_set_end_process([] { ++g_end_calls; });
    music::A_set_alloc_error([] { ++g_alloc_calls; });
    music::A_end_process();
    music::A_alloc_error();
    // The second call makes the totals differ, 1 against 2, so hooks stored in each other's place
    // would be noticed.
    music::A_alloc_error();
    EXPECT_EQ(g_end_calls, 1);
    EXPECT_EQ(g_alloc_calls, 2);
    // A reset drops the host's procedure, so a host that wants its hook afterwards has to set it
    // again.
    music::reset_a_play();
    EXPECT_EQ(music::A_alloc_error_func, &music::A_no_work);
  });
}

}  // namespace
