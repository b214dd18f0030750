// walkdemo's main: boots the modelled PC with the machine's options and runs the program on it,
// in a window or headless.
#pragma once

#include <filesystem>

#include "host/options.h"
#include "host/session.h"

namespace host {

// Parses the command line and runs `program`; `default_data` is the folder mapped as C: when
// --data is not given. Returns the exit status for the process.
int walkdemo_main(int argc, char** argv, const std::filesystem::path& default_data,
                  const Program& program);

// Runs `program` with parsed options.
int run(const Options& options, const Program& program);

}  // namespace host
