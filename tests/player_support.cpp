/*
 * Plays the part of a resident sound driver in an emulated DOS machine and runs test bodies
 * against it. run_with_song fills a drive and hands it to run_with_driver, which installs the
 * recorder, prepares the library and then calls the body. Driver calls arrive in serve, which
 * turns registers and memory into a Call, answers in AX and appends to the log that the filters
 * read. The end-hook counter lives outside the recorder and keeps its value until count_end_hook
 * zeroes it.
 */
#include "tests/player_support.h"

#include <sstream>

#include "driver/functions.h"

namespace player_test {

namespace {

constexpr std::uint16_t kEnvironmentParagraphs = 2;
constexpr std::uint16_t kProgramParagraphs = 0x80;  // 2 KiB: PSP, data word, id and entry
// 70h paragraphs are 700h bytes, and the 32-bit count ends at 06C5h; a smaller block must still
// hold it.
constexpr std::uint16_t kDataParagraphs = 0x70;     // the count at 06C2h lies inside
constexpr std::uint16_t kEnvSegWord = 0x002C;
constexpr std::uint16_t kDataSegWord = 0x0211;
constexpr std::uint16_t kEntryOffset = 0x0300;
constexpr std::uint16_t kCountOffset = 0x06C2;
constexpr std::uint16_t kVersion = 0x0100;
// Already a linear address (40h * 16 + 6Ch), so it goes to the machine without linear_address.
constexpr std::uint32_t kBiosTick = 0x0046C;
constexpr int kTimbreWords = 28;

}  // namespace

std::ostream& operator<<(std::ostream& out, const Call& call) {
  out << "fn " << call.fn << " (";
  for (std::size_t i = 0; i < call.words.size(); ++i) out << (i ? ", " : "") << call.words[i];
  return out << ")";
}

int word_count(int fn) {
  switch (fn) {
    case 2:
      return 2;
    case 3:
    case 6:
    case 10:
    case 12:
    case 18:
    case 20:
    case 23:
      return 1;
    case 8:
    case 16:
      return 4;
    case 9:
      return 3;
    case 14:
    case 17:
      return 5;
    // Function 4 lands here too, so its calls are logged without words.
    default:
      return 0;
  }
}

// Builds the image before pointing the vector at it. The checks are EXPECT because ASSERT cannot
// return from a constructor, so a failed allocation is reported and the set-up goes on. The
// routine captures this, so the recorder must outlive any run that can call it.
RecordingDriver::RecordingDriver(pc::Machine& machine) : machine_(machine) {
  const std::uint16_t env = machine.dos_allocate(kEnvironmentParagraphs, 0);
  program_seg_ = machine.dos_allocate(kProgramParagraphs, 0);
  data_seg_ = machine.dos_allocate(kDataParagraphs, 0);
  EXPECT_NE(env, 0);
  EXPECT_NE(program_seg_, 0);
  EXPECT_NE(data_seg_, 0);
  const auto at = [this](std::uint16_t off) { return pc::linear_address(program_seg_, off); };
  machine.write16(at(kEnvSegWord), env);
  machine.write16(at(kDataSegWord), data_seg_);
  // The version word sits at 02E8h and the signature follows directly from 02EAh.
  machine.write16(at(kEntryOffset - 24), kVersion);
  for (std::size_t i = 0; i < music::kDriverSignature.size(); ++i) {
    machine.write8(at(static_cast<std::uint16_t>(kEntryOffset - 22 + i)),
                   music::kDriverSignature[i]);
  }
  set_count(0);
  const pc::far_ptr<void> entry(program_seg_, kEntryOffset);
  machine.set_routine(entry, [this](pc::Regs& regs) { serve(regs); });
  machine.set_vector(driver::kInterrupt, entry);
}

void RecordingDriver::serve(pc::Regs& regs) {
  Call call;
  call.fn = regs.si;
  call.bios_tick = bios_tick();
  for (int i = 0; i < word_count(call.fn); ++i) {
    // The cast keeps the offset inside the segment: from BX = FFFEh the second word is read at
    // 0000h.
    const auto off = static_cast<std::uint16_t>(regs.bx + 2 * i);
    call.words.push_back(
        static_cast<std::int16_t>(machine_.read16(pc::linear_address(regs.es, off))));
  }
  // The far pointer comes as offset, then segment. The casts undo the sign: a logged -32768 is
  // 8000h again. Copying the words now keeps the log true if the caller reuses the buffer.
  if (call.fn == 16) {
    const auto seg = static_cast<std::uint16_t>(call.words[1]);
    const auto off = static_cast<std::uint16_t>(call.words[0]);
    for (int i = 0; i < kTimbreWords; ++i) {
      const auto at = pc::linear_address(seg, static_cast<std::uint16_t>(off + 2 * i));
      call.timbre.push_back(static_cast<std::int16_t>(machine_.read16(at)));
    }
  }
  // The rule sees the words and timbre, but the call is not yet in the log.
  call.refused = refuse && refuse(call);
  int result = 1;
  if (call.fn == 4) result = status;
  // Comes after the status answer, so a refused function 4 gives 0 whatever status holds.
  if (call.refused) result = 0;
  regs.ax = static_cast<std::uint16_t>(result);
  calls.push_back(call);
  // AX is already set, so a status changed here shows from the next function 4 call on.
  if (after_call) after_call(calls.back());
}

void RecordingDriver::set_count(std::uint32_t count) {
  machine_.write32(pc::linear_address(data_seg_, kCountOffset), count);
}

std::uint32_t RecordingDriver::bios_tick() const {
  return machine_.read32(kBiosTick);
}
void RecordingDriver::set_bios_tick(std::uint32_t ticks) {
  machine_.write32(kBiosTick, ticks);
}

std::vector<Call> RecordingDriver::since(std::size_t from) const {
  // Clamping makes a start past the end give an empty list.
  return {calls.begin() + static_cast<long>(std::min(from, calls.size())), calls.end()};
}

std::vector<Call> RecordingDriver::of(int fn, std::size_t from) const {
  std::vector<Call> out;
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].fn == fn) out.push_back(calls[i]);
  }
  return out;
}

