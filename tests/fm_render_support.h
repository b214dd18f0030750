// Shared by the fmrender tests: gzip streams built in memory, fmrender run as a process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/fm_test_support.h"

namespace fm_test {

// `head` followed by `zeros` zero bytes, as a gzip stream, compressed as it goes.
inline Bytes gzip(const Bytes& head, std::size_t zeros = 0) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  Bytes out;
  const Bytes zero_block(1 << 16, 0);
  auto feed = [&](const std::uint8_t* data, std::size_t size, int flush) {
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    do {
      std::uint8_t buffer[1 << 16];
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  };
  feed(head.data(), head.size(), Z_NO_FLUSH);
  for (; zeros > 0;) {
    const std::size_t n = std::min(zeros, zero_block.size());
    feed(zero_block.data(), n, Z_NO_FLUSH);
    zeros -= n;
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

struct Run {
  int status = -1;         // exit status, or 128 + N for a death by signal N
  bool signalled = false;  // died of a signal rather than exiting
  std::string err;         // standard error
  long peak_rss_kb = 0;    // the process's peak resident memory
};

// Runs `program` with `args`, standard error to `err_file`. With `stop` non-zero, sends that
// signal once `started` (a predicate) holds, polled while the program runs.
template <typename Started>
Run run(const std::string& program, const std::vector<std::string>& args,
        const std::filesystem::path& err_file, int stop, Started started) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (stop != 0) {
    while (!started()) {
      if (wait4(pid, &status, WNOHANG, &usage) == pid) goto done;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, stop);
  }
  wait4(pid, &status, 0, &usage);
done:
  Run r;
  r.signalled = WIFSIGNALED(status);
  r.status = r.signalled ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  r.err = read_text(err_file);
  r.peak_rss_kb = usage.ru_maxrss;
  return r;
}

inline Run run(const std::string& program, const std::vector<std::string>& args,
               const std::filesystem::path& err_file) {
  return run(program, args, err_file, 0, [] { return true; });
}

}  // namespace fm_test
