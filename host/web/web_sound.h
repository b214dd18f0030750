// The sound of a run in the page: the resident sound driver in the machine, its samples to the
// audio worklet's stream (interactive) or kept whole for the page (scripted), as the chip made
// them at 49716 Hz from power-on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/sound.h"
#include "host/web/audio_stream.h"
#include "pc/machine.h"

namespace host::web {

class WebSound : public Sound {
 public:
  // The stream to the worklet, or null (scripted, or no driver).
  virtual AudioStream* stream() = 0;
  // Every chip sample of a scripted run so far, at the volume.
  virtual const std::vector<std::int16_t>& samples() const = 0;
};

// Installs the sound driver into `machine` (before it runs): to the stream when
// `options.to_device`, else into the kept samples. Null, with `error` set, when the driver
// does not fit.
std::unique_ptr<WebSound> install_web_sound(pc::Machine& machine, const SoundOptions& options,
                                            std::string& error);

}  // namespace host::web
