// Command lines: CLI11 parsing that reports a mistake in one short line with status 1, and
// number checks that refuse NaN, infinities and values outside what a use can take.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace shell {

// Parses argv into `app`. Returns nothing when the program goes on; otherwise the status to end
// with: 0 after --help (printed to stdout), kBadUse after a mistake, reported on stderr as
// "PROGRAM: what is wrong" and a pointer to --help. Every program calls it first: it also makes
// a write to a pipe whose reader has gone fail with EPIPE, which the program reports ("the reader
// has gone (broken pipe)", status 2), rather than die of SIGPIPE without a word.
std::optional<int> parse(CLI::App& app, int argc, const char* const* argv);

// A number from `low` to `high` inclusive; the message names the bounds as the user would
// write them ("from 8000 to 192000"). NaN and infinities are refused.
CLI::Validator range(double low, double high);
// A number of at least `low`, described as "LOW or more"; `high` is the largest value the use
// can take (a value past it is told "at most HIGH").
CLI::Validator at_least(double low, double high = 1e9);
// A number above `low`, described as "more than LOW", and at most `high`.
CLI::Validator above(double low, double high = 1e9);

// A whole number, as a transform run before a range check: a value that is not a whole number
// is refused; one with a whole value is handed on in plain digits ("1e3" as "1000"); what is not
// a number, not finite or not below `limit` in size is left for the range check to refuse.
CLI::Validator whole_number(double limit);

// The shortest text that gives `value` back ("8000", "0.5", "1e+06").
std::string number_text(double value);

}  // namespace shell
