// The machine: memory and far pointers, vectors and routines, runs and their ends, time.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/pc_support.h"

namespace {

using pc::Machine;
using pc::RunResult;
using pc_test::quiet_config;
using pc_test::run_ok;

// The address is segment * 16 + offset, kept to 20 bits: 0xFFFF0 + 0x10 = 0x100000 becomes 0, and
// 0xFFFF0 + 0xFFFF = 0x10FFEF becomes 0x0FFEF.
TEST(PcMemory, LinearAddressWrapsAtOneMebibyte) {
  EXPECT_EQ(pc::linear_address(0x1234, 0x5678), 0x179B8u);
  EXPECT_EQ(pc::linear_address(0xFFFF, 0x0010), 0x00000u);
  EXPECT_EQ(pc::linear_address(0xFFFF, 0xFFFF), 0x0FFEFu);
}

// Steps count elements of two bytes and change only the offset: 0xFFFE + 2 wraps to 0, and going
// back 0x8000 words is a full 0x10000 bytes, which lands on the same offset.
TEST(PcMemory, FarPointerArithmeticStaysInItsSegment) {
  const pc::far_ptr<std::uint16_t> p(0x2000, 0xFFFE);
  EXPECT_EQ((p + 1).off(), 0x0000);
  EXPECT_EQ((p + 1).seg(), 0x2000);
  EXPECT_EQ((p - 0x8000).off(), 0xFFFE);
}

TEST(PcMemory, WordAccessWrapsWithinTheSegment) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    // The low byte goes to offset 0xFFFF and the high byte to offset 0 of the same segment, not to
    // the next linear address.
    pc::poke(0x3000, 0xFFFF, 0x1234);
    EXPECT_EQ(m.read8(pc::linear_address(0x3000, 0xFFFF)), 0x34);
    EXPECT_EQ(m.read8(pc::linear_address(0x3000, 0x0000)), 0x12);
    EXPECT_EQ(pc::peek(0x3000, 0xFFFF), 0x1234);
    pc::poke(0x3000, 0x10, -2);
    EXPECT_EQ(pc::peek(0x3000, 0x10), -2);  // signed word
    EXPECT_EQ(pc::peekb(0x3000, 0x10), 0xFE);
  });
}

TEST(PcMemory, DereferenceSeesTheSameBytes) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    pc::far_ptr<std::uint8_t> p(0x5000, 0x0020);
    *p = 0xAB;
    p[1] = 0xCD;
    // 0xCDAB is negative as a signed word, which is what peek returns, hence the cast; read16
    // gives the same bytes unsigned.
    EXPECT_EQ(pc::peek(0x5000, 0x0020), static_cast<std::int16_t>(0xCDAB));
    EXPECT_EQ(m.read16(0x50020), 0xCDAB);
  });
}

// Programs can rely on an overlapping copy repeating its first byte, so these functions must not
// behave like memmove, which would leave 1, 1, 2, 3, 4 at the start.
TEST(PcMemory, BlockCopyIsAscendingWhenRangesOverlap) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    const pc::far_ptr<void> a(0x6000, 0);
    const std::uint8_t seed[4] = {1, 2, 3, 4};
    pc::_fmemcpy(a, seed, 4);
    pc::_fmemcpy(a + 1, a, 6);  // smears the first byte forward, as the string instruction does
    std::uint8_t out[7] = {};
    pc::_fmemcpy(out, a, 7);
    for (const std::uint8_t b : out) EXPECT_EQ(b, 1);
    // Fills offsets 0xFFFE, 0xFFFF, 0 and 1, so offset 2 keeps the 1 from the copy above.
    pc::_fmemset(pc::far_ptr<void>(0x6000, 0xFFFE), 0x77, 4);  // wraps to offset 0
    EXPECT_EQ(pc::peekb(0x6000, 0x0001), 0x77);
    EXPECT_EQ(pc::peekb(0x6000, 0x0002), 1);
    EXPECT_EQ(pc::_fmemcmp(a, pc::far_ptr<void>(0x6000, 0xFFFE), 2), 0);
    // 1 against 0x77: the result is negative when the first range holds the smaller byte.
    EXPECT_LT(pc::_fmemcmp(pc::far_ptr<void>(0x6000, 2), pc::far_ptr<void>(0x6000, 0), 1), 0);
  });
}

