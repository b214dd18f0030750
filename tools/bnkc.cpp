// bnkc: writes a BNK bank from our instrument table (docs/formats.md).
#include <CLI/CLI.hpp>
#include <cstdio>

#include "tools/songtext.h"

int main(int argc, char** argv) {
  CLI::App app{"Writes a BNK bank from its instrument table."};
  std::string input;
  std::string output;
  app.add_option("INPUT", input, "instrument table")->required();
  app.add_option("-o,--output", output, "BNK file to write")->required();
  CLI11_PARSE(app, argc, argv);

  std::string error;
  const auto text = songtext::read_text_file(input, &error);
  if (!text) {
    std::fprintf(stderr, "bnkc: %s\n", error.c_str());
    return 1;
  }
  const auto bank = songtext::parse_bnk(*text);
  if (!bank.value) {
    std::fprintf(stderr, "bnkc: %s:%s\n", input.c_str(), bank.error.c_str());
    return 1;
  }
  if (!songtext::write_binary_file(output, songtext::write_bnk(*bank.value), &error)) {
    std::fprintf(stderr, "bnkc: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
