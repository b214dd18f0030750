// A small program for the front ends' tests: it prints a line, waits for a key at the console,
// sets mode 13h with a palette of its own, draws a striped backdrop and moves a square with the
// arrow keys through its own keyboard routine. Escape ends it (exit status 0), Q ends it
// through pc::exit(kQuitStatus).
#pragma once

namespace host_test {

inline constexpr int kQuitStatus = 7;

void walk_program();

}  // namespace host_test
