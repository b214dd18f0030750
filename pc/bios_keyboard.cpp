// The BIOS's keyboard: the IRQ 1 routine that turns scan codes into keys, the 16-word buffer in
// the data area, and the keyboard services of INT 16h.
#include <array>

#include "pc/bios.h"
#include "pc/layout.h"

namespace pc {
namespace {

// A zero in plain marks a make code without a character; keyboard_irq tests plain alone, also when
// Shift is down.
struct KeyText {
  char plain = 0;
  char shifted = 0;
};

// ASCII of the set-1 make codes 00h-39h on a US layout.
constexpr std::array<KeyText, 0x3A> kKeyText = [] {
  std::array<KeyText, 0x3A> t{};
  // The literal is split after \x1b because a hex escape swallows every hex digit that follows it.
  // The \0 entries hold places: the one after \r is 1Dh, which puts 'a' at 1Eh.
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
  // 4Ah and 4Eh, the keypad's minus and plus, are left out because keyboard_irq gives them ASCII
  // codes.
  return (scan >= 0x3B && scan <= 0x44) ||
         (scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4E);
}

}  // namespace

// The slot before head stays empty, because head == tail means an empty buffer; 16 words therefore
// hold at most 15 keys.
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
  // The program can write to the data area too, so a head that is odd or outside the buffer counts
  // as no key.
  if (head < kBdaKbdBuffer || head >= kBdaKbdBufferEnd || (head & 1) != 0) return false;
  key = mem_.seg_rd16(kBiosSeg, head);
  return true;
}

bool Bios::key_pop(std::uint16_t& key) {
  if (!key_peek(key)) return false;
  // key_peek has already checked head, so adding 2 reaches the buffer's end at most and wraps to
  // its start.
  std::uint16_t head = static_cast<std::uint16_t>(mem_.seg_rd16(kBiosSeg, kBdaKbdHead) + 2);
  if (head >= kBdaKbdBufferEnd) head = kBdaKbdBuffer;
  mem_.seg_wr16(kBiosSeg, kBdaKbdHead, head);
  return true;
}

void Bios::keyboard_irq() {
  const std::uint8_t byte = ports_.in(0x60);
  // The prefix applies to the next byte only, so it is copied and cleared here; the E0 branch sets
  // it again.
  const bool e0 = kbd_e0;
  kbd_e0 = false;
  std::uint8_t flags = mem_.seg_rd8(kBiosSeg, kBdaShiftFlags);
  const std::uint8_t scan = byte & 0x7F;
  const bool make = (byte & 0x80) == 0;
  // Tested first, or the 1D in E1 1D 45 would be taken for Ctrl going down.
  if (kbd_skip > 0) {
    --kbd_skip;
  } else if (byte == 0xE0) {
    kbd_e0 = true;
  } else if (byte == 0xE1) {
    kbd_skip = 2;  // Pause: E1 1D 45 (and its break E1 9D C5) give no key
  } else if (scan == 0x2A || scan == 0x36 || scan == 0x1D || scan == 0x38) {
    // The right Ctrl and Alt (E0 1D, E0 38) pass this test and share their bits with the left
    // ones.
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
      // Enter on the keypad (E0 1C) becomes 1C0Dh, and cursor up (E0 48) becomes 4800h.
      ascii = scan == 0x1C ? 0x0D : scan == 0x35 ? '/' : 0;
    } else if (is_extended_scan(scan)) {
      known = true;
    } else if (scan < kKeyText.size() && kKeyText[scan].plain != 0) {
      known = true;
      ascii = static_cast<std::uint8_t>(shift ? kKeyText[scan].shifted : kKeyText[scan].plain);
      // Ctrl+C: 'c' is 63h, and 63h & 1Fh is 03h, so the key is 2E03h; Shift makes no difference.
      if ((flags & 0x04) && is_letter_scan(scan)) ascii = (ascii & 0x1F);  // Ctrl+letter
      if (flags & 0x08) ascii = 0;                                         // Alt+key
    } else if (scan == 0x4A || scan == 0x4E) {
      known = true;
      ascii = scan == 0x4A ? '-' : '+';
    }
    if (known) key_push(static_cast<std::uint16_t>(scan << 8 | ascii));
  }
  // Every branch ends here. Without this end-of-interrupt command IRQ 1 would stay in service and
  // bring no more bytes.
  ports_.out(0x20, 0x20);
}

void Bios::keyboard_service(Regs& r) {
  const std::uint8_t ah = static_cast<std::uint8_t>(r.ax >> 8);
  std::uint16_t key = 0;
  switch (ah) {
    case 0x00:
    case 0x10:
      while (!key_pop(key)) cpu_.wait_with_interrupts(kKeyWaitStepNs);
      r.ax = key;
      break;
    case 0x01:
    case 0x11:
      keyboard_.poll_key_source();
      // The zero flag set means no key, and AX then keeps its value; a key that is found stays in
      // the buffer.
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

}  // namespace pc
