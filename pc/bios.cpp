// The BIOS: the data area at power-on, the timer tick, video services, the wait and the time of
// day (its keyboard is in bios_keyboard.cpp).
#include "pc/bios.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "pc/layout.h"

namespace pc {
namespace {

std::uint64_t tick_time_ns(std::uint64_t index) {
  // The tick's index-th edge after power-on, rounded up to a whole nanosecond.
  const unsigned __int128 num = static_cast<unsigned __int128>(index) * 65536u * 1'000'000'000u;
  return static_cast<std::uint64_t>((num + kPitHz - 1) / kPitHz);
}

std::uint32_t ticks_at_time_of_day() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  const std::uint64_t seconds =
      static_cast<std::uint64_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  return static_cast<std::uint32_t>(seconds * kPitHz / 65536u);
}

}  // namespace

Bios::Bios(Cpu& cpu, Memory& mem, Scheduler& scheduler, Vga& vga, KeyboardController& keyboard,
           PortBus& ports, const MachineConfig& config)
    : cpu_(cpu),
      mem_(mem),
      scheduler_(scheduler),
      vga_(vga),
      keyboard_(keyboard),
      ports_(ports),
      config_(config) {}

void Bios::install() {
  // Data area: keyboard buffer empty, text mode 3.
  mem_.seg_wr16(kBiosSeg, kBdaKbdHead, kBdaKbdBuffer);
  mem_.seg_wr16(kBiosSeg, kBdaKbdTail, kBdaKbdBuffer);
  mem_.seg_wr16(kBiosSeg, kBdaKbdStart, kBdaKbdBuffer);
  mem_.seg_wr16(kBiosSeg, kBdaKbdEnd, kBdaKbdBufferEnd);
  mem_.seg_wr8(kBiosSeg, kBdaVideoMode, 3);
  mem_.seg_wr16(kBiosSeg, kBdaColumns, 80);
  clear_text();
  vga_.load_default_palette();

  const auto entry = [&](int intno, std::uint16_t off, auto fn) {
    const far_ptr<void> at{kBiosCodeSeg, off};
    cpu_.set_native(at, fn);
    cpu_.set_vec(intno, at);
  };
  entry(0x08, kTimerEntry, [this](Regs&) { tick(); });
  entry(0x09, kKeyboardIrqEntry, [this](Regs&) { keyboard_irq(); });
  entry(0x10, kVideoEntry, [this](Regs& r) { video(r); });
  entry(0x15, kSystemEntry, [this](Regs& r) { system(r); });
  entry(0x16, kKeyboardEntry, [this](Regs& r) { keyboard_service(r); });
  entry(0x1A, kTimeEntry, [this](Regs& r) { time(r); });

  const std::uint32_t start =
      config_.interactive ? ticks_at_time_of_day() : config_.start_tick % kTicksPerDay;
  mem_.wr32(linear_address(kBiosSeg, kBdaTick), start);
  schedule_tick(1);
  vga_.start_retraces();
}

// ---------------------------------------------------------------------------------------------
// Timer tick (IRQ 0's work, run as a machine event)

void Bios::tick() {
  const std::uint32_t at = linear_address(kBiosSeg, kBdaTick);
  std::uint32_t ticks = mem_.rd32(at) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    mem_.wr8(linear_address(kBiosSeg, kBdaMidnight), 1);
  }
  mem_.wr32(at, ticks);
}

void Bios::schedule_tick(std::uint64_t index) {
  scheduler_.schedule(tick_time_ns(index), [this, index] {
    tick();
    schedule_tick(index + 1);
  });
}

// ---------------------------------------------------------------------------------------------
// Video (INT 10h)

void Bios::set_video_mode(std::uint8_t al) {
  const std::uint8_t mode = al & 0x7F;
  const bool clear = (al & 0x80) == 0;
  if (mode == 0x13) {
    if (clear) std::memset(mem_.data() + linear_address(kGraphicsSeg, 0), 0, 0x10000);
    vga_.load_default_palette();
    mem_.seg_wr16(kBiosSeg, kBdaColumns, 40);
  } else if (mode == 0x03) {
    if (clear) clear_text();
    mem_.seg_wr16(kBiosSeg, kBdaColumns, 80);
    mem_.seg_wr16(kBiosSeg, kBdaCursor, 0);
  } else {
    return;  // a mode this adapter model does not have: nothing changes
  }
  vga_.set_mode(mode);
  mem_.seg_wr8(kBiosSeg, kBdaVideoMode, mode);
}

void Bios::clear_text() {
  const std::uint32_t text = linear_address(kTextSeg, 0);
  for (std::size_t i = 0; i < kTextBytes; i += 2) mem_.wr16(text + i, kBlankCell);
  mem_.seg_wr16(kBiosSeg, kBdaCursor, 0);
}

