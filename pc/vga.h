// The VGA: the video mode, the 256 colour registers (ports 3C7h-3C9h), the status port (3DAh),
// the frame-buffer bandwidth, and the frames handed to the host at each vertical retrace.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/port_bus.h"
#include "pc/scheduler.h"

namespace pc {

class Vga final : public PortDevice {
 public:
  // bytes_per_second: frame-buffer write bandwidth, 0 for free writes.
  Vga(Memory& memory, Scheduler& scheduler, double bytes_per_second);

  std::uint8_t mode() const { return mode_; }
  void set_mode(std::uint8_t mode) { mode_ = mode; }
  std::array<std::uint8_t, 768>& dac() { return dac_; }
  void load_default_palette();

  // The modelled time that writing n bytes at seg:off costs (only frame-buffer bytes cost).
  std::uint64_t write_cost_ns(std::uint16_t seg, std::uint16_t off, std::size_t n) {
    if (bytes_per_second_ <= 0) return 0;  // speed max: frame-buffer writes are free
    return bus_cost_ns(seg, off, n);
  }

  void set_scanout(std::function<void(const Frame&)> sink) { scanout_ = std::move(sink); }
  Frame make_frame() const;  // the screen now
  void start_retraces() { schedule_retrace(1); }

  std::uint8_t in(int port) override;
  void out(int port, std::uint8_t value) override;

 private:
  void schedule_retrace(std::uint64_t index);
  std::uint64_t bus_cost_ns(std::uint16_t seg, std::uint16_t off, std::size_t n);

  Memory& memory_;
  Scheduler& scheduler_;
  double bytes_per_second_;
  double cost_remainder_ns_ = 0;
  std::uint8_t mode_ = 3;
  std::array<std::uint8_t, 768> dac_{};
  int write_index_ = 0, read_index_ = 0, write_component_ = 0, read_component_ = 0;
  std::function<void(const Frame&)> scanout_;
};

}  // namespace pc
