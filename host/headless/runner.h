// The headless runner: no window and no terminal; modelled time is the only clock, keys come
// from the script only, and the same inputs give the same frames and sound on any machine.
#pragma once

#include "host/core/options.h"
#include "host/core/session.h"

namespace host::headless {

// Runs `program` headless, with a capture (the video) from `make_capture` if given; returns
// the exit status for the process. The capture is made once the stop signals are taken, so
// that its encoders' threads never receive them.
int run(const Options& options, const Program& program, const MakeCapture& make_capture = {});

}  // namespace host::headless
