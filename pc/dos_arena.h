// The DOS memory arena: a chain of memory control blocks from Machine::kArenaStart to A000h,
// kept in the machine's memory as DOS keeps it. Results are DOS error codes (0 = success).
#pragma once

#include <cstdint>

#include "pc/memory.h"

namespace pc {

class DosArena {
 public:
  explicit DosArena(Memory& memory) : memory_(memory) {}

  void reset();  // one free last block reaching A000h
  // First fit; free blocks are joined as the chain is walked. `largest` is the largest free
  // block seen when nothing fits. owner 0: the block owns itself.
  std::uint16_t allocate(std::uint16_t paragraphs, std::uint16_t owner, std::uint16_t& segment,
                         std::uint16_t& largest);
  std::uint16_t free(std::uint16_t segment);
  // Grows into the free blocks behind, or shrinks; `largest`: the room there is when it fails.
  std::uint16_t resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest);
  void free_owner(std::uint16_t owner);  // every block of `owner`
  void set_owner(std::uint16_t segment, std::uint16_t owner);

 private:
  // A memory control block: type byte 'M' or 'Z' at 0, owner word at 1, size word at 3.
  class Mcb {
   public:
    Mcb(Memory& memory, std::uint16_t seg) : m_(&memory), seg_(seg) {}
    std::uint16_t seg() const { return seg_; }
    std::uint8_t type() const { return m_->seg_rd8(seg_, 0); }
    std::uint16_t owner() const { return m_->seg_rd16(seg_, 1); }
    std::uint16_t size() const { return m_->seg_rd16(seg_, 3); }
    void set_type(std::uint8_t t) { m_->seg_wr8(seg_, 0, t); }
    void set_owner(std::uint16_t o) { m_->seg_wr16(seg_, 1, o); }
    void set_size(std::uint16_t s) { m_->seg_wr16(seg_, 3, s); }
    bool valid() const;  // a type byte of a block
    bool last() const;

   private:
    Memory* m_;
    std::uint16_t seg_;
  };

  Mcb block(std::uint16_t seg) { return Mcb(memory_, seg); }
  // The free blocks that follow `m`, counted from its `size` and `type` on: adds them to both,
  // and with `join` writes the grown block after each one. 0, or the arena is trashed.
  std::uint16_t gather_free(Mcb m, std::uint32_t& size, std::uint8_t& type, bool join);
  // Cuts the block of `size` paragraphs and `type` at `m` to `paragraphs`; the rest is free.
  void split(Mcb m, std::uint16_t paragraphs, std::uint32_t size, std::uint8_t type);
  std::uint16_t find(std::uint16_t mcb_segment, bool& found);

  Memory& memory_;
};

}  // namespace pc
