/*
 * Turns a path into bytes, or into a short phrase saying why it cannot be. read_input() screens
 * the path with input_problem(), opens it, checks the open descriptor again and then reads blocks
 * until end of file, the size limit, an error or a stop signal; errno_text() words the system
 * errors on the way. The path comparisons rest on what the file system says a name leads to, not
 * on its spelling alone.
 */
#include "shell/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/stop_signals.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// Waits until the FIFO `fd` (opened without blocking) has bytes or its writer has gone,
// looking every few milliseconds so that a stop signal ends the wait, whichever thread caught it.
// False when a stop signal came first.
bool read_wait(int fd) {
  for (;;) {
    if (stop_signal() != 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 10);
    // A hang-up counts as ready too: poll reports it unasked, and the read that follows returns 0,
    // the end of the input. A timeout gives 0 and loops back to the stop check.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the read says what is wrong
  }
}

}  // namespace

std::string errno_text(int errno_value) {
  switch (errno_value) {
    case ENOENT:
      return "not found";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EISDIR:
      return "is a folder";
    case ENOTDIR:
      return "a part of the path is not a folder";
    case ENOSPC:
      return "no space left on the disk";
    case EDQUOT:
      return "disk quota exceeded";
    case EROFS:
      return "on a read-only file system";
    case ELOOP:
      return "too many levels of links";
    case ENAMETOOLONG:
      return "name too long";
    case EFBIG:
      return "file too large";
    case EIO:
      return "input/output error";
    case ENXIO:
      return "no such device";
    case EPIPE:
      return "the reader has gone (broken pipe)";
    default:
      break;
  }
  std::string text = std::strerror(errno_value);
  // Lower case lets the phrase follow "PATH: ", as in "invalid argument" from "Invalid argument".
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::optional<std::string> input_problem(const fs::path& path) {
  struct stat st {};
  // stat follows links, so a link is judged by its target and a dangling one is "not found".
  if (stat(path.c_str(), &st) != 0) return errno_text(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
    return "not a file";
  }
  if (access(path.c_str(), R_OK) != 0) return errno_text(errno);
  return std::nullopt;
}

std::optional<std::vector<unsigned char>> read_input(const fs::path& path, std::size_t max_bytes,
                                                     std::string& error) {
  auto fail = [&](const std::string& what) {
    error = path.string() + ": " + what;
    return std::nullopt;
  };
  if (const auto problem = input_problem(path)) return fail(*problem);
  // A FIFO is opened without waiting for a writer, and waited on in read_wait().
  struct stat named {};
  // The type must be known before the open, because a plain read-only open of a FIFO blocks until
  // a writer comes.
  const bool fifo = ::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0));
  if (fd < 0) return fail(errno_text(errno));
  // The name may lead elsewhere by the time it is opened, so from here the descriptor's own type
  // decides.
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail("is a folder");
  }
  const bool waits = S_ISFIFO(st.st_mode) && fifo;
  std::vector<unsigned char> bytes;
  if (S_ISREG(st.st_mode)) {
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
      ::close(fd);
      return fail("longer than " + std::to_string(max_bytes) + " bytes");
    }
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  unsigned char block[65536];
  for (;;) {
    // Without this wait, a FIFO that no writer has opened yet would read as 0 bytes and pass for
    // an empty input.
    if (waits && !read_wait(fd)) {
      ::close(fd);
      return fail("not read: stopped while waiting for a writer");
    }
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && (errno == EINTR || (waits && errno == EAGAIN))) {
      if (stop_signal() != 0) {
        ::close(fd);
        return fail("not read: stopped while waiting for a writer");
      }
      continue;
    }
    if (got < 0) {
      // Saved first, since close may change errno.
      const int e = errno;
      ::close(fd);
      return fail(e == EISDIR ? "is a folder" : "cannot be read: " + errno_text(e));
    }
    if (got == 0) break;
    // Checked per block as well, because a FIFO or device has no size to test beforehand and a
    // file can grow. With a limit of 100 and 60 bytes held, 40 more pass and 41 fail.
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
      ::close(fd);
      return fail("longer than " + std::to_string(max_bytes) + " bytes");
    }
    bytes.insert(bytes.end(), block, block + got);
  }
  ::close(fd);
  return bytes;
}

bool same_file(const fs::path& output, const fs::path& input) {
  std::error_code ec;
  return fs::equivalent(output, input, ec) && !ec;
}

bool same_target(const fs::path& a, const fs::path& b) {
  if (same_file(a, b)) return true;
  std::error_code ec_a, ec_b;
  // Made absolute first, so that names not yet existing compare: in /tmp, "a.wav" and "./a.wav"
  // both become /tmp/a.wav.
  const fs::path full_a = fs::weakly_canonical(fs::absolute(a), ec_a);
  const fs::path full_b = fs::weakly_canonical(fs::absolute(b), ec_b);
  return !ec_a && !ec_b && full_a == full_b;
}

bool is_standard_output(const fs::path& output) {
  if (output == "-") return true;
  struct stat out {};
  struct stat target {};
  // Device and inode together identify a file, whatever name reached it.
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(output.c_str(), &target) == 0 &&
         out.st_dev == target.st_dev && out.st_ino == target.st_ino;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, byte E9h would otherwise be negative and print as FFFFFFE9.
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped too, as \x5C, so a literal "\x41" in the text cannot be mistaken
    // for an escaped byte.
    if (b < 0x20 || b > 0x7E || b == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<fs::path> installed_data_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // Two steps up from the program: /opt/x/bin/tool gives /opt/x/share/walkdemo.
  const fs::path dir = exe.parent_path().parent_path() / "share" / "walkdemo";
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace shell