TEST(PcVectors, SetVectorIsSeenByGetvectAndTheTableItself) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    EXPECT_EQ(pc::getvect(0x65), pc::far_ptr<void>());
    pc::setvect(0x65, pc::MK_FP(0x1234, 0x0018));
    // Each vector takes four bytes, offset word first: 0x65 * 4 = 0x194, with the segment at
    // 0x196.
    EXPECT_EQ(pc::peek(0x0000, 0x0194), 0x0018);
    EXPECT_EQ(pc::peek(0x0000, 0x0196), 0x1234);
    EXPECT_EQ(pc::getvect(0x65), pc::MK_FP(0x1234, 0x0018));
    pc::poke(0x0000, 0x0194, 0x0020);  // a direct write is the same table
    EXPECT_EQ(m.vector(0x65), pc::MK_FP(0x1234, 0x0020));
  });
}

TEST(PcVectors, BiosAndDosRoutinesLiveAtF000) {
  Machine m(quiet_config());
  // Checked without a run: the vectors are in place once the machine is constructed.
  for (const int v : {0x09, 0x10, 0x16, 0x21}) EXPECT_EQ(m.vector(v).seg(), 0xF000) << v;
}

TEST(PcVectors, EmptyVectorStopsTheRunWithAFault) {
  Machine m(quiet_config());
  bool after = false;
  const RunResult r = m.run([&] {
    pc::REGS regs{};
    pc::int86(0x65, &regs, &regs);
    // Must not be reached: the fault ends the program from within int86 instead of returning to
    // it.
    after = true;
  });
  EXPECT_EQ(r.how, RunResult::How::fault);
  EXPECT_EQ(r.message, "machine fault: interrupt 65h designates no routine (0000:0000)");
  EXPECT_FALSE(after);
}

TEST(PcVectors, NativeRoutineGetsAndReturnsRegisters) {
  Machine m(quiet_config());
  // The routine works on the registers in place. int86 then returns AX, here 7 + 5 = 12, and the
  // carry comes out in cflag.
  m.set_routine(pc::MK_FP(0x9000, 0x0010), [](pc::Regs& r) {
    r.ax = static_cast<std::uint16_t>(r.si + r.bx);
    r.carry = true;
  });
  m.set_vector(0x65, pc::MK_FP(0x9000, 0x0010));
  run_ok(m, [&] {
    pc::REGS in{}, out{};
    in.x.si = 7;
    in.x.bx = 5;
    EXPECT_EQ(pc::int86(0x65, &in, &out), 12);
    EXPECT_EQ(out.x.cflag, 1);
  });
  pc::Regs r;
  r.si = 1;
  // Raised outside any run. BX was left at its initial zero, so AX becomes 1 + 0.
  m.interrupt(0x65, r);  // a host raises it the same way
  EXPECT_EQ(r.ax, 1);
}

void empty_routine() {}
void other_routine() {}

// The same function must give the same address every time, or a program could not recognise its
// own routine in a vector. Code starts 0x10 paragraphs, or 256 bytes, past the program segment.
TEST(PcVectors, RoutineAddressIsStablePerFunctionInTheCodeSegment) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    const auto a = pc::routine_address(empty_routine);
    const auto b = pc::routine_address(other_routine);
    EXPECT_EQ(pc::routine_address(empty_routine), a);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.seg(), m.program_segment() + 0x10);
    EXPECT_EQ(a.seg(), b.seg());
  });
}

// One machine serves several runs in a row, and the way one ends must not leak into the next.
TEST(PcRun, EndsByReturnExitStopAndTimeLimit) {
  Machine m(quiet_config());
  EXPECT_EQ(m.run([] {}).how, RunResult::How::returned);

  const RunResult e = m.run([] { pc::exit(3); });
  EXPECT_EQ(e.how, RunResult::How::exited);
  EXPECT_EQ(e.status, 3);

  // Asked for before the run begins: the request waits and ends the next run at one of its calls.
  m.request_stop(5, "stopped by the host");
  const RunResult s = m.run([] {
    for (;;) pc::kbhit();
  });
  EXPECT_EQ(s.how, RunResult::How::stopped);
  EXPECT_EQ(s.status, 5);
  EXPECT_EQ(s.message, "stopped by the host");
  EXPECT_EQ(m.run([] { pc::kbhit(); }).how, RunResult::How::returned);  // the request was taken
}

TEST(PcRun, TimeLimitEndsABusyLoop) {
  Machine m(quiet_config());
  m.set_time_limit(2'000'000, 3, "time limit");
  const RunResult r = m.run([] {
    // The loop has no exit of its own. At one microsecond a peek, the 2 ms limit falls after about
    // 2000 calls, and the bounds below allow 10 microseconds past it.
    for (;;) pc::peekb(0x40, 0x6C);
  });
  EXPECT_EQ(r.how, RunResult::How::stopped);
  EXPECT_EQ(r.status, 3);
  EXPECT_GE(m.now_ns(), 2'000'000u);
  EXPECT_LT(m.now_ns(), 2'010'000u);
}

