// The BIOS: its data area, the timer tick, the keyboard routine (IRQ 1) and buffer, the video
// services, the system wait and the time of day, as routines at F000:xxxx.
#pragma once

#include <cstdint>

#include "pc/cpu.h"
#include "pc/keyboard_controller.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/port_bus.h"
#include "pc/scheduler.h"
#include "pc/vga.h"

namespace pc {

class Bios {
 public:
  Bios(Cpu& cpu, Memory& mem, Scheduler& scheduler, Vga& vga, KeyboardController& keyboard,
       PortBus& ports, const MachineConfig& config);

  void install();  // the data area, the vectors, the first tick and retrace

  void set_video_mode(std::uint8_t mode);
  void clear_text();              // the text buffer to 0720h, the cursor home
  void teletype(std::uint8_t c);  // INT 10h AH = 0Eh: one character at the cursor, page 0

 private:
  void tick();
  void schedule_tick(std::uint64_t tick_index);
  void keyboard_irq();
  void video(Regs& r);
  void keyboard_service(Regs& r);
  void system(Regs& r);
  void time(Regs& r);
  bool key_pop(std::uint16_t& key);
  bool key_peek(std::uint16_t& key) const;
  bool key_push(std::uint16_t key);

  Cpu& cpu_;
  Memory& mem_;
  Scheduler& scheduler_;
  Vga& vga_;
  KeyboardController& keyboard_;
  PortBus& ports_;
  const MachineConfig& config_;
  bool kbd_e0 = false;
  int kbd_skip = 0;  // bytes of a Pause sequence still to swallow
};

}  // namespace pc
