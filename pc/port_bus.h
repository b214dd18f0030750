// The I/O ports: each port is wired to one device; unwired ports read FFh and ignore writes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>

namespace pc {

class PortDevice {
 public:
  virtual std::uint8_t in(int port) = 0;
  virtual void out(int port, std::uint8_t value) = 0;

 protected:
  ~PortDevice() = default;
};

class PortBus {
 public:
  void attach(std::initializer_list<int> ports, PortDevice& device) {
    for (const int p : ports) devices_[p] = &device;
  }
  std::uint8_t in(int port) {
    const auto it = devices_.find(port);
    return it == devices_.end() ? 0xFF : it->second->in(port);
  }
  void out(int port, std::uint8_t value) {
    if (const auto it = devices_.find(port); it != devices_.end()) it->second->out(port, value);
  }

 private:
  std::map<int, PortDevice*> devices_;
};

}  // namespace pc
