// DOS's file handles (0-4 the standard devices) and the mapped drives that names open on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/host_drive.h"
#include "pc/layout.h"
#include "pc/machine.h"

namespace pc {

// One open DOS file handle.
struct OpenFile {
  enum class Kind { device_in, device_out, file } kind = Kind::file;
  int fd = -1;                 // host descriptor for files
  std::uint32_t position = 0;  // DOS file pointer
};

class DosFiles {
 public:
  explicit DosFiles(const MachineConfig& config);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Takes an open host file's descriptor; returns the handle or a DOS error code (negated),
  // closing the descriptor when no handle is free.
  int open(int fd);
  OpenFile* find(int handle);
  bool close(int handle);
  void close_all_files();
  void reset();  // every file closed, the standard devices open again

  // Opens the regular host file a DOS name stands for on its drive; a descriptor, or -1.
  int open_name(const std::string& dos_name);

 private:
  HostDrive drive_c_;
  HostDrive drive_d_;
  bool has_drive_d_;
  std::array<std::optional<OpenFile>, kHandleCount> table_;
};

}  // namespace pc
