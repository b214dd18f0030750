/*
 * Backs the modelled address space with one zeroed host buffer; block operations split at segment
 * and 1 MiB wraps through for_each_span, so each library call sees one contiguous run.
 */
#include "pc/memory.h"

#include <cstring>
#include <new>

namespace pc {

Memory::Memory() {
  bytes_ = static_cast<std::uint8_t*>(
      ::operator new[](kMemoryBytes + kGuardBytes, std::align_val_t{64}));
  std::memset(bytes_, 0, kMemoryBytes + kGuardBytes);
}

Memory::~Memory() {
  ::operator delete[](bytes_, std::align_val_t{64});
}

void Memory::copy_out(void* dst, std::uint16_t seg, std::uint16_t off, std::size_t n) const {
  auto* d = static_cast<std::uint8_t*>(dst);
  // 32 bytes at 1000:FFF0 come as two runs, 16 from linear 1FFF0h, then 16 from 10000h.
  for_each_span(seg, off, n, [&](std::uint32_t lin, std::size_t chunk) {
    std::memcpy(d, bytes_ + lin, chunk);
    d += chunk;
  });
}

void Memory::copy_in(std::uint16_t seg, std::uint16_t off, const void* src, std::size_t n) {
  const auto* s = static_cast<const std::uint8_t*>(src);
  for_each_span(seg, off, n, [&](std::uint32_t lin, std::size_t chunk) {
    // memmove stays defined even when src points into bytes_ and overlaps this run.
    std::memmove(bytes_ + lin, s, chunk);
    s += chunk;
  });
}

void Memory::fill(std::uint16_t seg, std::uint16_t off, std::uint8_t value, std::size_t n) {
  for_each_span(seg, off, n, [&](std::uint32_t lin, std::size_t chunk) {
    std::memset(bytes_ + lin, value, chunk);
  });
}

std::string Memory::read_asciiz(std::uint16_t seg, std::uint16_t off, std::size_t max) const {
  std::string s;
  for (std::size_t i = 0; i < max; ++i) {
    // The cast wraps the offset, so a string may continue from FFFFh at 0000h.
    const std::uint8_t c = seg_rd8(seg, static_cast<std::uint16_t>(off + i));
    if (c == 0) return s;
    s.push_back(static_cast<char>(c));
  }
  return s;  // no terminator within max: longer than any name the caller accepts
}

}  // namespace pc
