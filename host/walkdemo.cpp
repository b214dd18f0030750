/*
 * Turns a command line into one run, headless or in a window, and passes its exit status back.
 */
#include "host/walkdemo.h"

#include <cstdio>
#include <variant>

#include "host/headless/runner.h"
#include "host/sdl/front_end.h"

namespace host {

int run(const Options& options, const Program& program) {
  if (options.headless) return headless::run(options, program);
  return sdl::run_window(options, program);
}

int walkdemo_main(int argc, char** argv, const std::filesystem::path& default_data,
                  const Program& program) {
  auto parsed = parse_command_line(argc, argv, default_data);
  // The parser can answer with an exit status instead of options; then the program is not run at
  // all.
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const int status = run(std::get<Options>(parsed), program);
  std::fflush(stdout);
  return status;
}

}  // namespace host
