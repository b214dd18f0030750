// A host directory mapped as a DOS drive, reached only through descriptors beneath its own.
// Kept apart from pc.h, whose open flags are DOS's.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pc {

class HostDrive {
 public:
  HostDrive() = default;
  // `root` empty: no drive. `follow_no_links`: resolve one component at a time and refuse every
  // link, as on a kernel without openat2 (tests choose it; it is also taken when openat2 is
  // missing).
  HostDrive(std::filesystem::path root, bool follow_no_links);
  ~HostDrive();
  HostDrive(const HostDrive&) = delete;
  HostDrive& operator=(const HostDrive&) = delete;

  bool mapped() const { return !root_.empty(); }

  // Opens for reading the regular file named by `parts`: each component is matched without
  // regard to case against the listing of the directory reached so far (an exact match first,
  // else the first in name order), and the result is opened beneath the drive's directory, so
  // no link, `..` or rename can lead the open outside. A descriptor, or -1.
  int open_file(const std::vector<std::string>& parts);

 private:
  bool open_root();
  // Opens resolved[0, count) beneath the root with `flags`; a descriptor, or -1.
  int open_beneath(const std::vector<std::string>& resolved, std::size_t count, int flags);
  int open_by_components(const std::vector<std::string>& resolved, std::size_t count, int flags);

  std::filesystem::path root_;
  int root_fd_ = -1;  // O_PATH | O_DIRECTORY, held for the drive's life
  bool follow_no_links_ = false;
};

}  // namespace pc
