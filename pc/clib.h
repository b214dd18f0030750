// The C library's own state during a run (its open streams, the program's interrupt routines
// and their places in the code segment, the lock levels pc::disable holds), the parts of the
// machine it works on, and the calls its files share.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/dos_files.h"
#include "pc/interrupt_lock.h"
#include "pc/layout.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/pc.h"
#include "pc/port_bus.h"
#include "pc/vga.h"

// The buffered stream of pc::fopen: a DOS handle and its end and error marks.
struct pc::FILE {
  int handle = -1;
  bool eof = false;
  bool error = false;
};

namespace pc {

class CLibrary {
 public:
  FILE* add_stream(int handle);
  bool has_stream(const FILE* fp) const;
  void remove_stream(const FILE* fp);

  // The offset in the code segment of fn's routine, if it has one.
  std::optional<std::uint16_t> routine_offset(interrupt_routine fn) const;
  std::size_t routine_count() const { return routines_.size(); }
  std::uint16_t add_routine(interrupt_routine fn);  // the next place, 16 bytes on

  void take_lock() { ++locks_; }
  bool give_lock();  // false when pc::disable holds none

  // The run's end: every stream's handle closed; returns the offsets of the routines it had.
  std::vector<std::uint16_t> end_run(DosFiles& files);

 private:
  std::vector<std::unique_ptr<FILE>> streams_;
  std::map<interrupt_routine, std::uint16_t> routines_;  // fn -> offset in the code segment
  int locks_ = 0;  // levels taken by pc::disable and not yet given back
};

// The parts of a machine that the C library works on.
struct LibraryParts {
  Cpu& cpu;
  Memory& mem;
  InterruptLock& lock;
  Vga& vga;
  PortBus& ports;
  Bios& bios;
  CLibrary& lib;
  const MachineConfig& config;
};

// The parts of the machine bound to this thread; faults (abort with a message) when there is none.
LibraryParts& current_parts();

inline std::uint16_t data_seg(const LibraryParts& m) {
  return static_cast<std::uint16_t>(m.cpu.program_segment() + kDataSegOffset);
}

// Registers as the program's code sets them up: DS and ES at its data segment.
inline Regs program_regs(const LibraryParts& m) {
  Regs r;
  r.ds = data_seg(m);
  r.es = data_seg(m);
  return r;
}

// A DOS service through vector 21h.
inline Regs dos_call(LibraryParts& m, std::uint16_t ax, Regs r) {
  r.ax = ax;
  m.cpu.raise(0x21, r, false);
  return r;
}

inline Regs dos_call(LibraryParts& m, std::uint16_t ax) {
  return dos_call(m, ax, program_regs(m));
}

}  // namespace pc
