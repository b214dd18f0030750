// The C library's files: handles and buffered streams over DOS's file services.
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include "pc/clib.h"

namespace pc {

// ---------------------------------------------------------------------------------------------
// Files

int open(const char* path, int access) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  if (path == nullptr) return -1;
  const std::size_t len = std::strlen(path);
  // The closing null must fit too, so a path of exactly kNameAreaBytes characters is refused.
  if (len >= kNameAreaBytes) return -1;
  m.mem.copy_in(data_seg(m), kNameArea, path, len + 1);
  // Any access without O_RDWR or O_WRONLY means reading; other bits, such as O_BINARY, are not
  // looked at.
  std::uint8_t mode = 0;
  if (access & O_RDWR)
    mode = 2;
  else if (access & O_WRONLY)
    mode = 1;
  Regs r = program_regs(m);
  r.dx = kNameArea;
  r = dos_call(m, static_cast<std::uint16_t>(0x3D00 | mode), r);
  return r.carry ? -1 : r.ax;
}

namespace {
// Reads through DOS into the model's memory at seg:off; bytes read, or -1.
long dos_read(LibraryParts& m, int handle, std::uint16_t seg, std::uint16_t off, unsigned long n,
              void* host) {
  unsigned long total = 0;
  while (total < n) {
    const auto want =
        static_cast<std::uint16_t>(std::min<unsigned long>(n - total, kTransferBytes));
    Regs r = program_regs(m);
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = want;
    r.ds = host != nullptr ? data_seg(m) : seg;
    r.dx = host != nullptr ? kTransferArea : static_cast<std::uint16_t>(off + total);
    r = dos_call(m, 0x3F00, r);
    // An error after some pieces returns the bytes already read; -1 means that nothing was.
    if (r.carry) return total > 0 ? static_cast<long>(total) : -1;
    if (host != nullptr) {
      m.mem.copy_out(static_cast<std::uint8_t*>(host) + total, data_seg(m), kTransferArea, r.ax);
    }
    total += r.ax;
    // A piece shorter than asked for marks the end of the data, so no further call is made.
    if (r.ax < want) break;
  }
  return static_cast<long>(total);
}
}  // namespace

int read(int handle, void* buf, unsigned n) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  if (buf == nullptr && n > 0) return -1;
  // The cap keeps the byte count within the int that is returned.
  return static_cast<int>(dos_read(m, handle, 0, 0, std::min<unsigned>(n, INT_MAX), buf));
}

int read(int handle, far_ptr<void> buf, unsigned n) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  return static_cast<int>(
      dos_read(m, handle, buf.seg(), buf.off(), std::min<unsigned>(n, INT_MAX), nullptr));
}

long lseek(int handle, long offset, int whence) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  if (whence < 0 || whence > 2 || offset < INT32_MIN || offset > INT32_MAX) return -1;
  Regs r = program_regs(m);
  r.bx = static_cast<std::uint16_t>(handle);
  // DOS takes the offset as two 16-bit halves: -2 is FFFFFFFEh, sent as CX = FFFFh and DX = FFFEh.
  const auto o = static_cast<std::uint32_t>(static_cast<std::int32_t>(offset));
  r.cx = static_cast<std::uint16_t>(o >> 16);
  r.dx = static_cast<std::uint16_t>(o);
  r = dos_call(m, static_cast<std::uint16_t>(0x4200 | whence), r);
  if (r.carry) return -1;
  // The new position returns in DX:AX: DX = 1 and AX = 10h make 65552.
  return static_cast<long>(static_cast<std::uint32_t>(r.dx) << 16 | r.ax);
}

int close(int handle) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  Regs r = program_regs(m);
  r.bx = static_cast<std::uint16_t>(handle);
  r = dos_call(m, 0x3E00, r);
  return r.carry ? -1 : 0;
}

FILE* fopen(const char* path, const char* mode) {
  // Only the first letter counts, so "r+" also opens for reading only. A refused mode still costs
  // one call's time.
  if (mode == nullptr || mode[0] != 'r') {
    current_parts().cpu.enter();
    return nullptr;  // nothing is ever written
  }
  const int h = open(path, O_RDONLY | O_BINARY);
  if (h < 0) return nullptr;
  LibraryParts& m = current_parts();
  return m.lib.add_stream(h);
}

namespace {
// Both fread forms come through here and differ only in the reader, which is called with a byte
// count once the checks have passed.
std::size_t stream_read(FILE* fp, std::size_t size, std::size_t n,
                        const std::function<long(unsigned long)>& reader) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  // The stream check comes before any use of fp; the readers take fp->handle only after it.
  if (!m.lib.has_stream(fp) || size == 0 || n == 0) return 0;
  // Dividing avoids overflow in the product: size 2 with n = 80000000h exceeds the limit of
  // 7FFFFFFFh and is an error.
  if (n > 0xFFFFFFFFul / size) {
    fp->error = true;
    return 0;
  }
  const long got = reader(size * n);
  if (got < 0) {
    fp->error = true;
    return 0;
  }
  // A read that ends exactly at the end of the file leaves eof clear; the next one sets it.
  if (static_cast<unsigned long>(got) < size * n) fp->eof = true;
  // Only whole items count: 10 bytes with size 4 return 2, though all 10 were stored.
  return static_cast<std::size_t>(got) / size;
}
}  // namespace

std::size_t fread(void* ptr, std::size_t size, std::size_t n, FILE* fp) {
  if (ptr == nullptr) return 0;
  return stream_read(fp, size, n, [&](unsigned long bytes) {
    return dos_read(current_parts(), fp->handle, 0, 0, bytes, ptr);
  });
}

std::size_t fread(far_ptr<void> ptr, std::size_t size, std::size_t n, FILE* fp) {
  return stream_read(fp, size, n, [&](unsigned long bytes) {
    return dos_read(current_parts(), fp->handle, ptr.seg(), ptr.off(), bytes, nullptr);
  });
}

int fclose(FILE* fp) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  if (!m.lib.has_stream(fp)) return -1;
  Regs r = program_regs(m);
  r.bx = static_cast<std::uint16_t>(fp->handle);
  dos_call(m, 0x3E00, r);
  // The stream goes whatever DOS answered, and fp is invalid from here on.
  m.lib.remove_stream(fp);
  return 0;
}

}  // namespace pc
