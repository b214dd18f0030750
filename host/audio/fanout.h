// An Output that hands everything on to several others, in the order they were added.
#pragma once

#include <vector>

#include "driver/driver.h"

namespace host::audio {

class Fanout final : public driver::Output {
 public:
  void add(driver::Output* output);  // not owned; null is ignored

  void chip_samples(const std::int16_t* native, std::size_t count) override;
  void chip_write(std::uint64_t sample_index, std::uint8_t reg, std::uint8_t value) override;

 private:
  std::vector<driver::Output*> outputs_;
};

}  // namespace host::audio
