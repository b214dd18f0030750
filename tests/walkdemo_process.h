// walkdemo as a child process for the tests that watch how it ends: started with its arguments
// and environment changes, standard input from /dev/null, its output in files; waited for
// with a bound, its end told as a shell reports it.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace walkdemo_test {

inline std::filesystem::path walkdemo_path() {
  return std::filesystem::path(WALKDEMO_BINARY_DIR) / "bin" / "walkdemo";
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The environment with `unset` removed and `set` ("NAME=value") added.
inline std::vector<std::string> environment(const std::vector<std::string>& unset,
                                            const std::vector<std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool drop = false;
    for (const auto& u : unset) drop = drop || u == name;
    for (const auto& s : set) drop = drop || s.substr(0, s.find('=')) == name;
    if (!drop) env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

// How a child ended: `status` as a shell reports it (128 + N when killed by signal N).
struct Ended {
  int status = -1;
  bool signalled = false;
  bool core = false;
  std::chrono::duration<double> after{};  // from the start of the wait
};

inline std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts walkdemo in `dir` with `args`; stdout and stderr go to dir/out.txt and dir/err.txt.
// Returns its process id, or -1.
pid_t start(const std::filesystem::path& dir, std::vector<std::string> args,
            std::vector<std::string> env);

// Waits at most 20 s for `text` to appear in the file at `path`.
inline bool wait_for_text(const std::filesystem::path& path, const std::string& text) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (file_text(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Waits at most `bound` for `pid`; kills it and reports nothing when it is still running then.
inline std::optional<Ended> wait_for(pid_t pid, std::chrono::duration<double> bound) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (;;) {
    int raw = 0;
    const pid_t got = waitpid(pid, &raw, WNOHANG);
    if (got == pid) {
      Ended e;
      e.after = Clock::now() - start;
      if (WIFEXITED(raw)) {
        e.status = WEXITSTATUS(raw);
      } else if (WIFSIGNALED(raw)) {
        e.signalled = true;
        e.core = WCOREDUMP(raw);
        e.status = 128 + WTERMSIG(raw);
      }
      return e;
    }
    if (got < 0 || Clock::now() - start > bound) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace walkdemo_test
