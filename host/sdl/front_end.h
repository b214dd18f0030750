// The interactive front end: the program runs on the machine's own thread with modelled time
// following the wall clock; the main thread pumps the window's events, shows the latest
// scanned-out frame and owns the audio device.
#pragma once

#include "host/core/options.h"
#include "host/core/session.h"

namespace host::sdl {

// Runs `program` in a window; returns the exit status for the process.
int run_window(const Options& options, const Program& program);

}  // namespace host::sdl