std::vector<Call> without_status(const std::vector<Call>& calls) {
  std::vector<Call> out;
  for (const Call& c : calls) {
    if (c.fn != 4) out.push_back(c);
  }
  return out;
}

std::size_t count_of(const std::vector<Call>& calls, int fn) {
  std::size_t n = 0;
  for (const Call& c : calls) n += c.fn == fn ? 1 : 0;
  return n;
}

void run_with_driver(const Drive& drive, const DriverBody& body) {
  pc::MachineConfig config;
  config.drive_c = drive.dir();
  config.console_to_stdout = false;
  pc::Machine machine(config);
  // Declared after the machine it refers to, so it is destroyed first.
  RecordingDriver recorder(machine);
  const pc::RunResult result = machine.run([&] {
    music::reset_music();
    music::A_use();
    // A failure leaves only this lambda: the body is skipped, and the check of the run's result
    // still follows.
    ASSERT_NE(music::A_sound_driver, 0);
    body(machine, recorder);
  });
  EXPECT_EQ(result.how, pc::RunResult::How::returned) << result.message;
}

std::string small_bank(std::initializer_list<const char*> extra) {
  std::ostringstream out;
  int k = 1;
  // k goes up with each line: piano gets 1 and 21, bass 2 and 22, and the first extra name 4 and
  // 24.
  const auto line = [&out, &k](const char* name) {
    // Op0's freq_mult and op1's output tell the instruments apart.
    out << name << " 1  0 0 | 0 " << k << " 3 15 2 1 4 5 10 0 0 1 1 | 0 1 0 13 3 1 5 6 " << 20 + k
        << " 0 0 0 0 | 0 0\n";
    ++k;
  };
  for (const char* name : {"piano", "bass", "snare"}) line(name);
  for (const char* name : extra) line(name);
  return out.str();
}

void run_with_song(std::string_view song, const DriverBody& body) {
  Drive drive;
  drive.song("S.ROL", song);
  drive.bank("B.BNK", small_bank());
  run_with_driver(drive, body);
}

void name_song() {
  // These names must match the files run_with_song puts on the drive.
  music::A_rol_name("S.ROL");
  music::A_bank_name("B.BNK");
}

int pump_to_end(int limit) {
  for (int i = 1; i <= limit; ++i) {
    const int r = music::A_play_music();
    // The call that reports the end is counted, so an immediate 13 gives 1.
    if (r == 13) return i;
    EXPECT_EQ(r, 0) << "pump call " << i;
    if (r != 0) return -1;
  }
  // Reaching the limit records no failure itself; the caller must check for -1.
  return -1;
}

namespace {
int end_hook_calls = 0;
}  // namespace

const int& count_end_hook() {
  end_hook_calls = 0;
  music::A_set_end_process([] { ++end_hook_calls; });
  // The reference stays live, so later hook calls show through it, and calling this again zeroes
  // what earlier holders see.
  return end_hook_calls;
}

}  // namespace player_test