// A C++ exception stops at run, which turns it into a result carrying the exception's text.
TEST(PcRun, ExceptionOfTheProgramIsAFault) {
  Machine m(quiet_config());
  const RunResult r = m.run([] { throw std::runtime_error("boom"); });
  EXPECT_EQ(r.how, RunResult::How::fault);
  EXPECT_NE(r.message.find("boom"), std::string::npos);
}

TEST(PcRun, InterruptLockIsGivenBackWhenTheRunEndsInsideDisable) {
  Machine m(quiet_config());
  const RunResult r = m.run([] {
    pc::disable();
    pc::exit(1);
  });
  EXPECT_EQ(r.how, RunResult::How::exited);
  // Tried from a second thread, because the thread that ran the program might be able to take a
  // lock it still held and so hide the mistake.
  std::thread other([&] {
    m.lock();  // would block for ever if the run had kept the lock
    m.unlock();
  });
  other.join();
}

// A memory read, a memory write and a port read are all charged alike, whatever they touch.
TEST(PcTime, EveryCallCostsOneMicrosecond) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    const std::uint64_t t0 = m.now_ns();
    pc::peekb(0, 0);
    pc::pokeb(0x5000, 0, 1);
    pc::inportb(0x60);
    EXPECT_EQ(m.now_ns() - t0, 3 * Machine::kCallCostNs);
  });
}

TEST(PcTime, EventsRunInTimeThenSchedulingOrderAndListenersSeeTime) {
  Machine m(quiet_config());
  std::vector<int> order;
  std::vector<std::uint64_t> seen;
  // Scheduled out of order on purpose: the earlier time goes first, and the two events at 5000
  // keep the order in which they were added.
  m.schedule(5000, [&] { order.push_back(2); });
  m.schedule(3000, [&] { order.push_back(1); });
  m.schedule(5000, [&] { order.push_back(3); });
  m.add_time_listener([&](std::uint64_t t) { seen.push_back(t); });
  m.advance(10'000);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  ASSERT_FALSE(seen.empty());
  // Listeners must be told the final time as well as any steps on the way, and never a time that
  // goes back.
  EXPECT_EQ(seen.back(), 10'000u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// Redrawing makes 144 * (1 + 16) = 2448 calls, about 2.4 ms; the rest of the 60 to 70 ms is the
// price of the 36864 bytes written to the frame buffer.
TEST(PcTime, FrameBufferWritesCostBandwidthAndSpeedMaxMakesThemFree) {
  const auto redraw_ns = [](double speed) {
    pc::MachineConfig cfg = quiet_config();
    cfg.speed = speed;
    Machine m(cfg);
    std::uint64_t took = 0;
    run_ok(m, [&] {
      // The game's map window: 144 tiles, each copied out of the far tile store into the
      // program's own buffer and then row by row into the frame buffer.
      const pc::far_ptr<void> store = pc::farmalloc(200 * 256);
      std::uint8_t image[256];
      // Timing starts after the allocation, so only the copies are counted.
      const std::uint64_t t0 = m.now_ns();
      for (int tile = 0; tile < 144; ++tile) {
        pc::_fmemcpy(image, store + (tile % 200) * 256, 256);
        // Eighteen tiles to a row makes eight rows, set 8 lines down; each screen line is 320
        // bytes.
        const int x = (tile % 18) * 16, y = (tile / 18) * 16 + 8;
        for (int row = 0; row < 16; ++row) {
          pc::_fmemcpy(pc::far_ptr<void>(0xA000, static_cast<std::uint16_t>((y + row) * 320 + x)),
                       image + row * 16, 16);
        }
      }
      took = m.now_ns() - t0;
    });
    return took;
  };
  const std::uint64_t normal = redraw_ns(1.0);
  EXPECT_GT(normal, 60'000'000u);
  EXPECT_LT(normal, 70'000'000u);
  // Speed divides only the write cost W, not the call cost C. With normal = W + C, double speed
  // takes W / 2 + C, which is (normal + C) / 2.
  EXPECT_NEAR(static_cast<double>(redraw_ns(2.0)), (normal + 144 * 17 * 1000.0) / 2.0, 10'000.0);
  EXPECT_EQ(redraw_ns(0.0), 144u * 17u * Machine::kCallCostNs);  // only the calls
}

TEST(PcTime, WritesOutsideTheFrameBufferCostOnlyTheCall) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    const std::uint64_t t0 = m.now_ns();
    pc::_fmemset(pc::far_ptr<void>(0x9000, 0), 0, 60000);
    // 64000 + 1536 = 65536, so the fill ends exactly with the segment and does not wrap round into
    // visible pixels.
    pc::_fmemset(pc::far_ptr<void>(0xA000, 64000), 0, 1536);  // past the 64000 bytes
    EXPECT_EQ(m.now_ns() - t0, 2 * Machine::kCallCostNs);
  });
}

TEST(PcTime, WaitServiceLetsTimePass) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    const std::uint64_t t0 = m.now_ns();
    pc::REGS r{};
    r.h.ah = 0x86;
    r.x.cx = 0x0001;  // 65536 + 0x86A0 = 100000 us
    r.x.dx = 0x86A0;
    pc::int86(0x15, &r, &r);
    EXPECT_EQ(r.x.cflag, 0);
    // The wait is exact: the 100 ms asked for plus the cost of the one call.
    EXPECT_EQ(m.now_ns() - t0, 100'000'000u + Machine::kCallCostNs);
  });
}

