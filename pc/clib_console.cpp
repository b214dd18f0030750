// The C library's console: printf and the keys, the cursor and the screen.
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "pc/clib.h"

namespace pc {

// ---------------------------------------------------------------------------------------------
// Console

int printf(const char* fmt, ...) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  va_list args;
  va_start(args, fmt);
  // Measuring uses up an argument list, so the first pass works on a copy and args stays fresh for
  // the second.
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
  // vsnprintf needed room for its closing null, which must not reach DOS.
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
    // A chunk that would end between CR and LF gives the CR to the next one. The n > 1 test keeps
    // a chunk from shrinking to nothing, which would loop forever.
    if (n > 1 && dos_text[at + n - 1] == '\r' && at + n < dos_text.size()) --n;
    m.mem.copy_in(data_seg(m), kTransferArea, dos_text.data() + at, n);
    Regs r = program_regs(m);
    r.bx = 1;
    r.cx = static_cast<std::uint16_t>(n);
    r.dx = kTransferArea;
    dos_call(m, 0x4000, r);
    at += n;
  }
  // Counts the characters before CRs were added: "a\n" sends 3 bytes and returns 2.
  return len;
}

int getch() {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  return dos_call(m, 0x0700).ax & 0xFF;
}

int kbhit() {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  return (dos_call(m, 0x0B00).ax & 0xFF) != 0 ? 1 : 0;
}

namespace {
void terminal_code(const LibraryParts& m, const char* code) {
  // Escape codes go to a real terminal only, so redirected output stays free of them.
  if (m.config.console_to_stdout && ::isatty(STDOUT_FILENO)) {
    std::fputs(code, stdout);
    std::fflush(stdout);
  }
}
}  // namespace

void clrscr() {
  LibraryParts& m = current_parts();
  m.cpu.enter();
  {
    // The inner block ends the lock before the terminal is written to.
    std::lock_guard g(m.lock);
    if (m.vga.mode() == 3) m.bios.clear_text();
    m.mem.seg_wr16(kBiosSeg, kBdaCursor, 0);
  }
  terminal_code(m, "\x1b[2J\x1b[H");
}

void gotoxy(int x, int y) {
  LibraryParts& m = current_parts();
  m.cpu.enter();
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
  LibraryParts& m = current_parts();
  m.cpu.enter();
  dos_call(m, static_cast<std::uint16_t>(0x4C00 | (status & 0xFF)));
  // Ends the run even if a handler on vector 21h returns. Only the low byte of status counts, so
  // 256 becomes 0.
  m.cpu.unwind(RunResult::How::exited, status & 0xFF, {});
}

}  // namespace pc
