// The platform's C library, as the program's own code (game/, screen/, music/) sees it: the
// services of a classic DOS compiler's library over the modelled PC of the current machine.
//
// Every function here acts on the machine that is running the program (pc::Machine::run binds
// it to the calling thread). Each call is a call into the model: a small fixed amount of
// modelled time passes (1 us), and interrupts that are due by then are delivered before the
// call returns (unless the interrupt flag is clear). Frame-buffer writes through pokeb/poke and
// the _fmem* block functions cost more, at the modelled bus bandwidth.
//
// A far_ptr dereference is a plain memory access, as on the PC: it costs nothing and delivers
// nothing. The program therefore writes the frame buffer only through pokeb/poke/_fmemcpy/
// _fmemset, never through a dereference.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "pc/far_ptr.h"

// The C library's own open flags and seek origins are macros; the DOS library below has constants
// of those names (the open flags with the DOS compiler's values), so the macros go. Both headers
// are included first so that neither can bring them back later.
#undef O_RDONLY
#undef O_WRONLY
#undef O_RDWR
#undef O_BINARY
#undef O_TEXT
#undef SEEK_SET
#undef SEEK_CUR
#undef SEEK_END

namespace pc {

// Byte and word access at seg:off; words little-endian, the second byte at off + 1 within the
// segment. Each is a call into the model; frame-buffer writes cost more.
std::uint8_t peekb(std::uint16_t seg, std::uint16_t off);
int peek(std::uint16_t seg, std::uint16_t off);  // the word, as a signed 16-bit value
void pokeb(std::uint16_t seg, std::uint16_t off, std::uint8_t value);
void poke(std::uint16_t seg, std::uint16_t off, int value);

// Block copy and fill over the model's memory, and between it and the program's own data.
// Each is one call into the model. Bytes are copied in ascending order within the segment.
void _fmemcpy(far_ptr<void> dst, far_ptr<void> src, std::size_t n);
void _fmemcpy(void* dst, far_ptr<void> src, std::size_t n);
void _fmemcpy(far_ptr<void> dst, const void* src, std::size_t n);
void _fmemset(far_ptr<void> dst, int c, std::size_t n);
int _fmemcmp(far_ptr<void> a, far_ptr<void> b, std::size_t n);

// The program's own data as a far address, for a service that takes memory through registers
// (ES:DX and the like): copies `n` bytes (at most 4096) into a window in the program image's data
// segment and returns its address. The window holds until the next far_data call.
far_ptr<void> far_data(const void* src, std::size_t n);

// ---------------------------------------------------------------------------------------------
// Far heap over the DOS memory arena. A request takes whole paragraphs plus one paragraph for its
// memory control block; the block's data starts at offset 0 of its segment.

far_ptr<void> farmalloc(unsigned long nbytes);  // null when it does not fit (or nbytes is 0)
void farfree(far_ptr<void> block);              // null is ignored; a non-block faults
unsigned long farcoreleft();                    // bytes of the largest free block's data

// ---------------------------------------------------------------------------------------------
// Registers and software interrupts.

struct WORDREGS {
  std::uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
  std::uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
  WORDREGS x;
  BYTEREGS h;
};
struct SREGS {
  std::uint16_t es, cs, ss, ds;
};

// Raises interrupt `intno` with the given registers; returns AX. A vector that designates no
// routine stops the machine with a fault.
int int86(int intno, const REGS* in, REGS* out);
int int86x(int intno, const REGS* in, REGS* out, SREGS* segs);

// Interrupt vectors (DOS functions 35h and 25h).
far_ptr<void> getvect(int intno);
void setvect(int intno, far_ptr<void> isr);

// An interrupt routine of the program: a function without arguments that the machine runs with
// the interrupt flag clear when its vector is raised. The address is the routine's place in the
// program's code segment, the same for the same function for the whole run.
using interrupt_routine = void (*)();
far_ptr<void> routine_address(interrupt_routine fn);

// The interrupt flag: disable clears it (nothing is delivered) and takes the machine's recursive
// interrupt lock; enable sets it and releases one level.
void disable();
void enable();

// I/O ports: 60h keyboard data, 20h interrupt controller command (20h = end of interrupt),
// 3C8h/3C9h VGA colour registers. Unknown ports read FFh and ignore writes.
std::uint8_t inportb(int port);
void outportb(int port, std::uint8_t value);

// ---------------------------------------------------------------------------------------------
// Files on the mapped drives, through DOS (interrupt 21h, functions 3Dh, 3Eh, 3Fh, 42h).
// Names: letter case ignored, '\' or '/' separators, optional "C:" or "D:"; a name that leaves
// its mapped directory, or names an unmapped drive, is "file not found". Nothing is written.

inline constexpr int O_RDONLY = 0x0001;
inline constexpr int O_WRONLY = 0x0002;
inline constexpr int O_RDWR = 0x0004;
inline constexpr int O_BINARY = 0x8000;
inline constexpr int O_TEXT = 0x4000;
inline constexpr int SEEK_SET = 0;
inline constexpr int SEEK_CUR = 1;
inline constexpr int SEEK_END = 2;

int open(const char* path, int access);               // handle, or -1 (errno-style failure)
int read(int handle, void* buf, unsigned n);          // bytes read, 0 at end, -1 on error
int read(int handle, far_ptr<void> buf, unsigned n);  // the same into the model's memory
long lseek(int handle, long offset, int whence);      // new position, or -1
int close(int handle);                                // 0, or -1

// Buffered files over the handles. Modes "r"/"rb" (and "r+b", which opens read-only data
// for reading and refuses writes); text mode is not translated.
struct FILE;
FILE* fopen(const char* path, const char* mode);  // nullptr when it cannot be opened
std::size_t fread(void* ptr, std::size_t size, std::size_t n, FILE* fp);
std::size_t fread(far_ptr<void> ptr, std::size_t size, std::size_t n, FILE* fp);
int fclose(FILE* fp);

// ---------------------------------------------------------------------------------------------
// Console.

int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int getch();  // one key without echo, waiting (modelled time passes) until there is one
int kbhit();  // nonzero when a key is waiting
void clrscr();
void gotoxy(int x, int y);

// Ends the program with an exit status; does not return.
[[noreturn]] void exit(int status);

}  // namespace pc

// The seek origins keep their C values, so host code that calls std::fseek still finds them.
inline constexpr int SEEK_SET = pc::SEEK_SET;
inline constexpr int SEEK_CUR = pc::SEEK_CUR;
inline constexpr int SEEK_END = pc::SEEK_END;
