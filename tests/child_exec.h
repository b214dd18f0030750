// A test's child process, after fork: the program run with its arguments in place of the child.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace child_exec {

// Runs `program` with `args`; a child that cannot run it ends with status 122.
[[noreturn]] inline void run(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(122);
}

}  // namespace child_exec
