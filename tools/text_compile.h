// The main of rolc and bnkc: reads a text source, checks that it holds something, compiles it
// and writes the file. The two differ only in their format.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "notation/songtext.h"

namespace text_compile {

struct Format {
  const char* program;      // its name in messages and --help
  const char* description;  // --help's first line
  const char* input_help;   // the INPUT argument
  const char* output_help;  // the -o option
  const char* holds;        // what a source without a statement lacks: "song", "bank"
  // The file's bytes, or the error as "LINE: what is wrong".
  songtext::Parsed<std::vector<std::uint8_t>> (*compile)(std::string_view text);
};

// A text parsed with `parse` and written with `write`: the file's bytes, or the parse's error.
template <auto parse, auto write>
songtext::Parsed<std::vector<std::uint8_t>> compiled(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed.value) return {std::nullopt, std::move(parsed.error)};
  return {write(*parsed.value), {}};
}

inline constexpr Format kRol = {"rolc",
                                "Writes a ROL song from its text notation.",
                                "song in text notation",
                                "ROL file to write",
                                "song",
                                compiled<songtext::parse_rol, songtext::write_rol>};

inline constexpr Format kBnk = {"bnkc",
                                "Writes a BNK bank from its instrument table.",
                                "instrument table",
                                "BNK file to write",
                                "bank",
                                compiled<songtext::parse_bnk, songtext::write_bnk>};

// The program's status.
int main(const Format& format, int argc, char** argv);

}  // namespace text_compile
