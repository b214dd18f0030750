#include "shell/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "shell/files.h"
#include "shell/stop_signals.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

bool close_checked(int& fd) {
  if (fd < 0) return true;
  const int rc = ::close(fd);
  fd = -1;
  return rc == 0 || errno == EINTR;
}

// Opens a FIFO for writing once it has a reader, looking every few milliseconds so that a stop
// signal ends the wait (an open that blocks could miss a signal that came just before it).
// Fails with EINTR when a stop signal came first.
int open_fifo(const fs::path& target) {
  for (;;) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO && errno != EINTR) return -1;  // ENXIO: no reader yet
    if (stop_signal() != 0) {
      errno = EINTR;
      return -1;
    }
    usleep(10000);
  }
}

// The name of the temporary file beside `final_path`: ".NAME.XXXXXX", with NAME cut short where
// that would pass the longest name the folder takes (a target's name past it stays whole, and
// is refused before anything is written).
std::string temporary_template(const fs::path& final_path) {
  fs::path dir = final_path.parent_path();
  if (dir.empty()) dir = ".";
  const long most = pathconf(dir.c_str(), _PC_NAME_MAX);
  const std::size_t name_max = most > 0 ? static_cast<std::size_t>(most) : NAME_MAX;
  constexpr std::size_t kAdded = 8;  // "." and ".XXXXXX"
  std::string name = final_path.filename().string();
  if (name.size() <= name_max && name.size() + kAdded > name_max && name_max > kAdded) {
    name.resize(name_max - kAdded);
  }
  return dir.string() + "/." + name + ".XXXXXX";
}

}  // namespace

bool OutputFile::fail(const std::string& what, int errno_value, std::string& error) const {
  error = target_.string() + ": " + what;
  if (errno_value != 0) error += ": " + errno_text(errno_value);
  return false;
}

std::unique_ptr<OutputFile> OutputFile::open(const fs::path& target, std::string& error) {
  std::unique_ptr<OutputFile> out(new OutputFile);
  out->target_ = target;
  struct stat st {};
  if (target == "-") {
    // Standard output: a file it was redirected to is replaced as /dev/stdout's would be;
    // anything else (a pipe, a terminal) is written through a copy of its descriptor.
    out->target_ = "standard output";
    if (fstat(STDOUT_FILENO, &st) != 0) {
      out->fail("cannot be written", errno, error);
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
      out->direct_ = true;
      out->write_path_ = "/dev/stdout";
      out->fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
      if (out->fd_ < 0) {
        out->fail("cannot be written", errno, error);
        return nullptr;
      }
      return out;
    }
    return out->open_replaced("/dev/stdout", true, st, error) ? std::move(out) : nullptr;
  }
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    out->fail("cannot be written: is a folder", 0, error);
    return nullptr;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO: written in place, never replaced.
    out->direct_ = true;
    out->write_path_ = target;
    out->fd_ =
        S_ISFIFO(st.st_mode) ? open_fifo(target) : ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (out->fd_ < 0 && errno == EINTR) {
      out->fail("not written: stopped while waiting for a reader", 0, error);
      return nullptr;
    }
    if (out->fd_ < 0) {
      out->fail("cannot be written", errno, error);
      return nullptr;
    }
    return out;
  }
  return out->open_replaced(target, exists, st, error) ? std::move(out) : nullptr;
}

bool OutputFile::open_replaced(const fs::path& target, bool exists, const struct stat& st,
                               std::string& error) {
  if (exists && access(target.c_str(), W_OK) != 0) return fail("cannot be written", errno, error);
  // A link (/dev/stdout, /proc/self/fd/1, a link of the user's) stays a link: the file it names
  // is the one replaced.
  final_path_ = target;
  struct stat link {};
  if (exists && lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::error_code ec;
    const fs::path named = fs::canonical(target, ec);
    if (!ec) final_path_ = named;
  }
  std::string name = temporary_template(final_path_);
  fd_ = mkstemp(name.data());
  if (fd_ < 0) return fail("cannot be written", errno, error);
  fcntl(fd_, F_SETFD, FD_CLOEXEC);
  write_path_ = name;
  slot_ = detail::register_temporary(name.c_str());
  // The finished file gets the target's permissions, or those of a new file.
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~current_umask());
  fchmod(fd_, mode);
  return true;
}

OutputFile::~OutputFile() {
  if (!done_) discard();
}

bool OutputFile::write(const void* data, std::size_t size, std::string& error) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t wrote = ::write(fd_, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return fail("cannot be written", wrote < 0 ? errno : ENOSPC, error);
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (done_) return true;
  if (fd_ >= 0 && !direct_ && fsync(fd_) != 0 && errno != EINVAL) {
    const int e = errno;
    discard();
    return fail("cannot be completed", e, error);
  }
  if (!close_checked(fd_)) {
    const int e = errno;
    discard();
    return fail("cannot be completed", e, error);
  }
  if (!direct_ && ::rename(write_path_.c_str(), final_path_.c_str()) != 0) {
    const int e = errno;
    discard();
    return fail("cannot be put in place", e, error);
  }
  detail::unregister_temporary(slot_);
  slot_ = -1;
  done_ = true;
  return true;
}

void OutputFile::discard() {
  if (done_) return;
  close_checked(fd_);
  if (!direct_) ::unlink(write_path_.c_str());
  detail::unregister_temporary(slot_);
  slot_ = -1;
  done_ = true;
}

bool write_whole_file(const fs::path& target, const std::vector<unsigned char>& bytes,
                      std::string& error) {
  auto out = OutputFile::open(target, error);
  return out && out->write(bytes.data(), bytes.size(), error) && out->commit(error);
}

}  // namespace shell
