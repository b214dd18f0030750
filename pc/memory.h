// The machine's memory: 1 MiB plus a 64 KiB guard, with linear and seg:off accesses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/far_ptr.h"
#include "pc/layout.h"

namespace pc {

class Memory {
 public:
  Memory();
  ~Memory();
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_; }

  std::uint8_t rd8(std::uint32_t lin) const { return bytes_[lin & kAddressMask]; }
  void wr8(std::uint32_t lin, std::uint8_t v) { bytes_[lin & kAddressMask] = v; }
  std::uint16_t rd16(std::uint32_t lin) const {
    return static_cast<std::uint16_t>(rd8(lin) | (rd8(lin + 1) << 8));
  }
  void wr16(std::uint32_t lin, std::uint16_t v) {
    wr8(lin, static_cast<std::uint8_t>(v));
    wr8(lin + 1, static_cast<std::uint8_t>(v >> 8));
  }
  std::uint32_t rd32(std::uint32_t lin) const {
    return rd16(lin) | (static_cast<std::uint32_t>(rd16(lin + 2)) << 16);
  }
  void wr32(std::uint32_t lin, std::uint32_t v) {
    wr16(lin, static_cast<std::uint16_t>(v));
    wr16(lin + 2, static_cast<std::uint16_t>(v >> 16));
  }

  // seg:off accesses whose offset wraps within the segment.
  std::uint8_t seg_rd8(std::uint16_t seg, std::uint16_t off) const {
    return rd8(linear_address(seg, off));
  }
  void seg_wr8(std::uint16_t seg, std::uint16_t off, std::uint8_t v) {
    wr8(linear_address(seg, off), v);
  }
  std::uint16_t seg_rd16(std::uint16_t seg, std::uint16_t off) const {
    return static_cast<std::uint16_t>(seg_rd8(seg, off) |
                                      (seg_rd8(seg, static_cast<std::uint16_t>(off + 1)) << 8));
  }
  void seg_wr16(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
    seg_wr8(seg, off, static_cast<std::uint8_t>(v));
    seg_wr8(seg, static_cast<std::uint16_t>(off + 1), static_cast<std::uint8_t>(v >> 8));
  }

  // Calls fn(linear, length) for each run of the n bytes at seg:off that is contiguous in
  // memory: the offset wraps within the segment and the linear address at 1 MiB.
  template <class Fn>
  static void for_each_span(std::uint16_t seg, std::uint16_t off, std::size_t n, Fn&& fn) {
    while (n > 0) {
      const std::uint32_t lin = linear_address(seg, off);
      std::size_t chunk = std::min<std::size_t>(n, 0x10000u - off);
      chunk = std::min<std::size_t>(chunk, kMemoryBytes - lin);
      fn(lin, chunk);
      n -= chunk;
      off = static_cast<std::uint16_t>(off + chunk);
    }
  }

  // Copies between model memory (seg:off, wrapping in the segment) and host memory.
  void copy_out(void* dst, std::uint16_t seg, std::uint16_t off, std::size_t n) const;
  void copy_in(std::uint16_t seg, std::uint16_t off, const void* src, std::size_t n);
  void fill(std::uint16_t seg, std::uint16_t off, std::uint8_t value, std::size_t n);
  std::string read_asciiz(std::uint16_t seg, std::uint16_t off, std::size_t max) const;

 private:
  std::uint8_t* bytes_ = nullptr;  // kMemoryBytes + kGuardBytes, 64-byte aligned
};

}  // namespace pc
