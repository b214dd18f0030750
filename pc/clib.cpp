// The platform's C library (pc.h) over the current machine: memory, the far heap, interrupts,
// vectors and ports (its files are in clib_files.cpp, its console in clib_console.cpp). Every
// function is one call into the model; the DOS services go through vector 21h, so a program's
// own handler sees them.
#include "pc/clib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pc {
namespace {

// One call into the model whose bytes written at seg:off may fall in the frame buffer.
void enter_writing(LibraryParts& m, std::uint16_t seg, std::uint16_t off, std::size_t n) {
  // The time is charged before the caller stores its bytes, so interrupts that fall due run ahead
  // of the write.
  m.cpu.enter(m.vga.write_cost_ns(seg, off, n));
}

// True when memcpy gives the same bytes as the byte loop: neither offset passes 64K, both ranges
// lie inside memory, and they do not overlap. With n = 2, linear 10000h and 0FFFFh share a byte,
// so the answer is false.
bool plain_copy_ok(far_ptr<void> dst, far_ptr<void> src, std::size_t n) {
  const std::uint32_t d = dst.linear(), s = src.linear();
  if (dst.off() + n > 0x10000 || src.off() + n > 0x10000) return false;
  if (d + n > kMemoryBytes || s + n > kMemoryBytes) return false;
  return d + n <= s || s + n <= d;
}

std::string fault_address(const char* what, far_ptr<void> p) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s %04X:%04X", what, p.seg(), p.off());
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The library's state

FILE* CLibrary::add_stream(int handle) {
  // streams_ owns the FILE. Each one is allocated by itself, so the pointer stays valid as the
  // vector grows, until remove_stream or end_run.
  auto stream = std::make_unique<FILE>();
  stream->handle = handle;
  FILE* fp = stream.get();
  streams_.push_back(std::move(stream));
  return fp;
}

// Compares addresses without reading through fp, so the pointer of a stream already closed can be
// asked about.
bool CLibrary::has_stream(const FILE* fp) const {
  return std::any_of(streams_.begin(), streams_.end(),
                     [fp](const auto& s) { return s.get() == fp; });
}

void CLibrary::remove_stream(const FILE* fp) {
  std::erase_if(streams_, [fp](const auto& s) { return s.get() == fp; });
}

std::optional<std::uint16_t> CLibrary::routine_offset(interrupt_routine fn) const {
  const auto it = routines_.find(fn);
  if (it == routines_.end()) return std::nullopt;
  return it->second;
}

std::uint16_t CLibrary::add_routine(interrupt_routine fn) {
  // The third routine gets 2 * 16 = 20h. This works because routines are never removed singly;
  // only end_run clears them, all at once.
  const auto off = static_cast<std::uint16_t>(routines_.size() * 16);
  routines_.emplace(fn, off);
  return off;
}

// The false result tells enable() that the lock has no level of its own to give back.
bool CLibrary::give_lock() {
  if (locks_ == 0) return false;
  --locks_;
  return true;
}

std::vector<std::uint16_t> CLibrary::end_run(DosFiles& files) {
  // Only the count is reset here; Cpu::end_run drops the lock levels themselves.
  locks_ = 0;
  for (auto& s : streams_) files.close(s->handle);
  streams_.clear();
  std::vector<std::uint16_t> offsets;
  for (const auto& [fn, off] : routines_) offsets.push_back(off);
  routines_.clear();
  return offsets;
}

// ---------------------------------------------------------------------------------------------
// Memory

std::uint8_t peekb(std::uint16_t seg, std::uint16_t off) {
  LibraryParts& m = current_parts();
  // Time passes before the read, so a program polling a byte in a loop lets interrupts in and sees
  // what their routines stored.
  m.cpu.enter();
  return m.mem.seg_rd8(seg, off);
}

int peek(std::uint16_t seg, std::uint16_t off) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  // The word is sign-extended as a 16-bit int would be: FFFFh comes back as -1.
  return static_cast<std::int16_t>(m.mem.seg_rd16(seg, off));
}

void pokeb(std::uint16_t seg, std::uint16_t off, std::uint8_t value) {
  LibraryParts& m = current_parts();
  enter_writing(m, seg, off, 1);
  m.mem.seg_wr8(seg, off, value);
}

void poke(std::uint16_t seg, std::uint16_t off, int value) {
  LibraryParts& m = current_parts();
  enter_writing(m, seg, off, 2);
  m.mem.seg_wr16(seg, off, static_cast<std::uint16_t>(value));
}

