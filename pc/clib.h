// The C library's own state during a run: its open streams, the program's interrupt routines
// and their places in the code segment, and the lock levels pc::disable holds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "pc/dos_files.h"
#include "pc/pc.h"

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

}  // namespace pc
