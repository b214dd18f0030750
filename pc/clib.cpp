// The platform's C library (pc.h) over the current machine. Every function is one call into the
// model; the DOS services go through vector 21h, so a program's own handler sees them.
#include "pc/clib.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pc/internal.h"

namespace pc {
namespace {

using Impl = Machine::Impl;

// Gives the program its C run-time calls on the emulated machine. A typical call fetches the
// current machine, enters the model, then either works on the model's bytes directly or loads
// registers and raises interrupt 21h through dos(), with carry read as failure. Host strings and
// buffers pass through fixed areas in the program's data segment on their way to and from DOS.
// CLibrary holds what outlives a call: the open streams, the routine offsets and the count of
// locks taken by disable().
std::uint16_t data_seg(const Impl& m) {
  return static_cast<std::uint16_t>(m.psp + kDataSegOffset);
}

// Registers as the program's code sets them up: DS and ES at its data segment.
Regs program_regs(const Impl& m) {
  Regs r;
  r.ds = data_seg(m);
  r.es = data_seg(m);
  return r;
}

// Registers go in by value; the returned copy holds what the handler left, so results and carry
// must be read from it.
Regs dos(Impl& m, std::uint16_t ax, Regs r) {
  r.ax = ax;
  m.raise(0x21, r, false);
  return r;
}

Regs dos(Impl& m, std::uint16_t ax) {
  return dos(m, ax, program_regs(m));
}

// One call into the model whose bytes written at seg:off may fall in the frame buffer.
void enter_writing(Impl& m, std::uint16_t seg, std::uint16_t off, std::size_t n) {
  m.enter(m.vga.write_cost_ns(seg, off, n));
}

// True when one memcpy gives the same result as the byte loop: no wrap, no overlap, all inside
// memory. Offset FFF0h with n = 20h reaches 10010h and is refused.
bool plain_copy_ok(far_ptr<void> dst, far_ptr<void> src, std::size_t n) {
  // Overlap is judged on linear addresses because two seg:off pairs can name one byte: 1000:0010
  // and 1001:0000 are both 10010h.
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
  // Each stream is allocated on its own, so the FILE* given out stays valid when the vector grows.
  auto stream = std::make_unique<FILE>();
  stream->handle = handle;
  FILE* fp = stream.get();
  streams_.push_back(std::move(stream));
  return fp;
}

bool CLibrary::has_stream(const FILE* fp) const {
  // Compares addresses without following fp, so it can be asked about null or a pointer whose
  // stream is gone.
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
  // Offsets are 16 apart: the first routine gets 0000h, the third 0020h. They stay distinct
  // because end_run drops all entries together.
  const auto off = static_cast<std::uint16_t>(routines_.size() * 16);
  routines_.emplace(fn, off);
  return off;
}

bool CLibrary::give_lock() {
  if (locks_ == 0) return false;
  --locks_;
  return true;
}

std::vector<std::uint16_t> CLibrary::end_run(DosFiles& files) {
  locks_ = 0;
  // Closes through DosFiles directly, not through vector 21h. Streams that fclose has removed are
  // no longer listed here.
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
  Impl& m = current_impl();
  m.enter();
  return m.mem.seg_rd8(seg, off);
}

int peek(std::uint16_t seg, std::uint16_t off) {
  Impl& m = current_impl();
  m.enter();
  // Sign-extended as a 16-bit int would be: a stored FFFFh comes back as -1.
  return static_cast<std::int16_t>(m.mem.seg_rd16(seg, off));
}

void pokeb(std::uint16_t seg, std::uint16_t off, std::uint8_t value) {
  Impl& m = current_impl();
  enter_writing(m, seg, off, 1);
  m.mem.seg_wr8(seg, off, value);
}

void poke(std::uint16_t seg, std::uint16_t off, int value) {
  Impl& m = current_impl();
  enter_writing(m, seg, off, 2);
  m.mem.seg_wr16(seg, off, static_cast<std::uint16_t>(value));
}

void _fmemcpy(far_ptr<void> dst, far_ptr<void> src, std::size_t n) {
  Impl& m = current_impl();
  enter_writing(m, dst.seg(), dst.off(), n);
  if (plain_copy_ok(dst, src, n)) {
    std::memcpy(m.mem.data() + dst.linear(), m.mem.data() + src.linear(), n);
    return;
  }
  // With dst one byte above src, the bytes 1 2 3 4 and n = 3 become 1 1 1 1, which memcpy would
  // not promise. Offsets wrap at 64K within their segments.
  for (std::size_t i = 0; i < n; ++i) {  // ascending, byte by byte, as the string instruction
    const auto k = static_cast<std::uint16_t>(i);
    m.mem.seg_wr8(dst.seg(), static_cast<std::uint16_t>(dst.off() + k),
                  m.mem.seg_rd8(src.seg(), static_cast<std::uint16_t>(src.off() + k)));
  }
}

void _fmemcpy(void* dst, far_ptr<void> src, std::size_t n) {
  Impl& m = current_impl();
  m.enter();
  m.mem.copy_out(dst, src.seg(), src.off(), n);
}

void _fmemcpy(far_ptr<void> dst, const void* src, std::size_t n) {
  Impl& m = current_impl();
  enter_writing(m, dst.seg(), dst.off(), n);
  m.mem.copy_in(dst.seg(), dst.off(), src, n);
}

void _fmemset(far_ptr<void> dst, int c, std::size_t n) {
  Impl& m = current_impl();
  enter_writing(m, dst.seg(), dst.off(), n);
  m.mem.fill(dst.seg(), dst.off(), static_cast<std::uint8_t>(c & 0xFF), n);
}

int _fmemcmp(far_ptr<void> a, far_ptr<void> b, std::size_t n) {
  Impl& m = current_impl();
  m.enter();
  for (std::size_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::uint16_t>(i);
    const int x = m.mem.seg_rd8(a.seg(), static_cast<std::uint16_t>(a.off() + k));
    const int y = m.mem.seg_rd8(b.seg(), static_cast<std::uint16_t>(b.off() + k));
    if (x != y) return x - y;
  }
  return 0;
}

far_ptr<void> far_data(const void* src, std::size_t n) {
  Impl& m = current_impl();
  m.enter();
  if (n > kFarDataBytes) m.fault("far_data: more than 4096 bytes");
  // All calls share this one area, so the next far_data overwrites what this pointer names.
  const far_ptr<void> at{data_seg(m), kFarDataArea};
  m.mem.copy_in(at.seg(), at.off(), src, n);
  return at;
}

// ---------------------------------------------------------------------------------------------
// Far heap

far_ptr<void> farmalloc(unsigned long nbytes) {
  Impl& m = current_impl();
  m.enter();
  // FFFF0h is FFFFh paragraphs of 16 bytes, the most BX can ask for. Sizes round up: 100 bytes
  // take 7 paragraphs.
  if (nbytes == 0 || nbytes > 0xFFFF0ul) return nullptr;
  Regs r = program_regs(m);
  r.bx = static_cast<std::uint16_t>((nbytes + 15) / 16);
  r = dos(m, 0x4800, r);
  if (r.carry) return nullptr;
  return {r.ax, 0};
}

void farfree(far_ptr<void> block) {
  Impl& m = current_impl();
  m.enter();
  if (!block) return;
  // farmalloc returns offset 0, so another offset cannot be a block's start. A segment that DOS
  // refuses falls through to the same fault.
  if (block.off() == 0) {
    Regs r = program_regs(m);
    r.es = block.seg();
    r = dos(m, 0x4900, r);
    if (!r.carry) return;
  }
  m.fault(fault_address("farfree of a block that is not a far-heap block:", block));
}

unsigned long farcoreleft() {
  Impl& m = current_impl();
  m.enter();
  Regs r = program_regs(m);
  // The request is meant to fail: DOS then returns the largest free block in BX, in paragraphs. BX
  // = 2000h gives 131072 bytes, the size of that one block.
  r.bx = 0xFFFF;
  r = dos(m, 0x4800, r);
  if (!r.carry) {  // cannot happen below A000h; give the block back all the same
    Regs f;
    f.es = r.ax;
    dos(m, 0x4900, f);
    return 0xFFFFul * 16;
  }
  return static_cast<unsigned long>(r.bx) * 16;
}

// ---------------------------------------------------------------------------------------------
// Interrupts, vectors, ports

namespace {
int software_interrupt(Impl& m, int intno, const REGS* in, REGS* out, SREGS* segs) {
  m.enter();
  Regs r = program_regs(m);
  if (in != nullptr) {
    r.ax = in->x.ax;
    r.bx = in->x.bx;
    r.cx = in->x.cx;
    r.dx = in->x.dx;
    r.si = in->x.si;
    r.di = in->x.di;
  }
  r.ds = segs != nullptr ? segs->ds : data_seg(m);
  r.es = segs != nullptr ? segs->es : data_seg(m);
  m.raise(intno, r, false);
  if (out != nullptr) {
    out->x.ax = r.ax;
    out->x.bx = r.bx;
    out->x.cx = r.cx;
    out->x.dx = r.dx;
    out->x.si = r.si;
    out->x.di = r.di;
    out->x.cflag = r.carry ? 1 : 0;
    // Bit 0 is carry and bit 6 zero; 0202h adds the interrupt flag and the fixed bit 1. Both flags
    // set give 0243h.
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
  return software_interrupt(current_impl(), intno, in, out, nullptr);
}

int int86x(int intno, const REGS* in, REGS* out, SREGS* segs) {
  return software_interrupt(current_impl(), intno, in, out, segs);
}

far_ptr<void> getvect(int intno) {
  Impl& m = current_impl();
  m.enter();
  const Regs r = dos(m, static_cast<std::uint16_t>(0x3500 | (intno & 0xFF)));
  return {r.es, r.bx};
}

void setvect(int intno, far_ptr<void> isr) {
  Impl& m = current_impl();
  m.enter();
  Regs r = program_regs(m);
  // DOS function 25h takes the handler in DS:DX, so DS leaves the program's data segment for this
  // call.
  r.ds = isr.seg();
  r.dx = isr.off();
  dos(m, static_cast<std::uint16_t>(0x2500 | (intno & 0xFF)), r);
}

far_ptr<void> routine_address(interrupt_routine fn) {
  Impl& m = current_impl();
  m.enter();
  if (fn == nullptr) m.fault("routine_address of a null function");
  const auto code = static_cast<std::uint16_t>(m.psp + kCodeSegOffset);
  // Held from the lookup to set_native so that they count as one step. A function already
  // registered gets its first address again.
  std::lock_guard g(m.lock);
  if (const auto off = m.clib.routine_offset(fn)) return {code, *off};
  if (m.clib.routine_count() >= static_cast<std::size_t>(kMaxRoutines)) {
    m.fault("more than 256 interrupt routines in the program");
  }
  const std::uint16_t off = m.clib.add_routine(fn);
  m.set_native({code, off}, [fn](Regs&) { fn(); });
  return {code, off};
}

void disable() {
  Impl& m = current_impl();
  m.enter();
  // The lock stays taken after the return, until enable(). Calls in between, such as inportb, lock
  // it again on the same thread, so it has to be re-entrant.
  m.lock.lock();
  m.clib.take_lock();
  m.interrupt_flag = false;
}

void enable() {
  Impl& m = current_impl();
  m.interrupt_flag = true;
  // Releases one lock per call, and none without a matching disable(). enter() follows the
  // release, so it runs without this call's lock.
  if (m.clib.give_lock()) m.lock.unlock();
  m.enter();
}

std::uint8_t inportb(int port) {
  Impl& m = current_impl();
  m.enter();
  std::lock_guard g(m.lock);
  return m.ports.in(port);
}

void outportb(int port, std::uint8_t value) {
  Impl& m = current_impl();
  m.enter();
  std::lock_guard g(m.lock);
  m.ports.out(port, value);
}

// ---------------------------------------------------------------------------------------------
// Files

int open(const char* path, int access) {
  Impl& m = current_impl();
  m.enter();
  if (path == nullptr) return -1;
  const std::size_t len = std::strlen(path);
  // The terminator must fit as well, so a name may have at most kNameAreaBytes - 1 characters.
  if (len >= kNameAreaBytes) return -1;
  m.mem.copy_in(data_seg(m), kNameArea, path, len + 1);
  std::uint8_t mode = 0;
  // DOS wants 0 for reading, 1 for writing and 2 for both; other bits such as O_BINARY have no
  // effect.
  if (access & O_RDWR)
    mode = 2;
  else if (access & O_WRONLY)
    mode = 1;
  Regs r = program_regs(m);
  r.dx = kNameArea;
  r = dos(m, static_cast<std::uint16_t>(0x3D00 | mode), r);
  return r.carry ? -1 : r.ax;
}

namespace {
// Reads through DOS into the model's memory at seg:off; bytes read, or -1.
long dos_read(Impl& m, int handle, std::uint16_t seg, std::uint16_t off, unsigned long n,
              void* host) {
  unsigned long total = 0;
  while (total < n) {
    const auto want =
        static_cast<std::uint16_t>(std::min<unsigned long>(n - total, kTransferBytes));
    Regs r = program_regs(m);
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = want;
    // A host buffer has no far address, so DOS fills the transfer area and the bytes are copied
    // out; a far buffer is filled in place.
    r.ds = host != nullptr ? data_seg(m) : seg;
    r.dx = host != nullptr ? kTransferArea : static_cast<std::uint16_t>(off + total);
    r = dos(m, 0x3F00, r);
    // An error after some bytes have arrived reports those bytes; -1 means that none had.
    if (r.carry) return total > 0 ? static_cast<long>(total) : -1;
    if (host != nullptr) {
      m.mem.copy_out(static_cast<std::uint8_t*>(host) + total, data_seg(m), kTransferArea, r.ax);
    }
    total += r.ax;
    // A short piece ends the loop; at end of file, 0 bytes would otherwise repeat for ever.
    if (r.ax < want) break;
  }
  return static_cast<long>(total);
}
}  // namespace

int read(int handle, void* buf, unsigned n) {
  Impl& m = current_impl();
  m.enter();
  // dos_read takes a null host pointer as the sign for a far buffer, so null must stop here or DOS
  // would write at 0000:0000.
  if (buf == nullptr && n > 0) return -1;
  return static_cast<int>(dos_read(m, handle, 0, 0, std::min<unsigned>(n, INT_MAX), buf));
}

int read(int handle, far_ptr<void> buf, unsigned n) {
  Impl& m = current_impl();
  m.enter();
  return static_cast<int>(
      dos_read(m, handle, buf.seg(), buf.off(), std::min<unsigned>(n, INT_MAX), nullptr));
}

long lseek(int handle, long offset, int whence) {
  Impl& m = current_impl();
  m.enter();
  // DOS takes a 32-bit offset in CX:DX and whence in AL. An offset of -2 becomes CX = FFFFh, DX =
  // FFFEh.
  if (whence < 0 || whence > 2 || offset < INT32_MIN || offset > INT32_MAX) return -1;
  Regs r = program_regs(m);
  r.bx = static_cast<std::uint16_t>(handle);
  const auto o = static_cast<std::uint32_t>(static_cast<std::int32_t>(offset));
  r.cx = static_cast<std::uint16_t>(o >> 16);
  r.dx = static_cast<std::uint16_t>(o);
  r = dos(m, static_cast<std::uint16_t>(0x4200 | whence), r);
  if (r.carry) return -1;
  return static_cast<long>(static_cast<std::uint32_t>(r.dx) << 16 | r.ax);
}

int close(int handle) {
  Impl& m = current_impl();
  m.enter();
  Regs r = program_regs(m);
  r.bx = static_cast<std::uint16_t>(handle);
  r = dos(m, 0x3E00, r);
  return r.carry ? -1 : 0;
}

FILE* fopen(const char* path, const char* mode) {
  // Only the first letter counts: "rb" and "r+" both open for reading.
  if (mode == nullptr || mode[0] != 'r') {
    current_impl().enter();
    return nullptr;  // nothing is ever written
  }
  const int h = open(path, O_RDONLY | O_BINARY);
  if (h < 0) return nullptr;
  Impl& m = current_impl();
  return m.clib.add_stream(h);
}

namespace {
std::size_t stream_read(FILE* fp, std::size_t size, std::size_t n,
                        const std::function<long(unsigned long)>& reader) {
  Impl& m = current_impl();
  m.enter();
  // The list is checked before fp is followed, here or in the reader.
  if (!m.clib.has_stream(fp) || size == 0 || n == 0) return 0;
  // The byte count must fit in 32 bits: size and n of 65536 each are refused, since FFFFFFFFh /
  // 10000h is FFFFh.
  if (n > 0xFFFFFFFFul / size) {
    fp->error = true;
    return 0;
  }
  const long got = reader(size * n);
  if (got < 0) {
    fp->error = true;
    return 0;
  }
  if (static_cast<unsigned long>(got) < size * n) fp->eof = true;
  // Only whole items count: 10 bytes with size 4 give 2, though the file position is past all 10.
  return static_cast<std::size_t>(got) / size;
}
}  // namespace

std::size_t fread(void* ptr, std::size_t size, std::size_t n, FILE* fp) {
  if (ptr == nullptr) return 0;
  return stream_read(fp, size, n, [&](unsigned long bytes) {
    return dos_read(current_impl(), fp->handle, 0, 0, bytes, ptr);
  });
}

std::size_t fread(far_ptr<void> ptr, std::size_t size, std::size_t n, FILE* fp) {
  return stream_read(fp, size, n, [&](unsigned long bytes) {
    return dos_read(current_impl(), fp->handle, ptr.seg(), ptr.off(), bytes, nullptr);
  });
}

int fclose(FILE* fp) {
  Impl& m = current_impl();
  m.enter();
  if (!m.clib.has_stream(fp)) return -1;
  Regs r = program_regs(m);
  r.bx = static_cast<std::uint16_t>(fp->handle);
  dos(m, 0x3E00, r);
  // The stream goes whatever DOS answered.
  m.clib.remove_stream(fp);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Console

int printf(const char* fmt, ...) {
  Impl& m = current_impl();
  m.enter();
  va_list args;
  va_start(args, fmt);
  // vsnprintf uses up its argument list, and two passes are needed: one to measure, one to write.
  va_list copy;
  va_copy(copy, args);
  const int len = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (len < 0) {
    va_end(args);
    return -1;
  }
  std::string text(static_cast<std::size_t>(len) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, args);
  va_end(args);
  text.pop_back();
  // stdout is a text-mode stream: each '\n' reaches DOS as CR LF, never split between writes.
  std::string dos_text;
  dos_text.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n') dos_text.push_back('\r');
    dos_text.push_back(c);
  }
  for (std::size_t at = 0; at < dos_text.size();) {
    std::size_t n = std::min<std::size_t>(dos_text.size() - at, kTransferBytes);
    // A piece that would end on CR with more to come leaves the CR to the next one. n > 1 keeps a
    // piece from shrinking to 0 and looping for ever.
    if (n > 1 && dos_text[at + n - 1] == '\r' && at + n < dos_text.size()) --n;
    m.mem.copy_in(data_seg(m), kTransferArea, dos_text.data() + at, n);
    Regs r = program_regs(m);
    r.bx = 1;
    r.cx = static_cast<std::uint16_t>(n);
    r.dx = kTransferArea;
    dos(m, 0x4000, r);
    at += n;
  }
  // The length before CRs were added: "a\n" returns 2 although 3 bytes went to DOS.
  return len;
}

int getch() {
  Impl& m = current_impl();
  m.enter();
  return dos(m, 0x0700).ax & 0xFF;
}

int kbhit() {
  Impl& m = current_impl();
  m.enter();
  // DOS answers FFh in AL when a key is ready; here that becomes 1.
  return (dos(m, 0x0B00).ax & 0xFF) != 0 ? 1 : 0;
}

namespace {
void terminal_code(const Impl& m, const char* code) {
  // Escape codes go out only to a real terminal, so redirected output stays free of them.
  if (m.config.console_to_stdout && ::isatty(STDOUT_FILENO)) {
    std::fputs(code, stdout);
    std::fflush(stdout);
  }
}
}  // namespace

void clrscr() {
  Impl& m = current_impl();
  m.enter();
  {
    // The inner block ends the lock before anything is written to the host's terminal.
    std::lock_guard g(m.lock);
    if (m.vga.mode() == 3) m.bios.clear_text();
    // The cursor goes home in other modes too, where the text is not cleared.
    m.mem.seg_wr16(kBiosSeg, kBdaCursor, 0);
  }
  terminal_code(m, "\x1b[2J\x1b[H");
}

void gotoxy(int x, int y) {
  Impl& m = current_impl();
  m.enter();
  if (x < 1 || x > 80 || y < 1 || y > 25) return;
  {
    std::lock_guard g(m.lock);
    // Row in the high byte, column in the low, both from 0: gotoxy(10, 5) stores 0409h.
    m.mem.seg_wr16(kBiosSeg, kBdaCursor, static_cast<std::uint16_t>((y - 1) << 8 | (x - 1)));
  }
  char code[24];
  std::snprintf(code, sizeof code, "\x1b[%d;%dH", y, x);
  terminal_code(m, code);
}

void exit(int status) {
  Impl& m = current_impl();
  m.enter();
  // One byte of status survives: 256 ends as 0, -1 as 255.
  dos(m, static_cast<std::uint16_t>(0x4C00 | (status & 0xFF)));
  // Ends the run should the DOS call come back, as it can when the program has its own handler on
  // vector 21h.
  m.unwind(RunResult::How::exited, status & 0xFF, {});
}

}  // namespace pc
