#include "pc/bios.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "pc/internal.h"

namespace pc {
namespace {

struct KeyText {
  char plain = 0;
  char shifted = 0;
};

// ASCII of the set-1 make codes 00h-39h on a US layout.
constexpr std::array<KeyText, 0x3A> kKeyText = [] {
  std::array<KeyText, 0x3A> t{};
  const char* plain =
      "\0\x1b"
      "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
  const char* shift =
      "\0\x1b"
      "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = {plain[i], shift[i]};
  return t;
}();

bool is_letter_scan(std::uint8_t scan) {
  return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) ||
         (scan >= 0x2C && scan <= 0x32);
}

// Keys that have no ASCII code: function keys and the cursor and editing block.
bool is_extended_scan(std::uint8_t scan) {
  return (scan >= 0x3B && scan <= 0x44) ||
         (scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4E);
}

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

Bios::Bios(Machine::Impl& machine)
    : machine_(machine),
      mem_(machine.mem),
      scheduler_(machine.scheduler),
      vga_(machine.vga),
      keyboard_(machine.keyboard),
      ports_(machine.ports) {}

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
    machine_.set_native(at, fn);
    machine_.set_vec(intno, at);
  };
  entry(0x08, kTimerEntry, [this](Regs&) { tick(); });
  entry(0x09, kKeyboardIrqEntry, [this](Regs&) { keyboard_irq(); });
  entry(0x10, kVideoEntry, [this](Regs& r) { video(r); });
  entry(0x15, kSystemEntry, [this](Regs& r) { system(r); });
  entry(0x16, kKeyboardEntry, [this](Regs& r) { keyboard_service(r); });
  entry(0x1A, kTimeEntry, [this](Regs& r) { time(r); });

  const std::uint32_t start =
      machine_.config.interactive ? ticks_at_time_of_day() : machine_.config.start_tick % kTicksPerDay;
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
// Keyboard: the IRQ 1 routine and the 16-word buffer

bool Bios::key_push(std::uint16_t key) {
  const std::uint16_t head = mem_.seg_rd16(kBiosSeg, kBdaKbdHead);
  const std::uint16_t tail = mem_.seg_rd16(kBiosSeg, kBdaKbdTail);
  std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
  if (next >= kBdaKbdBufferEnd) next = kBdaKbdBuffer;
  if (next == head) return false;  // full: the key is lost
  mem_.seg_wr16(kBiosSeg, tail, key);
  mem_.seg_wr16(kBiosSeg, kBdaKbdTail, next);
  return true;
}

bool Bios::key_peek(std::uint16_t& key) const {
  const std::uint16_t head = mem_.seg_rd16(kBiosSeg, kBdaKbdHead);
  if (head == mem_.seg_rd16(kBiosSeg, kBdaKbdTail)) return false;
  if (head < kBdaKbdBuffer || head >= kBdaKbdBufferEnd || (head & 1) != 0) return false;
  key = mem_.seg_rd16(kBiosSeg, head);
  return true;
}

bool Bios::key_pop(std::uint16_t& key) {
  if (!key_peek(key)) return false;
  std::uint16_t head = static_cast<std::uint16_t>(mem_.seg_rd16(kBiosSeg, kBdaKbdHead) + 2);
  if (head >= kBdaKbdBufferEnd) head = kBdaKbdBuffer;
  mem_.seg_wr16(kBiosSeg, kBdaKbdHead, head);
  return true;
}

void Bios::keyboard_irq() {
  const std::uint8_t byte = ports_.in(0x60);
  const bool e0 = kbd_e0;
  kbd_e0 = false;
  std::uint8_t flags = mem_.seg_rd8(kBiosSeg, kBdaShiftFlags);
  const std::uint8_t scan = byte & 0x7F;
  const bool make = (byte & 0x80) == 0;
  if (kbd_skip > 0) {
    --kbd_skip;
  } else if (byte == 0xE0) {
    kbd_e0 = true;
  } else if (byte == 0xE1) {
    kbd_skip = 2;  // Pause: E1 1D 45 (and its break E1 9D C5) give no key
  } else if (scan == 0x2A || scan == 0x36 || scan == 0x1D || scan == 0x38) {
    if (!(e0 && (scan == 0x2A || scan == 0x36))) {  // E0 2A / E0 36: the keyboard's fake shifts
      const std::uint8_t bit = scan == 0x2A   ? 0x02
                               : scan == 0x36 ? 0x01
                               : scan == 0x1D ? 0x04
                                              : 0x08;
      flags = make ? (flags | bit) : (flags & ~bit);
      mem_.seg_wr8(kBiosSeg, kBdaShiftFlags, flags);
    }
  } else if (make) {
    const bool shift = (flags & 0x03) != 0;
    std::uint8_t ascii = 0;
    bool known = false;
    if (e0) {
      known = scan == 0x1C || scan == 0x35 || is_extended_scan(scan);
      ascii = scan == 0x1C ? 0x0D : scan == 0x35 ? '/' : 0;
    } else if (is_extended_scan(scan)) {
      known = true;
    } else if (scan < kKeyText.size() && kKeyText[scan].plain != 0) {
      known = true;
      ascii = static_cast<std::uint8_t>(shift ? kKeyText[scan].shifted : kKeyText[scan].plain);
      if ((flags & 0x04) && is_letter_scan(scan)) ascii = (ascii & 0x1F);  // Ctrl+letter
      if (flags & 0x08) ascii = 0;                                         // Alt+key
    } else if (scan == 0x4A || scan == 0x4E) {
      known = true;
      ascii = scan == 0x4A ? '-' : '+';
    }
    if (known) key_push(static_cast<std::uint16_t>(scan << 8 | ascii));
  }
  ports_.out(0x20, 0x20);
}

void Bios::keyboard_service(Regs& r) {
  const std::uint8_t ah = static_cast<std::uint8_t>(r.ax >> 8);
  std::uint16_t key = 0;
  switch (ah) {
    case 0x00:
    case 0x10:
      while (!key_pop(key)) machine_.wait_with_interrupts(kKeyWaitStepNs);
      r.ax = key;
      break;
    case 0x01:
    case 0x11:
      keyboard_.poll_key_source();
      r.zero = !key_peek(key);
      if (!r.zero) r.ax = key;
      break;
    case 0x02:
    case 0x12:
      r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | mem_.seg_rd8(kBiosSeg, kBdaShiftFlags));
      break;
    default:
      break;
  }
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
  for (std::size_t i = 0; i < kTextBytes; i += 2) mem_.wr16(linear_address(kTextSeg, 0) + i, kBlankCell);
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
    for (std::size_t i = kTextBytes - kLineBytes; i < kTextBytes; i += 2) mem_.wr16(text + i, kBlankCell);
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
      mem_.seg_wr16(kBiosSeg, kBdaCursor, static_cast<std::uint16_t>((r.dx >> 8) << 8 | (r.dx & 0xFF)));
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
            vga_.dac()[i + c] = mem_.seg_rd8(r.es, static_cast<std::uint16_t>(r.dx + k * 3 + c)) & 0x3F;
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
    machine_.wait_with_interrupts(us * 1000);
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
