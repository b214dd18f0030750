// The machine's inside, shared by the model's source files (not part of the interface): the
// CPU's side of things (interrupt flag, native routines, vectors, modelled time passing, the run)
// and the parts it is composed of, each a class of its own file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "pc/bios.h"
#include "pc/clib.h"
#include "pc/dos.h"
#include "pc/dos_arena.h"
#include "pc/dos_files.h"
#include "pc/interrupt_controller.h"
#include "pc/interrupt_lock.h"
#include "pc/keyboard_controller.h"
#include "pc/layout.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/pc.h"
#include "pc/port_bus.h"
#include "pc/scheduler.h"
#include "pc/vga.h"

namespace pc {

// Unwinds the program's stack when the run ends early (exit, stop, fault); caught by run().
struct RunUnwind {
  RunResult result;
};

struct Machine::Impl {
  explicit Impl(MachineConfig cfg);
  ~Impl();

  // --- memory
  Memory mem;

  // --- the interrupt lock
  InterruptLock lock;

  // --- running
  bool running_here() const;  // the calling thread runs this machine's program
  [[noreturn]] void fault(const std::string& what);
  [[noreturn]] void unwind(RunResult::How how, int status, std::string message);
  void check_stop();

  // --- time
  // One call into the model; inline, so that a quiet one costs only its checks.
  void enter(std::uint64_t extra_ns = 0) {
    const std::uint64_t target_ns = scheduler.now() + Machine::kCallCostNs + extra_ns;
    if (quiet_call(target_ns)) {
      scheduler.advance_quietly(target_ns);
      if (config.interactive) pace();
    } else {
      pass_time_fully(target_ns);
    }
  }
  void pass_time(std::uint64_t target_ns);
  void pass_time_fully(std::uint64_t target_ns);  // the full path, under the lock
  // A call into the model with nothing due by its target (no event, listener, time limit, stop
  // request, key byte or interrupt request) only moves the time, without the lock:
  // docs/timing.md tells what it reads and why that is safe.
  bool quiet_call(std::uint64_t target_ns) const {
    return scheduler.quiet_before(target_ns) && !stop_requested.load(std::memory_order_acquire) &&
           !keyboard.byte_waiting();
  }
  void wait_with_interrupts(std::uint64_t ns);  // a BIOS wait: interrupts on, lock dropped
  void pace();

  // --- interrupts
  void raise(int intno, Regs& regs, bool hardware);
  void deliver_interrupts();
  far_ptr<void> vec(int intno) const {
    const std::uint32_t at = static_cast<std::uint32_t>(intno & 0xFF) * 4;
    return {mem.rd16(at + 2), mem.rd16(at)};
  }
  void set_vec(int intno, far_ptr<void> p) {
    const std::uint32_t at = static_cast<std::uint32_t>(intno & 0xFF) * 4;
    mem.wr16(at, p.off());
    mem.wr16(at + 2, p.seg());
  }
  void set_native(far_ptr<void> at, NativeRoutine fn);

  // --- program image
  void begin_run();
  void end_run();

  MachineConfig config;

  // stop requests (any thread)
  std::atomic<bool> stop_requested{false};
  std::mutex stop_mutex;
  int stop_status = 0;
  std::string stop_message;

  // run state
  bool in_run = false;
  std::thread::id run_thread{};
  std::uint16_t psp = 0;  // the program image's segment while it runs

  // CPU
  bool interrupt_flag = true;
  int hardware_depth = 0;  // hardware interrupt routines running (no nesting)
  std::unordered_map<std::uint32_t, std::shared_ptr<NativeRoutine>> routines;

  // devices
  Scheduler scheduler;
  InterruptController pic;
  KeyboardController keyboard;
  Vga vga{mem, scheduler, config.speed > 0 ? kFrameBufferBytesPerSecond* config.speed : 0};
  PortBus ports;

  // firmware and DOS
  Bios bios{*this};
  DosArena arena{mem};
  DosFiles files{config};
  Dos dos{*this};
  CLibrary clib;
};

// The machine bound to this thread; faults (abort with a message) when there is none.
Machine::Impl& current_impl();

}  // namespace pc
