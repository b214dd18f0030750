/*
 * Opens an AudioDevice and hands it out wrapped, or returns null with the reason.
 */
#include "host/sdl/audio_device.h"

#include "host/sdl/audio.h"

namespace host::sdl {

AudioOutput::AudioOutput(std::unique_ptr<AudioDevice> device) : device_(std::move(device)) {}
// Defaulted here because deleting the device needs AudioDevice's full definition, which the header
// only declares.
AudioOutput::~AudioOutput() = default;

std::unique_ptr<AudioOutput> AudioOutput::open(Sound& sound, std::string& error) {
  auto device = std::make_unique<AudioDevice>(sound);
  if (!device->ok()) {
    error = device->error().empty() ? "no audio device" : device->error();
    return nullptr;
  }
  return std::unique_ptr<AudioOutput>(new AudioOutput(std::move(device)));
}

}  // namespace host::sdl
