/*
 * Repeats each call on the added outputs, one after another on the caller's thread, so an output
 * must outlive the calls made here.
 */
#include "host/audio/fanout.h"

namespace host::audio {

void Fanout::add(driver::Output* output) {
  if (output != nullptr) outputs_.push_back(output);
}

void Fanout::chip_samples(const std::int16_t* native, std::size_t count) {
  for (driver::Output* o : outputs_) o->chip_samples(native, count);
}

void Fanout::chip_write(std::uint64_t sample_index, std::uint8_t reg, std::uint8_t value) {
  for (driver::Output* o : outputs_) o->chip_write(sample_index, reg, value);
}

}  // namespace host::audio