void _fmemcpy(far_ptr<void> dst, far_ptr<void> src, std::size_t n) {
  LibraryParts& m = current_parts();
  enter_writing(m, dst.seg(), dst.off(), n);
  if (plain_copy_ok(dst, src, n)) {
    std::memcpy(m.mem.data() + dst.linear(), m.mem.data() + src.linear(), n);
    return;
  }
  // The order matters when the ranges overlap: copying 3 bytes from an address to the next one
  // repeats the first byte through all of them. Offsets are 16 bits wide and wrap from FFFFh to 0
  // within the segment.
  for (std::size_t i = 0; i < n; ++i) {  // ascending, byte by byte, as the string instruction
    const auto k = static_cast<std::uint16_t>(i);
    m.mem.seg_wr8(dst.seg(), static_cast<std::uint16_t>(dst.off() + k),
                  m.mem.seg_rd8(src.seg(), static_cast<std::uint16_t>(src.off() + k)));
  }
}

void _fmemcpy(void* dst, far_ptr<void> src, std::size_t n) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  m.mem.copy_out(dst, src.seg(), src.off(), n);
}

void _fmemcpy(far_ptr<void> dst, const void* src, std::size_t n) {
  LibraryParts& m = current_parts();
  enter_writing(m, dst.seg(), dst.off(), n);
  m.mem.copy_in(dst.seg(), dst.off(), src, n);
}

void _fmemset(far_ptr<void> dst, int c, std::size_t n) {
  LibraryParts& m = current_parts();
  enter_writing(m, dst.seg(), dst.off(), n);
  m.mem.fill(dst.seg(), dst.off(), static_cast<std::uint8_t>(c & 0xFF), n);
}

int _fmemcmp(far_ptr<void> a, far_ptr<void> b, std::size_t n) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  for (std::size_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::uint16_t>(i);
    const int x = m.mem.seg_rd8(a.seg(), static_cast<std::uint16_t>(a.off() + k));
    const int y = m.mem.seg_rd8(b.seg(), static_cast<std::uint16_t>(b.off() + k));
    // Bytes compare as unsigned: 80h against 7Fh gives 1. With n = 0 the loop never runs and the
    // blocks count as equal.
    if (x != y) return x - y;
  }
  return 0;
}

far_ptr<void> far_data(const void* src, std::size_t n) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  if (n > kFarDataBytes) m.cpu.fault("far_data: more than 4096 bytes");
  // One area serves all calls, so the next far_data overwrites these bytes; a caller must be done
  // with the pointer by then.
  const far_ptr<void> at{data_seg(m), kFarDataArea};
  m.mem.copy_in(at.seg(), at.off(), src, n);
  return at;
}

// ---------------------------------------------------------------------------------------------
// Far heap

far_ptr<void> farmalloc(unsigned long nbytes) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  // FFFF0h bytes are FFFFh paragraphs, the largest count that BX can carry.
  if (nbytes == 0 || nbytes > 0xFFFF0ul) return nullptr;
  Regs r = program_regs(m);
  // Rounds up to whole paragraphs: 17 bytes give (17 + 15) / 16 = 2.
  r.bx = static_cast<std::uint16_t>((nbytes + 15) / 16);
  r = dos_call(m, 0x4800, r);
  if (r.carry) return nullptr;
  // A block always starts at offset 0 of its segment, which farfree relies on.
  return {r.ax, 0};
}

void farfree(far_ptr<void> block) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  if (!block) return;
  // No farmalloc block has another offset, so such a pointer goes straight to the fault below, as
  // does a block that DOS refuses to free. A null pointer has already returned without effect.
  if (block.off() == 0) {
    Regs r = program_regs(m);
    r.es = block.seg();
    r = dos_call(m, 0x4900, r);
    if (!r.carry) return;
  }
  m.cpu.fault(fault_address("farfree of a block that is not a far-heap block:", block));
}

unsigned long farcoreleft() {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  Regs r = program_regs(m);
  // A request for FFFFh paragraphs is meant to fail: DOS then reports the largest free block in
  // BX. The result is thus the largest single block, not the sum of the free ones; BX = 1000h
  // gives 65536 bytes.
  r.bx = 0xFFFF;
  r = dos_call(m, 0x4800, r);
  if (!r.carry) {  // cannot happen below A000h; give the block back all the same
    Regs f;
    f.es = r.ax;
    dos_call(m, 0x4900, f);
    return 0xFFFFul * 16;
  }
  return static_cast<unsigned long>(r.bx) * 16;
}