// A day has 0x1800B0 ticks, so starting at 0x1800AE the second tick brings the count to 0 and sets
// the midnight flag at 0x470.
TEST(PcTick, CountsAtTheTimerRateAndWrapsAtMidnight) {
  pc::MachineConfig cfg = quiet_config();
  cfg.start_tick = 0x1800AE;
  Machine m(cfg);
  EXPECT_EQ(m.read32(0x46C), 0x1800AEu);
  // Rounded down, the advance would stop just short of the tick and the count would not move.
  m.advance(54'925'494);  // one tick: 65536 / 1193182 s, rounded up
  EXPECT_EQ(m.read32(0x46C), 0x1800AFu);
  EXPECT_EQ(m.read8(0x470), 0);
  m.advance(54'925'494);
  EXPECT_EQ(m.read32(0x46C), 0u);
  EXPECT_EQ(m.read8(0x470), 1);
  // One second holds 18.2 ticks, and only whole ones are counted.
  m.advance(1'000'000'000);  // 18.2 ticks a second
  EXPECT_EQ(m.read32(0x46C), 18u);
}

TEST(PcScanout, HandsOneFrameAtEachRetrace) {
  Machine m(quiet_config());
  std::vector<pc::Frame> frames;
  m.set_scanout([&](const pc::Frame& f) { frames.push_back(f); });
  run_ok(m, [&] {
    pc::REGS r{};
    r.x.ax = 0x0013;
    pc::int86(0x10, &r, &r);
    pc::pokeb(0xA000, 5, 42);
    pc::REGS w{};
    w.h.ah = 0x86;
    // CX stays zero, so DX alone gives 50 ms. Retraces fall at about 14.3, 28.6 and 42.9 ms; the
    // fourth, at 57.1, is too late.
    w.x.dx = 50'000;
    pc::int86(0x15, &w, &w);
  });
  ASSERT_EQ(frames.size(), 3u);  // retraces at 1/70, 2/70 and 3/70 s
  EXPECT_TRUE(frames.back().graphics);
  // Mode 13h has 320 * 200 one-byte pixels, and its palette has 256 entries of three components.
  EXPECT_EQ(frames.back().pixels.size(), 64000u);
  EXPECT_EQ(frames.back().pixels[5], 42);
  EXPECT_EQ(frames.back().palette.size(), 768u);
  // A snapshot can be taken by the host after the run, without waiting for a retrace.
  EXPECT_EQ(m.snapshot().pixels[5], 42);
}

}  // namespace

namespace {

TEST(PcInteractive, ModelledTimeFollowsTheWallClockAndTheTickStartsAtTimeOfDay) {
  pc::MachineConfig cfg = pc_test::quiet_config();
  cfg.interactive = true;
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  pc::Machine m(cfg);
  // The tolerance of 40 ticks, a little over two seconds, covers the whole-second clock reading
  // and the time taken to build the machine.
  EXPECT_NEAR(static_cast<double>(m.read32(0x46C)), seconds * 1193182.0 / 65536.0, 40.0);
  const auto wall0 = std::chrono::steady_clock::now();
  pc_test::run_ok(m, [&] {
    while (m.now_ns() < 80'000'000) pc::peekb(0, 0);  // 80 ms of modelled busy loop
  });
  const auto wall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - wall0)
                           .count();
  // Only a lower bound: a busy host may take longer, but 80 ms of modelled time must not rush by.
  // The 5 ms below 80 are slack for pacing.
  EXPECT_GE(wall_ms, 75);
}

}  // namespace
