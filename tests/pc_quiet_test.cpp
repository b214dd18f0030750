// The quiet calls into the model (MachineConfig::quiet_calls): a call with nothing due moves the
// time alone, and every run is the same as when every call takes the full path.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/pc_support.h"

namespace {

using pc::Machine;
using pc::RunResult;
using pc_test::quiet_config;

pc::MachineConfig config(bool quiet_calls) {
  pc::MachineConfig cfg = quiet_config();
  cfg.quiet_calls = quiet_calls;
  return cfg;
}

// What a run shows of its timing: each entry a thing that happened and the time it happened at.
using Trace = std::vector<std::string>;

void note(Trace& trace, const Machine& m, const std::string& what) {
  trace.push_back(what + " @" + std::to_string(m.now_ns()));
}

Machine* g_machine = nullptr;
Trace* g_trace = nullptr;

void keyboard_routine() {
  note(*g_trace, *g_machine, "irq1 " + std::to_string(pc::inportb(0x60)));
  pc::outportb(0x20, 0x20);
}

void busy(int calls) {
  for (int i = 0; i < calls; ++i) pc::peekb(0, 0);
}

// A due listener as the sound driver is one: it has work once every `period_ns` (a sample) and
// notes when it does it; told of a time before that, it does nothing.
void add_worker(Machine& m, Trace& trace, std::uint64_t period_ns) {
  m.add_due_time_listener(
      [&m, &trace, period_ns, next = std::uint64_t{0}](std::uint64_t now) mutable {
        if (now >= next) {
          note(trace, m, "work");
          next = (now / period_ns + 1) * period_ns;
        }
        return next;
      });
}

// One run of a scenario on a fresh machine with a worker; the trace ends with how the run
// ended and when.
struct Scenario {
  const char* name;
  void (*set_up)(Machine& m, Trace& trace);  // before the run
  void (*program)(Machine& m, Trace& trace);
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

Trace run_scenario(const Scenario& s, bool quiet_calls) {
  Machine m(config(quiet_calls));
  Trace trace;
  g_machine = &m;
  g_trace = &trace;
  add_worker(m, trace, 7'700);
  s.set_up(m, trace);
  const RunResult r = m.run([&] {
    pc::setvect(0x09, pc::routine_address(keyboard_routine));
    s.program(m, trace);
  });
  note(trace, m,
       "end " + std::to_string(static_cast<int>(r.how)) + " " + std::to_string(r.status) + " " +
           r.message);
  g_machine = nullptr;
  g_trace = nullptr;
  return trace;
}

void nothing(Machine&, Trace&) {}

const Scenario kScenarios[] = {
    {"EventsAmongBusyCalls",
     [](Machine& m, Trace& t) {
       m.schedule(2'500, [&m, &t] { note(t, m, "a"); });
       m.schedule(7'250, [&m, &t] {
         note(t, m, "b");
         m.schedule(m.now_ns() + 3'001, [&m, &t] { note(t, m, "c"); });
       });
     },
     [](Machine& m, Trace& t) {
       busy(20);
       m.schedule(m.now_ns() + 500, [&m, &t] { note(t, m, "d"); });  // from the program
       busy(5);
     }},
    {"KeyBytesAsEvents",
     [](Machine& m, Trace&) {
       m.schedule(3'300, [&m] { m.key_byte(0x1E); });
       m.schedule(3'300, [&m] { m.key_byte(0x9E); });
       m.schedule(9'999, [&m] { m.key_byte(0x39); });
     },
     [](Machine&, Trace&) { busy(30); }},
    // A byte latched while interrupts are off waits as a request until enable().
    {"RequestHeldWhileInterruptsAreOff",
     [](Machine& m, Trace&) { m.schedule(5'000, [&m] { m.key_byte(0x1E); }); },
     [](Machine& m, Trace& t) {
       pc::disable();
       busy(10);
       note(t, m, "enable");
       pc::enable();
       busy(10);
     }},
    // The same with IRQ 1 masked at the interrupt controller.
    {"RequestHeldWhileMasked",
     [](Machine& m, Trace&) { m.schedule(5'000, [&m] { m.key_byte(0x30); }); },
     [](Machine& m, Trace& t) {
       pc::outportb(0x21, 0x02);
       busy(10);
       note(t, m, "unmask");
       pc::outportb(0x21, 0x00);
       busy(10);
     }},
    {"KeyByteTypedByTheProgram", nothing,
     [](Machine& m, Trace&) {
       busy(3);
       m.key_byte(0x2C);
       busy(3);
     }},
    {"TimeLimitEndsABusyLoop", [](Machine& m, Trace&) { m.set_time_limit(12'345, 3, "limit"); },
     [](Machine&, Trace&) {
       for (;;) pc::peekb(0, 0);
     }},
    {"TimeLimitSetByTheProgram", nothing,
     [](Machine& m, Trace&) {
       busy(7);  // just after the worker's call at 8 µs
       m.set_time_limit(m.now_ns() + 1'500, 3, "limit");
       for (;;) pc::peekb(0, 0);
     }},
    {"StopRequestedByAnEvent",
     [](Machine& m, Trace&) { m.schedule(5'500, [&m] { m.request_stop(9, "stopped"); }); },
     [](Machine&, Trace&) {
       for (;;) pc::peekb(0, 0);
     }},
    {"StopRequestedByTheProgram", nothing,
     [](Machine& m, Trace&) {
       busy(2);
       m.request_stop(4, "stopped here");
       for (;;) pc::peekb(0, 0);
     }},
    // A wait passes several events; a plain listener hears of every advance.
    {"WaitAcrossEventsWithAListener",
     [](Machine& m, Trace& t) {
       m.add_time_listener([&m, &t](std::uint64_t) { note(t, m, "listener"); });
       for (std::uint64_t at : {40'000u, 40'000u, 95'001u}) {
         m.schedule(at, [&m, &t] { note(t, m, "e"); });
       }
     },
     [](Machine& m, Trace&) {
       m.advance(100'000);
       busy(3);
     }},
};

class QuietCalls : public ::testing::TestWithParam<Scenario> {};

TEST_P(QuietCalls, GiveTheSameRunAsTheFullPath) {
  const Trace full = run_scenario(GetParam(), false);
  const Trace quiet = run_scenario(GetParam(), true);
  EXPECT_EQ(quiet, full);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, QuietCalls, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// A due listener: told of the first advance that reaches the time it returned, with that time;
// with the quiet calls off, of every advance.
TEST(QuietCalls, ADueListenerHearsOfTheAdvanceThatReachesItsTime) {
  struct Case {
    bool quiet_calls;
    std::vector<std::uint64_t> heard;
  };
  const Case cases[] = {
      // At the event at 3.5 µs when due by then, not at the one at 13.5 µs (due at 14.5 µs).
      {true, {1'000, 3'500, 6'000, 9'000, 12'000}},
      {false,
       {1'000, 2'000, 3'000, 3'500, 4'000, 5'000, 6'000, 7'000, 8'000, 9'000, 10'000, 11'000,
        12'000, 13'000, 13'500, 14'000}},
  };
  for (const Case& c : cases) {
    Machine m(config(c.quiet_calls));
    std::vector<std::uint64_t> heard;
    m.add_due_time_listener([&](std::uint64_t now) {
      heard.push_back(now);
      return now + 2'500;  // nothing to do for 2.5 µs
    });
    m.schedule(3'500, [] {});
    m.schedule(13'500, [] {});
    pc_test::run_ok(m, [] { busy(14); });
    EXPECT_EQ(heard, c.heard) << "quiet calls " << c.quiet_calls;
  }
}

// set_quiet_calls during a run changes nothing but the path.
TEST(QuietCalls, SwitchedDuringARunTheRunStaysTheSame) {
  const auto run = [](bool switching) {
    Machine m(config(true));
    Trace trace;
    add_worker(m, trace, 1'500);
    m.schedule(4'200, [&m] { m.key_byte(0x1E); });
    pc_test::run_ok(m, [&] {
      for (int i = 0; i < 12; ++i) {
        if (switching) m.set_quiet_calls(i % 3 != 0);
        note(trace, m, "port 60h " + std::to_string(pc::inportb(0x60)));
      }
    });
    return trace;
  };
  EXPECT_EQ(run(true), run(false));
}

}  // namespace
