// walkdemo's main: boots the modelled PC with the machine's options and runs the program on it,
// in a window or headless.
#pragma once

#include <filesystem>

#include "host/core/options.h"
#include "host/core/session.h"

namespace host {

// Parses the command line and runs `program`; `default_data` is the folder mapped as C: when
// --data is not given. Returns the exit status for the process.
int walkdemo_main(int argc, char** argv, const std::filesystem::path& default_data,
                  const Program& program);

// Whether the environment names a display for a window (DISPLAY, WAYLAND_DISPLAY, or a video
// driver chosen with SDL_VIDEODRIVER).
bool display_named();

// Checks what a run needs before it starts: the --data folder, the script file, a display for
// a window. Prints the problem in one line and returns its exit status, or 0.
int check_run(const Options& options);

// Runs `program` with parsed options.
int run(const Options& options, const Program& program);

}  // namespace host
