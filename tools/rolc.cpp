// rolc: writes a ROL song from our text notation (docs/formats.md).
#include <CLI/CLI.hpp>
#include <cstdio>

#include "tools/songtext.h"

int main(int argc, char** argv) {
  CLI::App app{"Writes a ROL song from its text notation."};
  std::string input;
  std::string output;
  app.add_option("INPUT", input, "song in text notation")->required();
  app.add_option("-o,--output", output, "ROL file to write")->required();
  CLI11_PARSE(app, argc, argv);

  std::string error;
  const auto text = songtext::read_text_file(input, &error);
  if (!text) {
    std::fprintf(stderr, "rolc: %s\n", error.c_str());
    return 1;
  }
  const auto song = songtext::parse_rol(*text);
  if (!song.value) {
    std::fprintf(stderr, "rolc: %s:%s\n", input.c_str(), song.error.c_str());
    return 1;
  }
  if (!songtext::write_binary_file(output, songtext::write_rol(*song.value), &error)) {
    std::fprintf(stderr, "rolc: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