// ---------------------------------------------------------------------------------------------
// Interrupts, vectors, ports

namespace {
// Shared by int86, which passes no segs, and int86x. All inputs are copied into r before the
// interrupt and results are written only after it, so in and out may be the same object.
int software_interrupt(LibraryParts& m, int intno, const REGS* in, REGS* out, SREGS* segs) {
  m.cpu.enter();
  Regs r = program_regs(m);
  if (in != nullptr) {
    r.ax = in->x.ax;
    r.bx = in->x.bx;
    r.cx = in->x.cx;
    r.dx = in->x.dx;
    r.si = in->x.si;
    r.di = in->x.di;
  }
  // Without segs both segments point at the program's data segment, so offsets of its own data
  // work as they are.
  r.ds = segs != nullptr ? segs->ds : data_seg(m);
  r.es = segs != nullptr ? segs->es : data_seg(m);
  m.cpu.raise(intno, r, false);
  if (out != nullptr) {
    out->x.ax = r.ax;
    out->x.bx = r.bx;
    out->x.cx = r.cx;
    out->x.dx = r.dx;
    out->x.si = r.si;
    out->x.di = r.di;
    out->x.cflag = r.carry ? 1 : 0;
    // Builds the x86 flags word: bit 1 always reads as one, bit 9 is the interrupt flag, carry is
    // bit 0 and zero bit 6. With both set the word is 0243h.
    out->x.flags =
        static_cast<std::uint16_t>(0x0202 | (r.carry ? 0x0001 : 0) | (r.zero ? 0x0040 : 0));
  }
  if (segs != nullptr) {
    segs->ds = r.ds;
    segs->es = r.es;
  }
  return r.ax;
}
}  // namespace

int int86(int intno, const REGS* in, REGS* out) {
  return software_interrupt(current_parts(), intno, in, out, nullptr);
}

int int86x(int intno, const REGS* in, REGS* out, SREGS* segs) {
  return software_interrupt(current_parts(), intno, in, out, segs);
}

far_ptr<void> getvect(int intno) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  // The vector number travels in AL, so vector 9 is asked for with AX = 3509h; the address returns
  // in ES:BX.
  const Regs r = dos_call(m, static_cast<std::uint16_t>(0x3500 | (intno & 0xFF)));
  return {r.es, r.bx};
}

void setvect(int intno, far_ptr<void> isr) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  Regs r = program_regs(m);
  // The service takes the new address in DS:DX, so DS leaves the data segment for this call.
  r.ds = isr.seg();
  r.dx = isr.off();
  dos_call(m, static_cast<std::uint16_t>(0x2500 | (intno & 0xFF)), r);
}

far_ptr<void> routine_address(interrupt_routine fn) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  if (fn == nullptr) m.cpu.fault("routine_address of a null function");
  const auto code = static_cast<std::uint16_t>(m.cpu.program_segment() + kCodeSegOffset);
  // Held from the lookup to the registration, so the count and the new offset agree. set_native
  // takes the lock again, which works because it counts levels.
  std::lock_guard g(m.lock);
  // A function keeps its first address for the whole run, so asking again uses up no further
  // place.
  if (const auto off = m.lib.routine_offset(fn)) return {code, *off};
  if (m.lib.routine_count() >= static_cast<std::size_t>(kMaxRoutines)) {
    m.cpu.fault("more than 256 interrupt routines in the program");
  }
  const std::uint16_t off = m.lib.add_routine(fn);
  m.cpu.set_native({code, off}, [fn](Regs&) { fn(); });
  return {code, off};
}

void disable() {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  m.lock.lock();
  // Counted while the lock is held; each level taken here is given back by one call of enable().
  m.lib.take_lock();
  m.cpu.set_interrupt_flag(false);
}

void enable() {
  LibraryParts& m = current_parts();
  m.cpu.set_interrupt_flag(true);
  if (m.lib.give_lock()) m.lock.unlock();
  // Comes last, with the flag on again, so that an interrupt held back since disable() can be
  // delivered at once.
  m.cpu.enter();
}

std::uint8_t inportb(int port) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  // Taken after enter(), because Cpu::pace does nothing while this thread holds the lock.
  std::lock_guard g(m.lock);
  return m.ports.in(port);
}

void outportb(int port, std::uint8_t value) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  std::lock_guard g(m.lock);
  m.ports.out(port, value);
}

}  // namespace pc
