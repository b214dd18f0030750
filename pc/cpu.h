// The CPU's side of the machine: the interrupt flag and the depth of hardware interrupt routines,
// the native routines behind addresses and the vector table, raising and delivering interrupts,
// the calls into the model that let modelled time pass, and the program's run (its thread, its
// segment, stop requests, the unwinding that ends it).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "pc/far_ptr.h"
#include "pc/interrupt_controller.h"
#include "pc/interrupt_lock.h"
#include "pc/keyboard_controller.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/scheduler.h"

namespace pc {

// Unwinds the program's stack when the run ends early (exit, stop, fault); caught by
// Machine::run.
struct RunUnwind {
  RunResult result;
};

class Cpu {
 public:
  Cpu(const MachineConfig& config, Memory& mem, Scheduler& scheduler, InterruptController& pic,
      KeyboardController& keyboard);

  // The interrupt lock: held while the interrupt flag is clear, by every call into the model
  // while it changes the machine, and by a host thread that must see the machine as one.
  InterruptLock& lock() { return lock_; }

  // --- the run
  void begin_run();  // on the thread that runs the program: interrupts on, pacing started
  void end_run();    // every lock level dropped, interrupts on, no program
  bool in_run() const { return in_run_; }
  bool running_here() const;  // the calling thread runs this machine's program
  // The program image's segment (its program segment prefix) while it runs, 0 when none.
  std::uint16_t program_segment() const { return psp_; }
  void set_program_segment(std::uint16_t psp) { psp_ = psp; }
  [[noreturn]] void fault(const std::string& what);
  [[noreturn]] void unwind(RunResult::How how, int status, std::string message);
  void request_stop(int status, std::string message);  // any thread

  // --- time
  // One call into the model; inline, so that a quiet one costs only its checks.
  void enter(std::uint64_t extra_ns = 0) {
    pass_time(scheduler_.now() + Machine::kCallCostNs + extra_ns);
  }
  // Modelled time passes to `target_ns`. A call with nothing due by its target (no event,
  // listener, time limit, stop request, key byte or interrupt request) only moves the time,
  // without the lock: docs/timing.md tells what it reads and why that is safe.
  void pass_time(std::uint64_t target_ns) {
    if (scheduler_.quiet_before(target_ns) && !stop_requested_.load(std::memory_order_acquire) &&
        !keyboard_.byte_waiting()) {
      scheduler_.advance_quietly(target_ns);
      if (interactive_) pace();
    } else {
      pass_time_fully(target_ns);
    }
  }
  void wait_with_interrupts(std::uint64_t ns);  // a BIOS wait: interrupts on, lock dropped

  // --- interrupts
  void set_interrupt_flag(bool on) { interrupt_flag_ = on; }
  // Runs the routine that vector `intno` designates, with the interrupt flag clear; a vector
  // without one faults. A hardware interrupt's routine is not interrupted by another.
  void raise(int intno, Regs& regs, bool hardware);
  far_ptr<void> vec(int intno) const {
    const std::uint32_t at = static_cast<std::uint32_t>(intno & 0xFF) * 4;
    return {mem_.rd16(at + 2), mem_.rd16(at)};
  }
  void set_vec(int intno, far_ptr<void> p) {
    const std::uint32_t at = static_cast<std::uint32_t>(intno & 0xFF) * 4;
    mem_.wr16(at, p.off());
    mem_.wr16(at + 2, p.seg());
  }
  // An IRET at `at`, with `fn` behind it; an empty `fn` takes the routine away.
  void set_native(far_ptr<void> at, NativeRoutine fn);

 private:
  void pass_time_fully(std::uint64_t target_ns);  // the full path, under the lock
  void deliver_interrupts();
  void check_stop();
  void pace();

  const bool interactive_;  // modelled time follows the wall clock
  Memory& mem_;
  Scheduler& scheduler_;
  InterruptController& pic_;
  KeyboardController& keyboard_;

  InterruptLock lock_;
  bool interrupt_flag_ = true;
  int hardware_depth_ = 0;  // hardware interrupt routines running (no nesting)
  std::unordered_map<std::uint32_t, std::shared_ptr<NativeRoutine>> routines_;

  // the run
  bool in_run_ = false;
  std::thread::id run_thread_{};
  std::uint16_t psp_ = 0;

  // stop requests (any thread)
  std::atomic<bool> stop_requested_{false};
  std::mutex stop_mutex_;
  int stop_status_ = 0;
  std::string stop_message_;
};

}  // namespace pc
