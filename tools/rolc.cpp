// rolc: writes a ROL song from our text notation (docs/formats.md).
#include <cstdio>
#include <string_view>

#include "host/shell/files.h"
#include "host/shell/options.h"
#include "host/shell/output_file.h"
#include "host/shell/status.h"
#include "tools/songtext.h"

int main(int argc, char** argv) {
  CLI::App app{"Writes a ROL song from its text notation.", "rolc"};
  std::string input;
  std::string output;
  app.add_option("INPUT", input, "song in text notation")->required();
  app.add_option("-o,--output", output, "ROL file to write")->required();
  if (const auto status = shell::parse(app, argc, argv)) return *status;

  if (shell::same_file(output, input)) {
    std::fprintf(stderr, "rolc: %s: is the input; name another output\n", output.c_str());
    return shell::kBadUse;
  }
  std::string error;
  const auto bytes = shell::read_input(input, songtext::kMaxTextBytes, error);
  if (!bytes) {
    std::fprintf(stderr, "rolc: %s\n", error.c_str());
    return shell::kUnusable;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!songtext::has_statement(text)) {
    std::fprintf(stderr, "rolc: %s: holds no song (empty, or only comments)\n", input.c_str());
    return shell::kUnusable;
  }
  const auto song = songtext::parse_rol(text);
  if (!song.value) {
    std::fprintf(stderr, "rolc: %s:%s\n", input.c_str(), shell::escaped(song.error).c_str());
    return shell::kUnusable;
  }
  if (!shell::write_whole_file(output, songtext::write_rol(*song.value), error)) {
    std::fprintf(stderr, "rolc: %s\n", error.c_str());
    return shell::kUnusable;
  }
  return shell::kDone;
}
