// The machine: its parts composed, modelled time passing, interrupts and the run of a program.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "pc/internal.h"

namespace pc {
namespace {

// Null except while Machine::run is active on this thread. Being per thread, it lets several
// threads each run a machine of their own.
thread_local Machine* t_current = nullptr;

// `fmt` must consume exactly three unsigned values; text beyond 159 characters is cut.
std::string hex_fault(const char* fmt, unsigned a, unsigned b, unsigned c) {
  char buf[160];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

}  // namespace

Machine::Impl& current_impl() {
  Machine* m = t_current;
  if (m == nullptr) {
    // With no machine bound there is no run to unwind, so this cannot go through fault().
    std::fputs("machine fault: a platform call outside a running machine\n", stderr);
    std::abort();
  }
  return *m->impl_;
}

std::uint8_t* linear_to_host(std::uint32_t linear) {
  // Only the start address wraps: 100010h gives byte 10h, but a record that begins near FFFFFh
  // runs on past 1 MiB.
  return current_impl().mem.data() + (linear & kAddressMask);
}

// ---------------------------------------------------------------------------------------------
// Construction

Machine::Impl::Impl(MachineConfig cfg) : config(std::move(cfg)) {
  ports.attach({0x20, 0x21}, pic);
  ports.attach({0x60}, keyboard);
  ports.attach({0x3C7, 0x3C8, 0x3C9, 0x3DA}, vga);
  scheduler.set_quiet_path(config.quiet_calls);
  // An empty arena: one last block, free, to A000h.
  arena.reset();
  bios.install();
  dos.install();
}

Machine::Impl::~Impl() = default;

// ---------------------------------------------------------------------------------------------
// Ending a run

bool Machine::Impl::running_here() const {
  return in_run && run_thread == std::this_thread::get_id();
}

// Throws only on the run's own thread, where run() catches it; from another thread the exception
// would never get there, so the process aborts.
void Machine::Impl::unwind(RunResult::How how, int status, std::string message) {
  if (!running_here()) {
    std::fprintf(stderr, "%s\n", message.empty() ? "machine stopped" : message.c_str());
    std::abort();
  }
  throw RunUnwind{RunResult{how, status, std::move(message)}};
}

void Machine::Impl::fault(const std::string& what) {
  unwind(RunResult::How::fault, kFaultStatus, "machine fault: " + what);
}

void Machine::Impl::check_stop() {
  // Time passed outside the run leaves a pending request set, so it stops the next run instead.
  if (!running_here()) return;
  if (stop_requested.load(std::memory_order_acquire)) {
    std::string message;
    int status = 0;
    {
      // Text and status are copied as a pair, so a concurrent request_stop cannot mix two
      // requests.
      std::lock_guard g(stop_mutex);
      message = stop_message;
      status = stop_status;
    }
    stop_requested.store(false, std::memory_order_release);  // this run takes the request
    unwind(RunResult::How::stopped, status, std::move(message));
  }
  if (scheduler.past_time_limit()) {
    unwind(RunResult::How::stopped, scheduler.time_limit_status(), scheduler.time_limit_message());
  }
}

// ---------------------------------------------------------------------------------------------
// Time

void Machine::Impl::pass_time(std::uint64_t target_ns) {
  if (quiet_call(target_ns)) {
    scheduler.advance_quietly(target_ns);
    pace();
    return;
  }
  pass_time_fully(target_ns);
}

// Each round takes the lock for one scheduler step and the interrupt it may deliver, then gives
// that level back. check_stop() and pace() come after the block, since pace() does nothing while
// this thread holds the lock.
void Machine::Impl::pass_time_fully(std::uint64_t target_ns) {
  for (;;) {
    bool done = false;
    {
      std::lock_guard g(lock);
      done = scheduler.step(target_ns);
      deliver_interrupts();
      // The key interrupt could not be delivered yet, for instance with interrupts off.
      // quiet_call() does not look at the controller, so the quiet path is held back to let a
      // later call try again.
      if (pic.requested(1)) scheduler.hold_quiet_path();
    }
    check_stop();
    pace();
    if (done) return;
  }
}

void Machine::Impl::wait_with_interrupts(std::uint64_t ns) {
  const bool saved_if = interrupt_flag;
  const int saved_hw = hardware_depth;
  // Also runs when a stop unwinds through the wait. The callers' lock guards still expect their
  // levels: if two were held, release_all() returns 2 and two are taken back before the flag and
  // depth are restored.
  struct Restore {
    Machine::Impl& m;
    int levels;
    bool flag;
    int hw;
    ~Restore() {
      m.lock.reacquire(levels);
      m.interrupt_flag = flag;
      m.hardware_depth = hw;
    }
  } restore{*this, 0, saved_if, saved_hw};
  // hardware_depth is left as it is, so a wait inside a hardware interrupt routine still gets no
  // nested one.
  interrupt_flag = true;
  restore.levels = lock.release_all();
  keyboard.poll_key_source();  // without the lock: a key source may take its time
  pass_time(scheduler.now() + ns);
}

void Machine::Impl::pace() {
  // Pacing under the lock would keep host threads that need it waiting.
  if (!config.interactive || !running_here() || lock.held_by_me()) return;
  scheduler.pace();
}

// ---------------------------------------------------------------------------------------------
// Interrupts

void Machine::Impl::set_native(far_ptr<void> at, NativeRoutine fn) {
  std::lock_guard g(lock);
  if (fn) {
    // Keyed by linear address, so F000:FEA5 and FFEA:0005 (both FFEA5h) name the same routine. An
    // empty `fn` removes the entry but leaves the memory byte.
    routines[at.linear()] = std::make_shared<NativeRoutine>(std::move(fn));
    mem.wr8(at.linear(), 0xCF);  // an IRET where the routine stands
  } else {
    routines.erase(at.linear());
  }
}

void Machine::Impl::raise(int intno, Regs& regs, bool hardware) {
  std::lock_guard g(lock);
  const far_ptr<void> v = vec(intno);
  const auto it = routines.find(v.linear());
  if (it == routines.end()) {
    fault(hex_fault("interrupt %02Xh designates no routine (%04X:%04X)",
                    static_cast<unsigned>(intno & 0xFF), v.seg(), v.off()));
  }
  // This reference keeps the routine alive if it replaces or removes itself through set_native()
  // while running.
  const std::shared_ptr<NativeRoutine> routine = it->second;
  // Puts the interrupt flag back as an IRET would, also when the routine ends the run by throwing.
  struct Restore {
    Machine::Impl& m;
    bool flag;
    bool hw;
    ~Restore() {
      m.interrupt_flag = flag;
      if (hw) --m.hardware_depth;
    }
  } restore{*this, interrupt_flag, hardware};
  interrupt_flag = false;
  if (hardware) ++hardware_depth;
  (*routine)(regs);
}

void Machine::Impl::deliver_interrupts() {
  // A new byte is latched only when IRQ 1 is neither requested nor in service, so port 60h keeps
  // its value until the handler has signalled end of interrupt.
  if (pic.idle(1) && keyboard.latch_next()) pic.request(1);
  // acknowledge() must be tested last: it moves the request into service, which would lose the
  // interrupt if a later condition then failed.
  if (interrupt_flag && hardware_depth == 0 && pic.acknowledge(1)) {
    Regs regs;
    raise(0x09, regs, true);
  }
}

// ---------------------------------------------------------------------------------------------
// The program's run

void Machine::Impl::begin_run() {
  // Set before anything can fault, because unwind() aborts the process unless running_here() is
  // true.
  in_run = true;
  run_thread = std::this_thread::get_id();
  interrupt_flag = true;
  hardware_depth = 0;
  scheduler.start_pacing();
  std::uint16_t seg = 0, largest = 0;
  // The segment is unknown until the block exists, so it is allocated with owner 0 and given its
  // real owner below.
  if (arena.allocate(kImageParagraphs, 0, seg, largest) != 0) {
    fault("no room in the DOS arena for the program image");
  }
  psp = seg;
  std::lock_guard g(lock);
  arena.set_owner(seg, seg);  // the image owns itself
  // Program segment prefix: INT 20h at 0, memory top at 2.
  mem.seg_wr8(seg, 0, 0xCD);
  mem.seg_wr8(seg, 1, 0x20);
  mem.seg_wr16(seg, 2, kArenaEnd);
  mem.seg_wr16(seg, 0x2C, 0);
}

void Machine::Impl::end_run() {
  // The program may have ended with interrupts off, still holding levels of the lock.
  lock.release_all();
  interrupt_flag = true;
  hardware_depth = 0;
  std::lock_guard g(lock);
  // The library ends first, while the handle table it is given is still intact.
  const std::vector<std::uint16_t> offsets = clib.end_run(files);
  files.reset();
  // Zero when begin_run() failed before it had an image; there is then nothing to free.
  if (psp != 0) {
    const std::uint16_t code = static_cast<std::uint16_t>(psp + kCodeSegOffset);
    // With psp 0800h the code segment is 0810h, so offset 20h erases the routine at 8120h. A
    // vector still pointing there then faults in raise() instead of calling into the ended
    // program.
    for (const std::uint16_t off : offsets) routines.erase(linear_address(code, off));
    arena.free_owner(psp);
    psp = 0;
  }
  dos.end_run();
  in_run = false;
  run_thread = {};
}

// ---------------------------------------------------------------------------------------------
// Machine

Machine::Machine(MachineConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
Machine::~Machine() = default;

Machine* Machine::current() {
  return t_current;
}

RunResult Machine::run(const std::function<void()>& entry) {
  // The first test refuses a nested run on this thread, the second a run of this machine begun on
  // another. The refusal is returned, not thrown, so the active run goes on.
  if (t_current != nullptr || impl_->in_run) {
    return RunResult{RunResult::How::fault, kFaultStatus, "machine fault: already running"};
  }
  // Unbinds on return, after end_run(), so the cleanup still has a current machine.
  struct Bind {
    explicit Bind(Machine* m) { t_current = m; }
    ~Bind() { t_current = nullptr; }
  } bind(this);
  RunResult result;
  try {
    impl_->begin_run();
    entry();
  } catch (const RunUnwind& u) {
    result = u.result;
  } catch (const std::exception& e) {
    result = RunResult{RunResult::How::fault, kFaultStatus,
                       std::string("machine fault: the program threw: ") + e.what()};
  } catch (...) {
    result = RunResult{RunResult::How::fault, kFaultStatus,
                       "machine fault: the program threw an unknown exception"};
  }
  std::fflush(stdout);
  // Reached after a normal return and after each catch, so every run that began is cleaned up
  // here.
  impl_->end_run();
  return result;
}

std::uint8_t* Machine::memory() {
  return impl_->mem.data();
}
std::uint8_t Machine::read8(std::uint32_t linear) const {
  // The read and write accessors take no lock; a host thread that needs several values to agree
  // holds lock() around them.
  return impl_->mem.rd8(linear);
}
std::uint16_t Machine::read16(std::uint32_t linear) const {
  return impl_->mem.rd16(linear);
}
std::uint32_t Machine::read32(std::uint32_t linear) const {
  return impl_->mem.rd32(linear);
}
void Machine::write8(std::uint32_t linear, std::uint8_t v) {
  impl_->mem.wr8(linear, v);
}
void Machine::write16(std::uint32_t linear, std::uint16_t v) {
  impl_->mem.wr16(linear, v);
}
void Machine::write32(std::uint32_t linear, std::uint32_t v) {
  impl_->mem.wr32(linear, v);
}

void Machine::set_routine(far_ptr<void> address, NativeRoutine routine) {
  impl_->set_native(address, std::move(routine));
}
far_ptr<void> Machine::vector(int intno) const {
  return impl_->vec(intno);
}
void Machine::set_vector(int intno, far_ptr<void> address) {
  // A vector is two words, offset then segment; the lock keeps raise() from reading one new and
  // one old.
  std::lock_guard g(impl_->lock);
  impl_->set_vec(intno, address);
}

void Machine::interrupt(int intno, Regs& regs) {
  // Charges the call's time first, so due events and a waiting key are handled before the routine,
  // and a stop may unwind here.
  impl_->enter();
  impl_->raise(intno, regs, false);
}

std::uint16_t Machine::dos_allocate(std::uint16_t paragraphs, std::uint16_t owner) {
  std::lock_guard g(impl_->lock);
  std::uint16_t seg = 0, largest = 0;
  // 0 means failure; the largest free size is dropped.
  if (impl_->arena.allocate(paragraphs, owner, seg, largest) != 0) return 0;
  return seg;
}

bool Machine::dos_free(std::uint16_t segment) {
  std::lock_guard g(impl_->lock);
  return impl_->arena.free(segment) == 0;
}

std::uint64_t Machine::now_ns() const {
  return impl_->scheduler.now();
}

void Machine::advance(std::uint64_t ns) {
  impl_->pass_time(now_ns() + ns);
}

void Machine::schedule(std::uint64_t at_ns, std::function<void()> fn) {
  std::lock_guard g(impl_->lock);
  impl_->scheduler.schedule(at_ns, std::move(fn));
}

void Machine::add_time_listener(std::function<void(std::uint64_t)> listener) {
  std::lock_guard g(impl_->lock);
  impl_->scheduler.add_listener(std::move(listener));
}

void Machine::add_due_time_listener(std::function<std::uint64_t(std::uint64_t)> listener) {
  std::lock_guard g(impl_->lock);
  impl_->scheduler.add_due_listener(std::move(listener));
}

void Machine::set_quiet_calls(bool on) {
  std::lock_guard g(impl_->lock);
  impl_->scheduler.set_quiet_path(on);
}

void Machine::request_stop(int status, std::string message) {
  {
    // Stored before the flag is raised, so the run that sees the flag also sees this text. A
    // second request before then replaces the first.
    std::lock_guard g(impl_->stop_mutex);
    impl_->stop_status = status;
    impl_->stop_message = std::move(message);
  }
  impl_->stop_requested.store(true, std::memory_order_release);
}

void Machine::set_time_limit(std::uint64_t limit_ns, int status, std::string message) {
  std::lock_guard g(impl_->lock);
  impl_->scheduler.set_time_limit(limit_ns, status, std::move(message));
}

void Machine::key_byte(std::uint8_t scan) {
  // Needs only the queue's own mutex, so a host thread can add keys while the program has
  // interrupts off.
  impl_->keyboard.key_byte(scan);
}

void Machine::set_key_source(std::function<void()> poll) {
  std::lock_guard g(impl_->lock);
  impl_->keyboard.set_key_source(std::move(poll));
}

void Machine::set_scanout(std::function<void(const Frame&)> sink) {
  std::lock_guard g(impl_->lock);
  impl_->vga.set_scanout(std::move(sink));
}

Frame Machine::snapshot() const {
  std::lock_guard g(impl_->lock);
  return impl_->vga.make_frame();
}

void Machine::lock() {
  impl_->lock.lock();
}
void Machine::unlock() {
  impl_->lock.unlock();
}

const MachineConfig& Machine::config() const {
  return impl_->config;
}

std::string Machine::console_output() const {
  std::lock_guard g(impl_->lock);
  return impl_->dos.console();
}

std::uint16_t Machine::program_segment() const {
  // 0 when no program image is loaded.
  return impl_->psp;
}

}  // namespace pc
