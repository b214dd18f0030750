// The keyboard: IRQ 1 through vector 09h, end-of-interrupt, the BIOS routine and its buffer,
// and the console key reads over it.
#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/pc_support.h"

namespace {

using pc::Machine;
using pc::RunResult;
using pc_test::quiet_config;
using pc_test::run_ok;

// Plain functions stand as interrupt routines here, so what they see goes through globals. The
// tests that install the recorder empty this list first, since it outlives each machine.
std::vector<int> g_bytes;
// Decides whether the recorder acknowledges its interrupt. Tests using the recorder set it,
// because one of them leaves it false.
bool g_send_eoi = true;

// Takes the byte from port 60h before acknowledging at port 20h. Without the acknowledgement the
// next key byte stays pending.
void recording_routine() {
  g_bytes.push_back(pc::inportb(0x60));
  if (g_send_eoi) pc::outportb(0x20, 0x20);
}

TEST(PcKeyboard, EachByteRaisesIrq1InOrder) {
  Machine m(quiet_config());
  g_bytes.clear();
  g_send_eoi = true;
  run_ok(m, [&] {
    pc::setvect(0x09, pc::routine_address(recording_routine));
    m.key_byte(0x1E);
    m.key_byte(0x9E);
    m.key_byte(0xE0);
    // The peeks' values don't matter; the calls give the machine occasions to deliver pending
    // bytes.
    for (int i = 0; i < 10; ++i) pc::peekb(0, 0);
  });
  EXPECT_EQ(g_bytes, (std::vector<int>{0x1E, 0x9E, 0xE0}));
}

TEST(PcKeyboard, NoFurtherIrqUntilEndOfInterrupt) {
  Machine m(quiet_config());
  g_bytes.clear();
  g_send_eoi = false;
  run_ok(m, [&] {
    pc::setvect(0x09, pc::routine_address(recording_routine));
    m.key_byte(0x1E);
    m.key_byte(0x30);
    for (int i = 0; i < 10; ++i) pc::peekb(0, 0);
    EXPECT_EQ(g_bytes, (std::vector<int>{0x1E}));
    // The main program acknowledges in the routine's place, which releases the held 0x30.
    pc::outportb(0x20, 0x20);
    for (int i = 0; i < 10; ++i) pc::peekb(0, 0);
    EXPECT_EQ(g_bytes, (std::vector<int>{0x1E, 0x30}));
  });
}

TEST(PcKeyboard, DisableHoldsDeliveryUntilEnable) {
  Machine m(quiet_config());
  g_bytes.clear();
  g_send_eoi = true;
  run_ok(m, [&] {
    pc::setvect(0x09, pc::routine_address(recording_routine));
    pc::disable();
    m.key_byte(0x1E);
    for (int i = 0; i < 10; ++i) pc::peekb(0, 0);
    EXPECT_TRUE(g_bytes.empty());
    pc::enable();
    // No call stands between enable and this check, so the held byte must be delivered by the time
    // enable returns.
    EXPECT_EQ(g_bytes, (std::vector<int>{0x1E}));
  });
}

int g_nested = 0;
int g_depth = 0;
// Records the deepest nesting reached. The depth returns to zero by itself, so only the maximum
// needs resetting in the test.
void slow_routine() {
  ++g_depth;
  g_nested = std::max(g_nested, g_depth);
  pc::inportb(0x60);
  pc::outportb(0x20, 0x20);  // end of interrupt early: the next byte waits for the return
  for (int i = 0; i < 5; ++i) pc::peekb(0, 0);
  --g_depth;
}

TEST(PcKeyboard, RoutinesDoNotNest) {
  Machine m(quiet_config());
  g_nested = 0;
  run_ok(m, [&] {
    pc::setvect(0x09, pc::routine_address(slow_routine));
    for (int i = 0; i < 4; ++i) m.key_byte(0x1E);
    for (int i = 0; i < 50; ++i) pc::peekb(0, 0);
  });
  // Exactly 1 proves two things: the routine ran, and none of the four bytes interrupted it.
  EXPECT_EQ(g_nested, 1);
}

TEST(PcKeyboard, EmptyVector09IsAFault) {
  Machine m(quiet_config());
  const RunResult r = m.run([&] {
    pc::setvect(0x09, nullptr);
    m.key_byte(0x1E);
    pc::peekb(0, 0);
  });
  EXPECT_EQ(r.how, RunResult::How::fault);
  EXPECT_EQ(r.message, "machine fault: interrupt 09h designates no routine (0000:0000)");
}

void type(Machine& m, std::initializer_list<std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) m.key_byte(b);
}

