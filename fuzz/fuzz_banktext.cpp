// Fuzzes the bank notation: parse, and write the BNK file when it parses. A refusal names its
// line; a bank that parses is written with its header whole unless cut short on purpose.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/notation_input.h"
#include "notation/songtext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bank = fuzz_notation::parsed(data, size, songtext::parse_bnk);
  if (!bank.value) return 0;
  if (bank.value->instruments.size() > 65535) std::abort();
  const auto bytes = songtext::write_bnk(*bank.value);
  if (!bank.value->truncate && bytes.size() < 28) std::abort();
  return 0;
}