// As the BIOS's teletype in text mode: the character goes into the cell at the cursor (its
// attribute stays), the cursor moves on, wraps at column 80 and scrolls the screen up one line
// below row 25, the new bottom line blank (0720h). Bell, backspace, line feed and carriage
// return move the cursor only. In mode 13h nothing is drawn.
void Bios::teletype(std::uint8_t c) {
  if (vga_.mode() != 0x03) return;
  const std::uint16_t at = mem_.seg_rd16(kBiosSeg, kBdaCursor);
  int row = std::min(at >> 8, kTextRows - 1);
  int column = std::min(at & 0xFF, kTextColumns - 1);
  const std::uint32_t text = linear_address(kTextSeg, 0);
  switch (c) {
    case 0x07:
      break;
    case 0x08:
      if (column > 0) --column;
      break;
    case 0x0A:
      ++row;
      break;
    case 0x0D:
      column = 0;
      break;
    default:
      mem_.wr8(text + static_cast<std::uint32_t>((row * kTextColumns + column) * 2), c);
      if (++column == kTextColumns) {
        column = 0;
        ++row;
      }
      break;
  }
  if (row == kTextRows) {
    constexpr std::size_t kLineBytes = kTextColumns * 2;
    std::memmove(mem_.data() + text, mem_.data() + text + kLineBytes, kTextBytes - kLineBytes);
    for (std::size_t i = kTextBytes - kLineBytes; i < kTextBytes; i += 2) {
      mem_.wr16(text + i, kBlankCell);
    }
    row = kTextRows - 1;
  }
  mem_.seg_wr16(kBiosSeg, kBdaCursor, static_cast<std::uint16_t>(row << 8 | column));
}

void Bios::video(Regs& r) {
  const std::uint8_t ah = static_cast<std::uint8_t>(r.ax >> 8);
  const std::uint8_t al = static_cast<std::uint8_t>(r.ax);
  switch (ah) {
    case 0x00:
      set_video_mode(al);
      break;
    case 0x02:  // cursor position DH row, DL column
      mem_.seg_wr16(kBiosSeg, kBdaCursor,
                    static_cast<std::uint16_t>((r.dx >> 8) << 8 | (r.dx & 0xFF)));
      break;
    case 0x03:
      r.dx = mem_.seg_rd16(kBiosSeg, kBdaCursor);
      break;
    case 0x0E:
      teletype(al);
      break;
    case 0x0F:
      r.ax = static_cast<std::uint16_t>(mem_.seg_rd16(kBiosSeg, kBdaColumns) << 8 | vga_.mode());
      break;
    case 0x10:
      if (al == 0x10) {  // one register: BX index, DH red, CH green, CL blue
        const std::size_t i = (r.bx & 0xFF) * 3u;
        vga_.dac()[i] = (r.dx >> 8) & 0x3F;
        vga_.dac()[i + 1] = (r.cx >> 8) & 0x3F;
        vga_.dac()[i + 2] = r.cx & 0x3F;
      } else if (al == 0x12) {  // block: BX first, CX count, ES:DX table of 3 bytes each
        for (std::uint32_t k = 0; k < r.cx; ++k) {
          const std::size_t i = ((r.bx + k) & 0xFF) * 3u;
          for (std::uint32_t c = 0; c < 3; ++c) {
            vga_.dac()[i + c] =
                mem_.seg_rd8(r.es, static_cast<std::uint16_t>(r.dx + k * 3 + c)) & 0x3F;
          }
        }
      } else if (al == 0x15) {
        const std::size_t i = (r.bx & 0xFF) * 3u;
        r.dx = static_cast<std::uint16_t>(vga_.dac()[i] << 8 | (r.dx & 0xFF));
        r.cx = static_cast<std::uint16_t>(vga_.dac()[i + 1] << 8 | vga_.dac()[i + 2]);
      } else if (al == 0x17) {
        for (std::uint32_t k = 0; k < r.cx; ++k) {
          const std::size_t i = ((r.bx + k) & 0xFF) * 3u;
          for (std::uint32_t c = 0; c < 3; ++c) {
            mem_.seg_wr8(r.es, static_cast<std::uint16_t>(r.dx + k * 3 + c), vga_.dac()[i + c]);
          }
        }
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// System services (INT 15h) and time of day (INT 1Ah)

void Bios::system(Regs& r) {
  if ((r.ax >> 8) == 0x86) {  // wait CX:DX microseconds
    const std::uint64_t us = (static_cast<std::uint64_t>(r.cx) << 16) | r.dx;
    cpu_.wait_with_interrupts(us * 1000);
    r.carry = false;
    r.ax &= 0x00FF;
    return;
  }
  r.carry = true;
  r.ax = static_cast<std::uint16_t>(0x8600 | (r.ax & 0xFF));  // function not supported
}

void Bios::time(Regs& r) {
  const std::uint32_t at = linear_address(kBiosSeg, kBdaTick);
  const std::uint32_t flag = linear_address(kBiosSeg, kBdaMidnight);
  switch (r.ax >> 8) {
    case 0x00: {
      const std::uint32_t ticks = mem_.rd32(at);
      r.cx = static_cast<std::uint16_t>(ticks >> 16);
      r.dx = static_cast<std::uint16_t>(ticks);
      r.ax = mem_.rd8(flag);
      mem_.wr8(flag, 0);
      break;
    }
    case 0x01:
      mem_.wr32(at, (static_cast<std::uint32_t>(r.cx) << 16 | r.dx) % kTicksPerDay);
      mem_.wr8(flag, 0);
      break;
    default:
      break;
  }
}

}  // namespace pc