TEST(PcKeyboard, BiosTurnsMakeCodesIntoKeys) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint16_t key;
  };
  // A key is the scan code in the high byte and the character in the low one: 0x1E61 is scan 1Eh
  // with 'a' (61h). Release codes are the make code plus 80h, and keys without a character have a
  // zero low byte.
  const Case cases[] = {
      {{0x1E, 0x9E}, 0x1E61},              // a
      {{0x2A, 0x1E, 0x9E, 0xAA}, 0x1E41},  // Shift+a
      {{0x0B, 0x8B}, 0x0B30},              // 0
      {{0x1C, 0x9C}, 0x1C0D},              // Enter
      {{0x01, 0x81}, 0x011B},              // Escape
      {{0x39, 0xB9}, 0x3920},              // Space
      {{0x48, 0xC8}, 0x4800},              // keypad up
      {{0xE0, 0x48, 0xE0, 0xC8}, 0x4800},  // grey up
      {{0xE0, 0x4D, 0xE0, 0xCD}, 0x4D00},  // grey right
      {{0xE0, 0x1C, 0xE0, 0x9C}, 0x1C0D},  // keypad Enter
      {{0x3B, 0xBB}, 0x3B00},              // F1
  };
  for (const Case& c : cases) {
    Machine m(quiet_config());
    run_ok(m, [&] {
      for (const std::uint8_t b : c.bytes) m.key_byte(b);
      pc::REGS r{};
      r.h.ah = 0x00;
      pc::int86(0x16, &r, &r);
      EXPECT_EQ(r.x.ax, c.key) << std::hex << c.key;
      r.h.ah = 0x01;
      pc::int86(0x16, &r, &r);
      // Service 01h sets the zero flag (40h) when no key waits, so releases and prefixes must have
      // left nothing behind.
      EXPECT_NE(r.x.flags & 0x40, 0) << "buffer empty afterwards";
    });
  }
}

TEST(PcKeyboard, BufferHoldsFifteenKeys) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    // Twenty presses make forty bytes, which the hundred peeks below give time to arrive. The BIOS
    // ring has sixteen slots with one kept free to tell full from empty, so five keys are dropped.
    for (int i = 0; i < 20; ++i) type(m, {0x1E, 0x9E});
    for (int i = 0; i < 100; ++i) pc::peekb(0, 0);
    int keys = 0;
    while (pc::kbhit()) {
      pc::getch();
      ++keys;
    }
    EXPECT_EQ(keys, 15);
  });
}

TEST(PcKeyboard, GetchWaitsAndGivesExtendedKeysInTwoReads) {
  Machine m(quiet_config());
  // Grey down followed by Escape, due at 250 ms of modelled time. The first getch has to carry
  // time forward to that event itself.
  m.schedule(250'000'000, [&] { type(m, {0xE0, 0x50, 0xE0, 0xD0, 0x01, 0x81}); });
  run_ok(m, [&] {
    EXPECT_EQ(pc::kbhit(), 0);
    EXPECT_EQ(pc::getch(), 0);
    EXPECT_GE(m.now_ns(), 250'000'000u);
    EXPECT_LT(m.now_ns(), 252'000'000u);
    EXPECT_NE(pc::kbhit(), 0);
    // The second half of the extended key comes before the Escape already queued behind it.
    EXPECT_EQ(pc::getch(), 0x50);
    EXPECT_EQ(pc::getch(), 0x1B);
  });
}

TEST(PcKeyboard, KeySourceIsPolledWhileWaiting) {
  Machine m(quiet_config());
  int polls = 0;
  // Keys appear only on the third poll, so a wait that asked the source once would not end.
  m.set_key_source([&] {
    if (++polls == 3) type(m, {0x30, 0xB0});
  });
  run_ok(m, [&] { EXPECT_EQ(pc::getch(), 'b'); });
  EXPECT_GE(polls, 3);
}

TEST(PcKeyboard, StopEndsAKeyWait) {
  Machine m(quiet_config());
  // No key ever comes; the stop at 10 ms is what gets the program out of getch.
  m.schedule(10'000'000, [&] { m.request_stop(7, "closed"); });
  const RunResult r = m.run([] { pc::getch(); });
  EXPECT_EQ(r.how, RunResult::How::stopped);
  EXPECT_EQ(r.status, 7);
}

TEST(PcKeyboard, KeyBytesFromAnotherThread) {
  Machine m(quiet_config());
  // Typing may begin before the run does, so bytes must be kept until the program reads them.
  std::thread typist([&] {
    for (int i = 0; i < 50; ++i) type(m, {0x1E, 0x9E});
  });
  int got = 0;
  run_ok(m, [&] {
    // Ends only on the fiftieth 'a'; a key lost between the threads would keep it waiting.
    while (got < 50) {
      if (pc::getch() == 'a') ++got;
    }
  });
  typist.join();
  EXPECT_EQ(got, 50);
}

}  // namespace
