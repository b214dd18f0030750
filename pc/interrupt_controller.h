// The interrupt controller (ports 20h and 21h): requests, the in-service register and the mask.
#pragma once

#include <cstdint>

#include "pc/port_bus.h"

namespace pc {

class InterruptController final : public PortDevice {
 public:
  // No request or service of `irq` is pending.
  bool idle(int irq) const { return ((requested_ | in_service_) & bit(irq)) == 0; }
  void request(int irq) { requested_ |= bit(irq); }
  bool requested(int irq) const { return (requested_ & bit(irq)) != 0; }
  // An unmasked request of `irq` goes into service: true when the CPU is to run its routine.
  bool acknowledge(int irq) {
    if ((requested_ & bit(irq)) == 0 || (mask_ & bit(irq)) != 0) return false;
    requested_ &= static_cast<std::uint8_t>(~bit(irq));
    in_service_ |= bit(irq);
    return true;
  }

  // 21h reads and writes the mask; 20h takes commands (20h: non-specific end of interrupt).
  std::uint8_t in(int port) override { return port == 0x21 ? mask_ : 0xFF; }
  void out(int port, std::uint8_t value) override {
    if (port == 0x21) {
      mask_ = value;
    } else if (value == 0x20) {
      in_service_ &= static_cast<std::uint8_t>(in_service_ - 1);  // the highest priority one
    }
  }

 private:
  static std::uint8_t bit(int irq) { return static_cast<std::uint8_t>(1u << irq); }
  std::uint8_t requested_ = 0;
  std::uint8_t in_service_ = 0;
  std::uint8_t mask_ = 0;
};

}  // namespace pc
