// What every text source of the project (the song and bank notations, gamedata's palette,
// tiles, font and map) is read with: its lines, numbered from 1; its whole numbers; and a
// mistake told as "FILE:LINE: what is wrong".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text_source {

struct Line {
  int number = 0;         // from 1
  std::string_view text;  // without its '\n'
  // The text without a final '\r' either.
  std::string_view content() const {
    return !text.empty() && text.back() == '\r' ? text.substr(0, text.size() - 1) : text;
  }
};

// The lines of `text` as std::getline gives them: none for an empty text, none after a final
// '\n'. The views point into `text`.
std::vector<Line> lines(std::string_view text);

enum class Base { decimal, decimal_or_hex };

// A word that is wholly a whole number: an optional sign, then digits (or, when `base` allows,
// 0x and hexadecimal digits). Nothing for any other word and for a number beyond a long.
std::optional<long> integer(std::string_view word, Base base = Base::decimal);

// What is wrong with a source, and on which line (0: the file as a whole).
struct Mistake {
  int line = 0;
  std::string what;
};

// "FILE:LINE: what", or "FILE: what" for the file as a whole.
std::string located(const std::string& file, const Mistake& mistake);

}  // namespace text_source
