/*
 * Answers a program's interrupt 21h calls: install() points the vector at a native routine that
 * runs call(), which picks a service by AH and works directly on the caller's registers. File and
 * memory requests go on to files_service() and memory_service(), which report through the carry
 * flag and AX. Output from the character, string and handle functions meets in console_write().
 * One value outlives a call on the input side: pending_scan_, the second half of an extended key.
 */
#include "pc/dos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "pc/dos_errors.h"
#include "pc/layout.h"

namespace pc {
namespace {

using namespace dos_error;

constexpr std::size_t kMaxPath = 128;

// Carry set tells the program that AX holds an error code instead of a result.
void fail(Regs& r, std::uint16_t error) {
  r.carry = true;
  r.ax = error;
}

// Clears carry explicitly, since the caller's register set may arrive with it set. Services
// without a result of their own pass r.ax back in, so AX stays as it was.
void succeed(Regs& r, std::uint16_t ax) {
  r.carry = false;
  r.ax = ax;
}

std::uint8_t hi(std::uint16_t w) {
  return static_cast<std::uint8_t>(w >> 8);
}
std::uint8_t lo(std::uint16_t w) {
  return static_cast<std::uint8_t>(w);
}

}  // namespace

// Keeps references only, so every object passed in must outlive this one.
Dos::Dos(Cpu& cpu, Memory& mem, DosArena& arena, DosFiles& files, Bios& bios,
         KeyboardController& keyboard, const MachineConfig& config)
    : cpu_(cpu),
      mem_(mem),
      arena_(arena),
      files_(files),
      bios_(bios),
      keyboard_(keyboard),
      config_(config) {}

// ---------------------------------------------------------------------------------------------
// Console

// The text goes through the BIOS teletype onto the text screen (a tab, as DOS's console device
// writes it, is spaces up to the next multiple of 8 columns) and to the host's stdout, where a
// CR LF is the host's own line end, '\n'.
void Dos::console_write(const char* text, std::size_t n) {
  std::string host_text;
  host_text.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A CR is dropped only when its LF follows in the same call; a lone CR, or one that ends the
    // text, is kept.
    if (!(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) host_text.push_back(text[i]);
  }
  console_ += host_text;
  if (config_.console_to_stdout) {
    std::FILE* out = config_.console_to_stderr ? stderr : stdout;
    std::fwrite(host_text.data(), 1, host_text.size(), out);
    std::fflush(out);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c != '\t') {
      bios_.teletype(c);
      continue;
    }
    // Writes at least one space, then reads the column back from the low byte of the BIOS cursor
    // word. From column 5 that is three spaces; from column 8 it is eight, up to 16.
    do {
      bios_.teletype(' ');
    } while ((mem_.seg_rd16(kBiosSeg, kBdaCursor) & 0xFF) % 8 != 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Memory

void Dos::memory_service(Regs& r, std::uint8_t ah) {
  std::uint16_t largest = 0;
  if (ah == 0x48) {
    std::uint16_t seg = 0;
    // With no program segment set, the block gets owner 0008h, because the arena takes owner 0 to
    // mean that the block owns itself.
    const std::uint16_t owner = cpu_.program_segment() != 0 ? cpu_.program_segment() : 0x0008;
    const std::uint16_t e = arena_.allocate(r.bx, owner, seg, largest);
    if (e != 0) {
      fail(r, e);
      r.bx = largest;
    } else {
      succeed(r, seg);
    }
  } else if (ah == 0x49) {
    const std::uint16_t e = arena_.free(r.es);
    if (e != 0)
      fail(r, e);
    else
      succeed(r, r.ax);
  } else {
    const std::uint16_t e = arena_.resize(r.es, r.bx, largest);
    if (e != 0) {
      fail(r, e);
      // BX is the caller's requested size, so it is replaced by the room available only when lack
      // of room was the reason.
      if (e == kInsufficientMemory) r.bx = largest;
    } else {
      succeed(r, r.ax);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Files

void Dos::files_service(Regs& r, std::uint8_t ah) {
  if (ah == 0x3D) {
    const std::uint8_t access = lo(r.ax) & 0x07;
    if (access > 2) return fail(r, kInvalidAccess);
    const std::string name = mem_.read_asciiz(r.ds, r.dx, kMaxPath);
    // A name of 128 characters or more is never looked up and reports file not found.
    const int fd = name.size() < kMaxPath ? files_.open_name(name) : -1;
    if (fd < 0) return fail(r, kFileNotFound);
    if (access == 1) {
      ::close(fd);
      return fail(r, kAccessDenied);  // nothing is ever written
    }
    const int h = files_.open(fd);
    // The handle table returns its error codes negated, so -4 becomes error 4. It has already
    // closed fd by then, so closing it here would be a second close.
    if (h < 0) return fail(r, static_cast<std::uint16_t>(-h));
    return succeed(r, static_cast<std::uint16_t>(h));
  }
  OpenFile* f = files_.find(r.bx);
  if (f == nullptr) return fail(r, kInvalidHandle);
  switch (ah) {
    case 0x3E:
      files_.close(r.bx);
      return succeed(r, r.ax);
    case 0x3F: {
      // Reading from a device handle succeeds with 0 bytes, which a program sees as end of file.
      if (f->kind != OpenFile::Kind::file) return succeed(r, 0);
      std::vector<std::uint8_t> buf(r.cx);
      // Reads at the handle's own DOS position and leaves the host descriptor's offset alone. At
      // end of file got is 0, which is success with AX 0.
      const ssize_t got = ::pread(f->fd, buf.data(), buf.size(), f->position);
      if (got < 0) return fail(r, kAccessDenied);
      mem_.copy_in(r.ds, r.dx, buf.data(), static_cast<std::size_t>(got));
      f->position += static_cast<std::uint32_t>(got);
      return succeed(r, static_cast<std::uint16_t>(got));
    }
    case 0x40: {
      if (f->kind != OpenFile::Kind::device_out) return fail(r, kAccessDenied);
      std::string text(r.cx, '\0');
      mem_.copy_out(text.data(), r.ds, r.dx, text.size());
      console_write(text.data(), text.size());
      return succeed(r, r.cx);
    }
    case 0x42: {
      // CX:DX is a signed distance: FFFFh:FFF0h is -16, so from the end of a 100-byte file the new
      // position is 84, returned as DX 0 and AX 84.
      const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.cx) << 16 | r.dx);
      const std::uint8_t whence = lo(r.ax);
      if (whence > 2) return fail(r, kInvalidFunction);
      std::int64_t base = 0;
      if (f->kind == OpenFile::Kind::file) {
        if (whence == 1) base = f->position;
        if (whence == 2) {
          struct stat st {};
          if (::fstat(f->fd, &st) != 0) return fail(r, kAccessDenied);
          base = st.st_size;
        }
      }
      // The sum is made in 64 bits so that a result below 0 or above 32 bits is caught here and
      // not wrapped. A position past the end of the file is accepted.
      const std::int64_t pos = base + offset;
      if (pos < 0 || pos > 0xFFFFFFFFll) return fail(r, kInvalidFunction);
      if (f->kind == OpenFile::Kind::file) f->position = static_cast<std::uint32_t>(pos);
      r.dx = static_cast<std::uint16_t>(pos >> 16);
      return succeed(r, static_cast<std::uint16_t>(pos));
    }
    default:
      return fail(r, kInvalidFunction);
  }
}

// ---------------------------------------------------------------------------------------------
// The dispatcher

void Dos::call(Regs& r) {
  const std::uint8_t ah = hi(r.ax);
  const std::uint8_t al = lo(r.ax);
  const auto set_al = [&](std::uint8_t v) {
    r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | v);
  };
  const auto key_waiting = [&] {
    if (pending_scan_ >= 0) return true;
    Regs k;
    k.ax = 0x0100;
    cpu_.raise(0x16, k, false);
    return !k.zero;
  };
  const auto read_key = [&]() -> std::uint8_t {
    // An extended key takes two reads: F1 arrives as AX 3B00h, gives 0 now and 3Bh next time. -1
    // means nothing is held, so any scan code, even 0, can be kept.
    if (pending_scan_ >= 0) {
      const auto scan = static_cast<std::uint8_t>(pending_scan_);
      pending_scan_ = -1;
      return scan;
    }
    Regs k;
    k.ax = 0x0000;
    cpu_.raise(0x16, k, false);
    if (lo(k.ax) == 0 || lo(k.ax) == 0xE0) {
      pending_scan_ = hi(k.ax);  // an extended key: 0 now, its scan code on the next read
      return 0;
    }
    return lo(k.ax);
  };
  switch (ah) {
    case 0x02: {
      const char c = static_cast<char>(lo(r.dx));
      console_write(&c, 1);
      set_al(static_cast<std::uint8_t>(c));
      break;
    }
    case 0x06:
      if (lo(r.dx) == 0xFF) {
        // read_key() would wait for a key, so it is called only once one is known to be there;
        // otherwise the zero flag is set and AL is 0.
        r.zero = !key_waiting();
        set_al(r.zero ? 0 : read_key());
      } else {
        const char c = static_cast<char>(lo(r.dx));
        console_write(&c, 1);
      }
      break;
    case 0x07:
    case 0x08:
      set_al(read_key());
      break;
    case 0x09: {
      std::string text;
      // The offset wraps within the segment, from FFFFh to 0000h, and the count ends the loop
      // after 64 KiB when there is no '$'.
      for (std::uint32_t i = 0; i < 0x10000; ++i) {
        const char c = static_cast<char>(mem_.seg_rd8(r.ds, static_cast<std::uint16_t>(r.dx + i)));
        if (c == '$') break;
        text.push_back(c);
      }
      console_write(text.data(), text.size());
      set_al('$');
      break;
    }
    case 0x0B:
      keyboard_.poll_key_source();
      set_al(key_waiting() ? 0xFF : 0x00);
      break;
    case 0x25:
      cpu_.set_vec(al, far_ptr<void>(r.ds, r.dx));
      break;
    case 0x30:
      r.ax = 0x0005;  // version 5.0
      r.bx = 0;
      r.cx = 0;
      break;
    case 0x35: {
      const far_ptr<void> v = cpu_.vec(al);
      r.es = v.seg();
      r.bx = v.off();
      break;
    }
    case 0x3D:
    case 0x3E:
    case 0x3F:
    case 0x40:
    case 0x42:
      files_service(r, ah);
      break;
    case 0x48:
    case 0x49:
    case 0x4A:
      memory_service(r, ah);
      break;
    case 0x4C:
      cpu_.unwind(RunResult::How::exited, al, {});
    case 0x62:
      r.bx = cpu_.program_segment();
      break;
    default:
      fail(r, kInvalidFunction);
      break;
  }
}

void Dos::install() {
  // Both routines capture this object, so it must stay alive as long as the CPU can reach them.
  // Interrupt 20h carries no exit code and ends the run with status 0.
  const far_ptr<void> dos{kBiosCodeSeg, kDosEntry};
  cpu_.set_native(dos, [this](Regs& r) { call(r); });
  cpu_.set_vec(0x21, dos);
  const far_ptr<void> terminate{kBiosCodeSeg, kTerminateEntry};
  cpu_.set_native(terminate, [this](Regs&) { cpu_.unwind(RunResult::How::exited, 0, {}); });
  cpu_.set_vec(0x20, terminate);
}

}  // namespace pc
