// The exit statuses every program of the project keeps to (the README's table).
#pragma once

namespace shell {

enum Status : int {
  kDone = 0,
  kBadUse = 1,        // bad command line: unknown option, bad value, missing argument
  kUnusable = 2,      // an input cannot be used, or an output cannot be written
  kTimeLimit = 3,     // the run reached --max-seconds
  kInterrupted = 130  // Ctrl+C (SIGINT)
};

// The status of a run ended by signal `signo`, as a shell reports it (SIGTERM 143, SIGHUP 129).
constexpr int signal_status(int signo) {
  return 128 + signo;
}

// The catch at the edge of a main (`catch (...) { return shell::unexpected_failure(NAME); }`):
// what no library turned into a result, such as memory running out, ends the tool with one line
// naming it and status 2 instead of an abort. Call only inside a catch block.
int unexpected_failure(const char* program) noexcept;

}  // namespace shell
