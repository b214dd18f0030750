// Shared by the notation fuzz targets: the input parsed, and what a refusal looks like.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "notation/songtext.h"

namespace fuzz_notation {

// Aborts (a finding) unless `error` is "LINE: what is wrong", the line counted from 1.
inline void check_refusal(const std::string& error) {
  const auto colon = error.find(": ");
  if (colon == 0 || colon == std::string::npos || error.size() == colon + 2) std::abort();
  if (error[0] < '1' || error[0] > '9') std::abort();
}

// The input as text, parsed with `parse`; a refusal is checked before it is returned.
template <class Parse>
auto parsed(const std::uint8_t* data, std::size_t size, Parse parse) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)songtext::has_statement(text);
  auto result = parse(text);
  if (!result.value) check_refusal(result.error);
  return result;
}

}  // namespace fuzz_notation
