// bnkc: writes a BNK bank from our instrument table (docs/formats.md).
#include <cstdio>
#include <string_view>

#include "host/shell/files.h"
#include "host/shell/options.h"
#include "host/shell/output_file.h"
#include "host/shell/status.h"
#include "tools/songtext.h"

int main(int argc, char** argv) {
  CLI::App app{"Writes a BNK bank from its instrument table.", "bnkc"};
  std::string input;
  std::string output;
  app.add_option("INPUT", input, "instrument table")->required();
  app.add_option("-o,--output", output, "BNK file to write")->required();
  if (const auto status = shell::parse(app, argc, argv)) return *status;

  if (shell::same_file(output, input)) {
    std::fprintf(stderr, "bnkc: %s: is the input; name another output\n", output.c_str());
    return shell::kBadUse;
  }
  std::string error;
  const auto bytes = shell::read_input(input, songtext::kMaxTextBytes, error);
  if (!bytes) {
    std::fprintf(stderr, "bnkc: %s\n", error.c_str());
    return shell::kUnusable;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!songtext::has_statement(text)) {
    std::fprintf(stderr, "bnkc: %s: holds no bank (empty, or only comments)\n", input.c_str());
    return shell::kUnusable;
  }
  const auto bank = songtext::parse_bnk(text);
  if (!bank.value) {
    std::fprintf(stderr, "bnkc: %s:%s\n", input.c_str(), shell::escaped(bank.error).c_str());
    return shell::kUnusable;
  }
  if (!shell::write_whole_file(output, songtext::write_bnk(*bank.value), error)) {
    std::fprintf(stderr, "bnkc: %s\n", error.c_str());
    return shell::kUnusable;
  }
  return shell::kDone;
}
