/*
 * Hands out memory in 16-byte paragraphs from a chain of control blocks that lies in the emulated
 * memory itself, where the running program can overwrite it. A block's data follows its control
 * block, and the next block is at segment + 1 + size. The walks therefore check type bytes and
 * bounds as they go. Freeing just marks a block; allocate and resize join free neighbours later.
 * reset must build the chain before the rest is used.
 */
#include "pc/dos_arena.h"

#include <algorithm>

#include "pc/dos_errors.h"
#include "pc/machine.h"

namespace pc {

using namespace dos_error;

bool DosArena::Mcb::valid() const {
  const std::uint8_t t = type();
  return t == kMcbMiddle || t == kMcbLast;
}

bool DosArena::Mcb::last() const {
  return type() == kMcbLast;
}

// The size leaves out the control block's own paragraph: a start at 1000h would give A000h - 1000h
// - 1 = 8FFFh.
void DosArena::reset() {
  Mcb first = block(Machine::kArenaStart);
  first.set_type(kMcbLast);
  first.set_owner(0);
  first.set_size(static_cast<std::uint16_t>(kArenaEnd - Machine::kArenaStart - 1));
}

// The segment must be one that allocate returned: its control block is taken to be one paragraph
// below, without a check.
void DosArena::set_owner(std::uint16_t segment, std::uint16_t owner) {
  block(static_cast<std::uint16_t>(segment - 1)).set_owner(owner);
}

// Stops at an owned block or at the end of the chain. Without join the memory isn't written, so
// resize can measure the room before it commits.
std::uint16_t DosArena::gather_free(Mcb m, std::uint32_t& size, std::uint8_t& type, bool join) {
  while (type == kMcbMiddle) {
    const std::uint32_t n = m.seg() + 1u + size;
    if (n >= kArenaEnd) return kArenaTrashed;
    const Mcb next = block(static_cast<std::uint16_t>(n));
    if (!next.valid()) return kArenaTrashed;
    if (next.owner() != 0) break;
    // A swallowed control block becomes usable too: 10h and 20h paragraphs join to 31h.
    size += 1u + next.size();
    type = next.type();
    // Written at every step, so the chain stays walkable if a later block proves to be trashed.
    if (join) {
      m.set_type(type);
      m.set_size(static_cast<std::uint16_t>(size));
    }
  }
  return 0;
}

// Needs paragraphs < size, or the size of the rest would drop below zero. Cutting 100h to 40h puts
// a free block of BFh at m + 41h. The rest takes over the type, so the end of the chain stays
// marked.
void DosArena::split(Mcb m, std::uint16_t paragraphs, std::uint32_t size, std::uint8_t type) {
  Mcb rest = block(static_cast<std::uint16_t>(m.seg() + 1u + paragraphs));
  rest.set_type(type);
  rest.set_owner(0);
  rest.set_size(static_cast<std::uint16_t>(size - paragraphs - 1u));
  m.set_type(kMcbMiddle);
  m.set_size(paragraphs);
}

std::uint16_t DosArena::allocate(std::uint16_t paragraphs, std::uint16_t owner,
                                 std::uint16_t& segment, std::uint16_t& largest) {
  largest = 0;
  Mcb m = block(Machine::kArenaStart);
  for (;;) {
    if (!m.valid()) return kArenaTrashed;
    std::uint8_t type = m.type();
    std::uint32_t size = m.size();
    if (m.owner() == 0) {
      // Joined before the size is judged, so neighbours that are too small alone can fit together.
      if (const std::uint16_t e = gather_free(m, size, type, true); e != 0) return e;
      if (size >= paragraphs) {
        if (size > paragraphs) split(m, paragraphs, size, type);
        segment = static_cast<std::uint16_t>(m.seg() + 1);
        // Owner 0 marks a free block, so a block without an owner gets its own segment instead.
        m.set_owner(owner != 0 ? owner : segment);
        return 0;
      }
      largest = std::max(largest, static_cast<std::uint16_t>(size));
    }
    if (type == kMcbLast) return kInsufficientMemory;
    // Uses the size and type that gather_free updated, which steps over the blocks just joined.
    const std::uint32_t next = m.seg() + 1u + size;
    if (next >= kArenaEnd) return kArenaTrashed;
    m = block(static_cast<std::uint16_t>(next));
  }
}

// A segment that heads no block is no error here: the result is 0 with found false. Blocks lie in
// rising order, so the walk stops once it has passed the segment.
std::uint16_t DosArena::find(std::uint16_t mcb_segment, bool& found) {
  found = false;
  Mcb m = block(Machine::kArenaStart);
  for (;;) {
    if (!m.valid()) return kArenaTrashed;
    if (m.seg() == mcb_segment) {
      found = true;
      return 0;
    }
    if (m.last() || m.seg() > mcb_segment) return 0;
    const std::uint32_t next = m.seg() + 1u + m.size();
    if (next >= kArenaEnd) return kArenaTrashed;
    m = block(static_cast<std::uint16_t>(next));
  }
}

std::uint16_t DosArena::free(std::uint16_t segment) {
  bool found = false;
  const auto mcb = static_cast<std::uint16_t>(segment - 1);
  if (const std::uint16_t e = find(mcb, found); e != 0) return e;
  Mcb m = block(mcb);
  if (!found || segment == 0 || m.owner() == 0) return kInvalidBlock;
  // The contents and neighbours stay as they are.
  m.set_owner(0);
  return 0;
}

// The block never moves: it grows in place or fails unchanged.
std::uint16_t DosArena::resize(std::uint16_t segment, std::uint16_t paragraphs,
                               std::uint16_t& largest) {
  bool found = false;
  const auto mcb = static_cast<std::uint16_t>(segment - 1);
  if (const std::uint16_t e = find(mcb, found); e != 0) return e;
  Mcb m = block(mcb);
  if (!found || segment == 0 || m.owner() == 0) return kInvalidBlock;
  std::uint8_t type = m.type();
  std::uint32_t size = m.size();
  if (paragraphs > size) {
    // Room that the free blocks behind this one give; joined only when it is enough.
    std::uint32_t room = size;
    std::uint8_t room_type = type;
    if (const std::uint16_t e = gather_free(m, room, room_type, false); e != 0) return e;
    if (room < paragraphs) {
      largest = static_cast<std::uint16_t>(room);
      return kInsufficientMemory;
    }
    // Takes all the free room, and the split below gives back the excess. Growing 10h to 18h with
    // 20h free behind joins 31h, then leaves 18h free.
    size = room;
    type = room_type;
    m.set_type(type);
    m.set_size(static_cast<std::uint16_t>(size));
  }
  if (paragraphs < size) split(m, paragraphs, size, type);
  return 0;
}

// Does not join the freed blocks, and ends quietly where the chain is broken.
void DosArena::free_owner(std::uint16_t owner) {
  Mcb m = block(Machine::kArenaStart);
  for (;;) {
    if (!m.valid()) return;
    if (m.owner() == owner) m.set_owner(0);
    if (m.last()) return;
    const std::uint32_t next = m.seg() + 1u + m.size();
    if (next >= kArenaEnd) return;
    m = block(static_cast<std::uint16_t>(next));
  }
}

}  // namespace pc
