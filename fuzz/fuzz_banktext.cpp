// Fuzzes the bank notation: parse, and write the BNK file when it parses. A refusal names its
// line; a bank that parses is written with its header whole unless cut short on purpose.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "notation/songtext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)songtext::has_statement(text);
  const auto bank = songtext::parse_bnk(text);
  if (!bank.value) {
    const auto colon = bank.error.find(": ");
    if (colon == 0 || colon == std::string::npos || bank.error.size() == colon + 2) std::abort();
    if (bank.error[0] < '1' || bank.error[0] > '9') std::abort();
    return 0;
  }
  if (bank.value->instruments.size() > 65535) std::abort();
  const auto bytes = songtext::write_bnk(*bank.value);
  if (!bank.value->truncate && bytes.size() < 28) std::abort();
  return 0;
}
