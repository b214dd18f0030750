// Fixed-size queues of the driver. Nothing here allocates after construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace driver {

// First in, first out: a voice's notes, whose starts follow one another.
template <class T, std::size_t N>
class Fifo {
 public:
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == N; }
  std::size_t size() const { return size_; }
  const T& front() const { return items_[head_]; }
  void push(const T& item) {
    items_[(head_ + size_) % N] = item;
    ++size_;
  }
  void pop() {
    head_ = (head_ + 1) % N;
    --size_;
  }
  void clear() { head_ = size_ = 0; }

 private:
  std::array<T, N> items_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// Kept in the order of due time, then of hand-over (T has `time` and `seq`): events handed over
// in any order come out in the order they are due.
template <class T, std::size_t N>
class TimeOrdered {
 public:
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == N; }
  std::size_t size() const { return size_; }
  const T& front() const { return items_[0]; }
  void push(const T& item) {
    std::size_t i = size_;
    while (i > 0 && before(item, items_[i - 1])) {
      items_[i] = items_[i - 1];
      --i;
    }
    items_[i] = item;
    ++size_;
  }
  void pop() {
    for (std::size_t i = 1; i < size_; ++i) items_[i - 1] = items_[i];
    --size_;
  }
  void clear() { size_ = 0; }

 private:
  static bool before(const T& a, const T& b) {
    return a.time < b.time || (a.time == b.time && a.seq < b.seq);
  }
  std::array<T, N> items_{};
  std::size_t size_ = 0;
};

}  // namespace driver
