// A host directory as a DOS drive: listings and opens go through descriptors beneath the
// drive's own, with openat2's RESOLVE_BENEATH, so the kernel refuses every way out.
#include "pc/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define WALKDEMO_HAS_OPENAT2 1
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>

namespace pc {
namespace {

constexpr int kListFlags = O_RDONLY | O_DIRECTORY;
// A FIFO or device opens at once and is then refused by its type.
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
#ifdef WALKDEMO_HAS_OPENAT2
// openat2 answers EAGAIN when a rename races the lookup; it is tried again this many times.
constexpr int kRenameRetries = 16;
#endif

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// openat2 with RESOLVE_BENEATH: links are followed while they stay beneath `dir`; `..` above
// it, an absolute link or a magic link fails (EXDEV, ELOOP).
long openat2_beneath(int dir, const char* path, int flags) {
#ifndef WALKDEMO_HAS_OPENAT2
  // A system without it (the web build's): every component is opened on its own.
  (void)dir, (void)path, (void)flags;
  errno = ENOSYS;
  return -1;
#else
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = -1;
  for (int i = 0; i <= kRenameRetries; ++i) {
    fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) break;
  }
  return fd;
#endif
}

// The entry of the listed directory whose name equals `name` without regard to case; an exact
// match wins, otherwise the first in name order. Takes `dir_fd`.
std::optional<std::string> match_entry(int dir_fd, const std::string& name) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return std::nullopt;
  }
  const std::string want = lower(name);
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string n = entry->d_name;
    if (n == "." || n == "..") continue;
    if (n == name) {
      found = n;
      break;
    }
    if (lower(n) == want && (!found || n < *found)) found = n;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

HostDrive::HostDrive(std::filesystem::path root, bool follow_no_links)
    : root_(std::move(root)), follow_no_links_(follow_no_links) {
  open_root();
}

HostDrive::~HostDrive() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

// The drive's directory as the host names it now; a folder that is missing when the machine
// starts is looked for again at each open, and kept once found.
bool HostDrive::open_root() {
  if (root_fd_ < 0 && mapped()) {
    root_fd_ = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  return root_fd_ >= 0;
}

int HostDrive::open_file(const std::vector<std::string>& parts) {
  if (parts.empty() || !open_root()) return -1;
  std::vector<std::string> resolved;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const int listing = open_beneath(resolved, i, kListFlags);
    if (listing < 0) return -1;  // missing, or not a directory
    auto entry = match_entry(listing, parts[i]);
    if (!entry) return -1;
    resolved.push_back(std::move(*entry));
  }
  const int fd = open_beneath(resolved, resolved.size(), kFileFlags);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int HostDrive::open_beneath(const std::vector<std::string>& resolved, std::size_t count,
                            int flags) {
  if (!follow_no_links_) {
    std::string path = ".";
    for (std::size_t i = 0; i < count; ++i) path += "/" + resolved[i];
    const long fd = openat2_beneath(root_fd_, path.c_str(), flags);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    follow_no_links_ = true;  // a kernel before 5.6
  }
  return open_by_components(resolved, count, flags);
}

// Without openat2: each component is opened from its parent's descriptor with O_NOFOLLOW, so
// every link is refused; the names are single entries of a listing, never `.`, `..` or a path.
int HostDrive::open_by_components(const std::vector<std::string>& resolved, std::size_t count,
                                  int flags) {
  if (count == 0) return ::openat(root_fd_, ".", flags | O_CLOEXEC);
  int dir = root_fd_;
  for (std::size_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    const int fd =
        ::openat(dir, resolved[i].c_str(), (last ? flags : kListFlags) | O_NOFOLLOW | O_CLOEXEC);
    if (dir != root_fd_) ::close(dir);
    if (fd < 0) return -1;
    dir = fd;
  }
  return dir;
}

}  // namespace pc
