/*
 * Takes a run from the command line to its exit status. `walkdemo_main` parses the arguments, lets
 * `check_run` test the folders, the script and the display, and only then calls `run`, which picks
 * the headless runner or the window. A failed check prints one line on stderr and ends the run
 * before the program starts.
 */
#include "host/sdl/walkdemo.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include "host/headless/runner.h"
#include "host/sdl/front_end.h"
#include "host/video/recorder.h"
#include "shell/files.h"
#include "shell/status.h"

namespace host {

namespace {

// A variable that is present but empty counts as not set.
bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// What is wrong with the --data folder, or an empty string.
std::string data_problem(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto status = std::filesystem::status(dir, ec);
  if (ec) return shell::errno_text(ec.value());
  if (!std::filesystem::is_directory(status)) return "not a folder";
  // Listing a folder needs read permission and reaching the files in it needs search permission,
  // so both are asked for. `errno` is read at once, before another call can change it.
  if (::access(dir.c_str(), R_OK | X_OK) != 0) return shell::errno_text(errno);
  return {};
}

}  // namespace

bool display_named() {
  // Only the names are looked at, with no connection tried, so a display that is named but
  // unreachable still passes here and has to fail when SDL starts.
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}

int check_run(const Options& options) {
  if (const std::string problem = data_problem(options.data_dir); !problem.empty()) {
    std::fprintf(stderr, "walkdemo: %s: %s\n", shell::escaped(options.data_dir).c_str(),
                 problem.c_str());
    return shell::kUnusable;
  }
  if (options.shots_dir) {
    if (const std::string problem = data_problem(*options.shots_dir); !problem.empty()) {
      std::fprintf(stderr, "walkdemo: %s: %s\n",
                   shell::escaped(options.shots_dir->string()).c_str(), problem.c_str());
      return shell::kUnusable;
    }
  }
  if (options.script) {
    if (const auto problem = shell::input_problem(*options.script)) {
      std::fprintf(stderr, "walkdemo: %s: %s\n", shell::escaped(*options.script).c_str(),
                   problem->c_str());
      return shell::kUnusable;
    }
  }
  if (!options.headless && !display_named()) {
    std::fputs(
        "walkdemo: no display for a window (DISPLAY is not set); run it on a desktop, or with "
        "--headless --script FILE\n",
        stderr);
    return shell::kUnusable;
  }
  return shell::kDone;
}

int run(const Options& options, const Program& program) {
  if (options.headless) {
    // Stays empty when no video is asked for. The lambda holds `options` by reference, so it must
    // not be called after `run` returns.
    MakeCapture make_capture;
    if (options.video) {
      make_capture = [&options](std::string& error) -> std::unique_ptr<Capture> {
        return video::Recorder::create(video::video_settings(options), options.video, error);
      };
    }
    return headless::run(options, program, make_capture);
  }
  return sdl::run_window(options, program);
}

int walkdemo_main(int argc, char** argv, const std::filesystem::path& default_data,
                  const Program& program) {
  auto parsed = parse_command_line(argc, argv, default_data);
  // An `int` in place of options means that parsing has already settled the exit status, and
  // nothing is run.
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Options& options = std::get<Options>(parsed);
  if (const int status = check_run(options); status != shell::kDone) return status;
  const int status = run(options, program);
  std::fflush(stdout);
  return status;
}

}  // namespace host
