// The headless runner: no window and no terminal; modelled time is the only clock, keys come
// from the script only, and the same inputs give the same frames and sound on any machine.
#pragma once

#include "host/options.h"
#include "host/session.h"

namespace host::headless {

// Runs `program` headless, with the video's `recording` if given; returns the exit status for
// the process.
int run(const Options& options, const Program& program, Recording* recording = nullptr);

}  // namespace host::headless
