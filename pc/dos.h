// DOS's services, interrupt 21h (and 20h): vectors, the memory arena, files on the mapped
// drives, console input and output, and program termination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/dos_arena.h"
#include "pc/dos_files.h"
#include "pc/keyboard_controller.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace pc {

class Dos {
 public:
  Dos(Cpu& cpu, Memory& mem, DosArena& arena, DosFiles& files, Bios& bios,
      KeyboardController& keyboard, const MachineConfig& config);

  void install();  // vectors 20h and 21h
  void end_run() { pending_scan_ = -1; }
  // Everything written to the console, host line ends.
  const std::string& console() const { return console_; }

 private:
  void call(Regs& r);
  void files_service(Regs& r, std::uint8_t ah);
  void memory_service(Regs& r, std::uint8_t ah);
  void console_write(const char* text, std::size_t n);

  Cpu& cpu_;
  Memory& mem_;
  DosArena& arena_;
  DosFiles& files_;
  Bios& bios_;
  KeyboardController& keyboard_;
  const MachineConfig& config_;
  int pending_scan_ = -1;  // second byte of an extended key for function 07h/08h
  std::string console_;
};

}  // namespace pc
