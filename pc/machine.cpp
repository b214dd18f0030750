// The machine: its parts composed, and the run of a program on them.
#include "pc/machine.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "pc/bios.h"
#include "pc/clib.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/dos_arena.h"
#include "pc/dos_files.h"
#include "pc/interrupt_controller.h"
#include "pc/interrupt_lock.h"
#include "pc/keyboard_controller.h"
#include "pc/layout.h"
#include "pc/memory.h"
#include "pc/port_bus.h"
#include "pc/scheduler.h"
#include "pc/vga.h"

namespace pc {

// Owns the parts of one machine and wires them together, while the Machine methods below mostly
// forward to them, many under the interrupt lock. A run binds the machine to the calling thread,
// reserves the program image, calls the entry function, turns whatever ended it into a RunResult
// and then takes the run's state down again. Members are built in the order they are declared and
// many take references to earlier ones, so a part must stay below everything its initializer
// names.
struct Machine::Impl {
  explicit Impl(MachineConfig cfg);

  void begin_run();
  void end_run();

  MachineConfig config;
  Memory mem;
  Scheduler scheduler;
  InterruptController pic;
  KeyboardController keyboard;
  Cpu cpu{config, mem, scheduler, pic, keyboard};
  // The machine has one interrupt lock, owned by cpu; this is only a reference to it, so cpu has
  // to be declared first.
  InterruptLock& lock{cpu.lock()};
  // Bandwidth scales with speed: 2.0 gives 1,180,000 bytes per second. Speed 0 passes 0, which
  // stands for free writes rather than infinitely slow ones.
  Vga vga{mem, scheduler, config.speed > 0 ? kFrameBufferBytesPerSecond* config.speed : 0};
  PortBus ports;
  Bios bios{cpu, mem, scheduler, vga, keyboard, ports, config};
  DosArena arena{mem};
  DosFiles files{config};
  Dos dos{cpu, mem, arena, files, bios, keyboard, config};
  CLibrary clib;
  LibraryParts parts{cpu, mem, lock, vga, ports, bios, clib, config};
};

namespace {

// Thread-local, so machines running on different threads each see their own binding. Both pointers
// are set and cleared together by Bind in run().
thread_local Machine* t_current = nullptr;
thread_local LibraryParts* t_parts = nullptr;

}  // namespace

LibraryParts& current_parts() {
  LibraryParts* parts = t_parts;
  if (parts == nullptr) {
    std::fputs("machine fault: a platform call outside a running machine\n", stderr);
    std::abort();
  }
  return *parts;
}

// The mask wraps addresses at 1 MiB: FFFF:FFFF is linear 10FFEFh and lands on 0FFEFh.
std::uint8_t* linear_to_host(std::uint32_t linear) {
  return current_parts().mem.data() + (linear & kAddressMask);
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

// ---------------------------------------------------------------------------------------------
// The program's run

void Machine::Impl::begin_run() {
  cpu.begin_run();
  std::uint16_t seg = 0, largest = 0;
  // The owner should be the block's own segment, which is unknown until the allocation succeeds,
  // so 0 is passed here and set_owner() fills it in below.
  if (arena.allocate(kImageParagraphs, 0, seg, largest) != 0) {
    cpu.fault("no room in the DOS arena for the program image");
  }
  cpu.set_program_segment(seg);
  std::lock_guard g(lock);
  arena.set_owner(seg, seg);  // the image owns itself
  // Program segment prefix: INT 20h at 0, memory top at 2.
  mem.seg_wr8(seg, 0, 0xCD);
  mem.seg_wr8(seg, 1, 0x20);
  mem.seg_wr16(seg, 2, kArenaEnd);
  // Word 2Ch of the prefix is the environment segment; 0 means the program has none.
  mem.seg_wr16(seg, 0x2C, 0);
}

void Machine::Impl::end_run() {
  // Read before cpu.end_run(), because the segment is needed below and reads as 0 once no run is
  // active.
  const std::uint16_t psp = cpu.program_segment();
  cpu.end_run();
  std::lock_guard g(lock);
  const std::vector<std::uint16_t> offsets = clib.end_run(files);
  files.reset();
  // Zero when the run ended before begin_run() had set a segment; there is then no image to take
  // down.
  if (psp != 0) {
    const auto code = static_cast<std::uint16_t>(psp + kCodeSegOffset);
    // An empty routine replaces each one the program registered, so no address in the freed image
    // still leads to the old program's functions.
    for (const std::uint16_t off : offsets) cpu.set_native({code, off}, {});
    // The image block goes too, since begin_run() made it its own owner.
    arena.free_owner(psp);
  }
  dos.end_run();
}

// ---------------------------------------------------------------------------------------------
// Machine

Machine::Machine(MachineConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Machine::~Machine() = default;

Machine* Machine::current() {
  return t_current;
}

RunResult Machine::run(const std::function<void()>& entry) {
  // Refuses both a nested run on this thread and a second run of this machine from another one,
  // before any state is touched.
  if (t_current != nullptr || impl_->cpu.in_run()) {
    return RunResult{RunResult::How::fault, kFaultStatus, "machine fault: already running"};
  }
  // Unbinds on every way out of run(). It is destroyed after end_run() has returned, so the
  // teardown still has a current machine.
  struct Bind {
    explicit Bind(Machine* m) {
      t_current = m;
      t_parts = &m->impl_->parts;
    }
    ~Bind() {
      t_current = nullptr;
      t_parts = nullptr;
    }
  } bind(this);
  RunResult result;
  try {
    // Inside the try, so a fault while the image is being set up also becomes a RunResult. If
    // entry() simply returns, result keeps its defaults: returned, status 0.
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
  impl_->end_run();
  return result;
}

std::uint8_t* Machine::memory() {
  return impl_->mem.data();
}
std::uint8_t Machine::read8(std::uint32_t linear) const {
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
  impl_->cpu.set_native(address, std::move(routine));
}
far_ptr<void> Machine::vector(int intno) const {
  return impl_->cpu.vec(intno);
}
void Machine::set_vector(int intno, far_ptr<void> address) {
  std::lock_guard g(impl_->lock);
  impl_->cpu.set_vec(intno, address);
}

void Machine::interrupt(int intno, Regs& regs) {
  impl_->cpu.enter();
  impl_->cpu.raise(intno, regs, false);
}

// 0 can signal failure because the arena starts at 0070h, so no block has segment 0.
std::uint16_t Machine::dos_allocate(std::uint16_t paragraphs, std::uint16_t owner) {
  std::lock_guard g(impl_->lock);
  std::uint16_t seg = 0, largest = 0;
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

// pass_time() takes an absolute time: at 5000 ns, advance(1000) asks for 6000.
void Machine::advance(std::uint64_t ns) {
  impl_->cpu.pass_time(now_ns() + ns);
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
  impl_->cpu.request_stop(status, std::move(message));
}

void Machine::set_time_limit(std::uint64_t limit_ns, int status, std::string message) {
  std::lock_guard g(impl_->lock);
  impl_->scheduler.set_time_limit(limit_ns, status, std::move(message));
}

// Goes without the interrupt lock, as the keyboard queue has its own mutex; a host thread can
// queue keys even while the program has interrupts off.
void Machine::key_byte(std::uint8_t scan) {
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

// Waits while another thread holds the lock, so the picture is not taken halfway through a change
// made under it.
Frame Machine::snapshot() const {
  std::lock_guard g(impl_->lock);
  return impl_->vga.make_frame();
}

// With unlock() this lets std::lock_guard work on a Machine. The lock is recursive: each lock()
// needs its own unlock() on the same thread.
void Machine::lock() {
  impl_->lock.lock();
}
void Machine::unlock() {
  impl_->lock.unlock();
}

const MachineConfig& Machine::config() const {
  return impl_->config;
}

// The returned string is built before the guard releases the lock, so the caller's copy is
// unaffected by later output.
std::string Machine::console_output() const {
  std::lock_guard g(impl_->lock);
  return impl_->dos.console();
}

std::uint16_t Machine::program_segment() const {
  return impl_->cpu.program_segment();
}

}  // namespace pc
