/*
 * Cuts a text into numbered lines that borrow the caller's buffer, reads whole numbers strictly
 * from single words and formats mistakes with their place, with no shared state.
 */
#include "notation/text_source.h"

#include <algorithm>
#include <cctype>

namespace text_source {

std::vector<Line> lines(std::string_view text) {
  std::vector<Line> out;
  int n = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    out.push_back({++n, text.substr(at, end - at)});
    // Steps past the '\n': for "a\n" this gives 2, the text's size, so no empty last line follows.
    at = end + 1;
  }
  return out;
}

std::optional<long> integer(std::string_view word, Base base) {
  if (word.empty()) return std::nullopt;
  const bool negative = word[0] == '-';
  const std::size_t start = (word[0] == '-' || word[0] == '+') ? 1 : 0;
  // A digit must follow the prefix: a bare "0x" counts as decimal and fails on its 'x'.
  const bool hex = base == Base::decimal_or_hex && word.size() > start + 2 && word[start] == '0' &&
                   (word[start + 1] == 'x' || word[start + 1] == 'X');
  const std::string digits(word.substr(start + (hex ? 2 : 0)));
  // std::stol alone would accept leading spaces and a second sign, so "--5" has to fail here.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [hex](unsigned char c) {
        return hex ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
      })) {
    return std::nullopt;
  }
  long value = 0;
  std::size_t used = 0;
  try {
    value = std::stol(digits, &used, hex ? 16 : 10);
  } catch (...) {
    return std::nullopt;
  }
  if (used != digits.size()) return std::nullopt;
  // The digits carry no sign, so value is at least 0 and negating it cannot overflow.
  return negative ? -value : value;
}

std::string located(const std::string& file, const Mistake& mistake) {
  if (mistake.line > 0) return file + ":" + std::to_string(mistake.line) + ": " + mistake.what;
  return file + ": " + mistake.what;
}

}  // namespace text_source
