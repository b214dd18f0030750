// Far pointers: a segment and an offset. The linear address is segment * 16 + offset, wrapping
// at 1 MiB. Arithmetic changes the offset only, modulo 64 KiB, as with a compiler's far (not
// huge) pointers, so an access through a far_ptr never leaves the model's memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace pc {

std::uint8_t* linear_to_host(std::uint32_t linear);  // the current machine's byte at `linear`

constexpr std::uint32_t linear_address(std::uint16_t seg, std::uint16_t off) {
  return ((static_cast<std::uint32_t>(seg) << 4) + off) & 0xFFFFFu;
}

template <class T>
class far_ptr {
 public:
  using element_type = T;
  constexpr far_ptr() = default;
  constexpr far_ptr(std::uint16_t seg, std::uint16_t off) : off_(off), seg_(seg) {}
  constexpr far_ptr(std::nullptr_t) {}
  // Any typed far pointer converts to an untyped one; the way back is explicit.
  template <class U, class = std::enable_if_t<std::is_void_v<T> && !std::is_void_v<U>>>
  constexpr far_ptr(far_ptr<U> p) : off_(p.off()), seg_(p.seg()) {}
  template <class U, class = std::enable_if_t<!std::is_void_v<T> && std::is_void_v<U>>>
  constexpr explicit far_ptr(far_ptr<U> p, int = 0) : off_(p.off()), seg_(p.seg()) {}

  constexpr std::uint16_t seg() const { return seg_; }
  constexpr std::uint16_t off() const { return off_; }
  constexpr std::uint32_t linear() const { return linear_address(seg_, off_); }
  constexpr explicit operator bool() const { return seg_ != 0 || off_ != 0; }
  constexpr bool operator==(const far_ptr&) const = default;

  template <class U>
  constexpr far_ptr<U> as() const {
    return far_ptr<U>(seg_, off_);
  }

  // Offset arithmetic in units of T (bytes for void).
  constexpr far_ptr operator+(long n) const { return far_ptr(seg_, add(n)); }
  constexpr far_ptr operator-(long n) const { return far_ptr(seg_, add(-n)); }
  constexpr far_ptr& operator+=(long n) {
    off_ = add(n);
    return *this;
  }
  constexpr far_ptr& operator++() {
    off_ = add(1);
    return *this;
  }

  // Direct access to the model's memory. T must be trivially copyable and its alignment must be
  // met by the address (heap blocks start on a paragraph; use packed records for file layouts).
  template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
  U* get() const {
    return reinterpret_cast<U*>(linear_to_host(linear()));
  }
  template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
  U& operator*() const {
    return *get();
  }
  template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
  U* operator->() const {
    return get();
  }
  template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
  U& operator[](long i) const {
    return *(*this + i).get();
  }

 private:
  static constexpr long unit() {
    if constexpr (std::is_void_v<T>)
      return 1;
    else
      return static_cast<long>(sizeof(T));
  }
  constexpr std::uint16_t add(long n) const {
    return static_cast<std::uint16_t>(off_ + static_cast<unsigned long>(n * unit()));
  }
  std::uint16_t off_ = 0;
  std::uint16_t seg_ = 0;
};

constexpr far_ptr<void> MK_FP(std::uint16_t seg, std::uint16_t off) {
  return {seg, off};
}
template <class T>
constexpr std::uint16_t FP_SEG(far_ptr<T> p) {
  return p.seg();
}
template <class T>
constexpr std::uint16_t FP_OFF(far_ptr<T> p) {
  return p.off();
}

}  // namespace pc
