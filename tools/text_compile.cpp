/*
 * Carries one command-line compile through parsing, reading, compiling and writing; each stage
 * hands its result to the next or ends the run with a status. The result is complete in memory
 * before the output is written, so a refused source leaves an existing output as it was.
 */
#include "tools/text_compile.h"

#include <cstdio>
#include <string>

#include "shell/files.h"
#include "shell/options.h"
#include "shell/output_file.h"
#include "shell/status.h"
#include "shell/stop_signals.h"

namespace text_compile {

int main(const Format& format, int argc, char** argv) try {
  CLI::App app{format.description, format.program};
  std::string input;
  std::string output;
  app.add_option("INPUT", input, format.input_help)->required();
  app.add_option("-o,--output", output, format.output_help)->required();
  if (const auto status = shell::parse(app, argc, argv)) return *status;

  const char* program = format.program;
  if (shell::same_file(output, input)) {
    std::fprintf(stderr, "%s: %s: is the input; name another output\n", program,
                 shell::escaped(output).c_str());
    return shell::kBadUse;
  }
  std::string error;
  const auto bytes = shell::read_input(input, songtext::kMaxTextBytes, error);
  if (!bytes) {
    std::fprintf(stderr, "%s: %s\n", program, shell::escaped(error).c_str());
    return shell::kUnusable;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!songtext::has_statement(text)) {
    std::fprintf(stderr, "%s: %s: holds no %s (empty, or only comments)\n", program,
                 shell::escaped(input).c_str(), format.holds);
    return shell::kUnusable;
  }
  const auto file = format.compile(text);
  if (!file.value) {
    // The error already begins with its line number, so no space follows the colon: "rolc:
    // song.txt:12: ...".
    std::fprintf(stderr, "%s: %s:%s\n", program, shell::escaped(input).c_str(),
                 shell::escaped(file.error).c_str());
    return shell::kUnusable;
  }
  // From here a first stop signal lets the file be completed (or a FIFO's wait end), a second
  // removes its temporary; while the input was read, a signal ended the tool with nothing written.
  shell::catch_stop_signals();
  const bool written = shell::write_whole_file(output, *file.value, error);
  // Asked before the write's own result: a signal decides the status whether or not the file was
  // completed, and a failed write then prints no error.
  if (const int signo = shell::stop_signal()) return shell::signal_status(signo);
  if (!written) {
    std::fprintf(stderr, "%s: %s\n", program, shell::escaped(error).c_str());
    return shell::kUnusable;
  }
  return shell::kDone;
} catch (...) {
  // A function try block's handler sees the parameters but not the body's locals, hence
  // format.program.
  return shell::unexpected_failure(format.program);
}

}  // namespace text_compile
