// The CPU: the run of a program, modelled time passing at calls into the model, and interrupts.
#include "pc/cpu.h"

#include <cstdio>
#include <cstdlib>

namespace pc {
namespace {

// fmt must take exactly three unsigned values; text beyond 159 characters is cut.
std::string hex_fault(const char* fmt, unsigned a, unsigned b, unsigned c) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

}  // namespace

Cpu::Cpu(const MachineConfig& config, Memory& mem, Scheduler& scheduler, InterruptController& pic,
         KeyboardController& keyboard)
    : interactive_(config.interactive),
      mem_(mem),
      scheduler_(scheduler),
      pic_(pic),
      keyboard_(keyboard) {}

// ---------------------------------------------------------------------------------------------
// The run

void Cpu::begin_run() {
  in_run_ = true;
  run_thread_ = std::this_thread::get_id();
  interrupt_flag_ = true;
  hardware_depth_ = 0;
  scheduler_.start_pacing();
}

void Cpu::end_run() {
  // A run may end between disable() and enable(), so levels still held are dropped here.
  lock_.release_all();
  interrupt_flag_ = true;
  hardware_depth_ = 0;
  psp_ = 0;
  in_run_ = false;
  run_thread_ = {};
}

bool Cpu::running_here() const {
  return in_run_ && run_thread_ == std::this_thread::get_id();
}

void Cpu::unwind(RunResult::How how, int status, std::string message) {
  // On another thread, or outside a run, there is no program stack to unwind, so the message is
  // printed and the process aborts.
  if (!running_here()) {
    std::fprintf(stderr, "%s\n", message.empty() ? "machine stopped" : message.c_str());
    std::abort();
  }
  throw RunUnwind{RunResult{how, status, std::move(message)}};
}

void Cpu::fault(const std::string& what) {
  unwind(RunResult::How::fault, Machine::kFaultStatus, "machine fault: " + what);
}

void Cpu::request_stop(int status, std::string message) {
  {
    std::lock_guard g(stop_mutex_);
    stop_status_ = status;
    stop_message_ = std::move(message);
  }
  // Set after status and message are stored; the release order pairs with the acquire in
  // check_stop, so a reader that sees the flag finds both.
  stop_requested_.store(true, std::memory_order_release);
}

void Cpu::check_stop() {
  if (!running_here()) return;
  if (stop_requested_.load(std::memory_order_acquire)) {
    std::string message;
    int status = 0;
    {
      std::lock_guard g(stop_mutex_);
      message = stop_message_;
      status = stop_status_;
    }
    stop_requested_.store(false, std::memory_order_release);  // this run takes the request
    unwind(RunResult::How::stopped, status, std::move(message));
  }
  // Looked at second, so an explicit stop request wins over the time limit.
  if (scheduler_.past_time_limit()) {
    unwind(RunResult::How::stopped, scheduler_.time_limit_status(),
           scheduler_.time_limit_message());
  }
}

// ---------------------------------------------------------------------------------------------
// Time

void Cpu::pass_time_fully(std::uint64_t target_ns) {
  // The lock is taken anew for each step, and stop checks and pacing come after it is released.
  for (;;) {
    bool done = false;
    {
      std::lock_guard g(lock_);
      done = scheduler_.step(target_ns);
      deliver_interrupts();
      // A request still waiting, say because the flag is clear, must keep later calls off the
      // quiet path, which does not look at the interrupt controller.
      if (pic_.requested(1)) scheduler_.hold_quiet_path();
    }
    check_stop();
    pace();
    if (done) return;
  }
}

// Restore puts back lock levels, flag and depth in its destructor, so they return even when a stop
// unwinds the wait.
void Cpu::wait_with_interrupts(std::uint64_t ns) {
  struct Restore {
    Cpu& cpu;
    int levels;
    bool flag;
    int hw;
    ~Restore() {
      cpu.lock_.reacquire(levels);
      cpu.interrupt_flag_ = flag;
      cpu.hardware_depth_ = hw;
    }
  } restore{*this, 0, interrupt_flag_, hardware_depth_};
  // hardware_depth_ stays as it is, so a wait inside a hardware routine still lets no other
  // hardware interrupt in.
  interrupt_flag_ = true;
  restore.levels = lock_.release_all();
  keyboard_.poll_key_source();  // without the lock: a key source may take its time
  pass_time(scheduler_.now() + ns);
}

void Cpu::pace() {
  if (!interactive_ || !running_here() || lock_.held_by_me()) return;
  scheduler_.pace();
}

// ---------------------------------------------------------------------------------------------
// Interrupts

void Cpu::set_native(far_ptr<void> at, NativeRoutine fn) {
  std::lock_guard g(lock_);
  if (fn) {
    // Keyed by linear address, so 1000:0010 and 1001:0000, both 10010h, find the same routine.
    routines_[at.linear()] = std::make_shared<NativeRoutine>(std::move(fn));
    mem_.wr8(at.linear(), 0xCF);  // an IRET where the routine stands
  } else {
    routines_.erase(at.linear());
  }
}

void Cpu::raise(int intno, Regs& regs, bool hardware) {
  std::lock_guard g(lock_);
  const far_ptr<void> v = vec(intno);
  const auto it = routines_.find(v.linear());
  if (it == routines_.end()) {
    fault(hex_fault("interrupt %02Xh designates no routine (%04X:%04X)",
                    static_cast<unsigned>(intno & 0xFF), v.seg(), v.off()));
  }
  // This copy keeps the routine alive if it replaces or removes itself through set_native while
  // running.
  const std::shared_ptr<NativeRoutine> routine = it->second;
  struct Restore {
    Cpu& cpu;
    bool flag;
    bool hw;
    ~Restore() {
      cpu.interrupt_flag_ = flag;
      if (hw) --cpu.hardware_depth_;
    }
  } restore{*this, interrupt_flag_, hardware};
  interrupt_flag_ = false;
  if (hardware) ++hardware_depth_;
  (*routine)(regs);
}

void Cpu::deliver_interrupts() {
  // The next key byte is latched only while IRQ 1 is idle, so bytes reach the handler one at a
  // time.
  if (pic_.idle(1) && keyboard_.latch_next()) pic_.request(1);
  // acknowledge stands last because it takes the request; with the flag clear or a hardware
  // routine running, the request stays pending.
  if (interrupt_flag_ && hardware_depth_ == 0 && pic_.acknowledge(1)) {
    Regs regs;
    // Goes through vector 09h, so a keyboard handler that the program installed runs in place of
    // the BIOS's.
    raise(0x09, regs, true);
  }
}

}  // namespace pc
