/*
 * Turns DOS file names into host descriptors and keeps the table of DOS handles. open_name finds
 * and opens the file; open then puts the descriptor in the table, which owns it until close, reset
 * or the destructor. Device handles sit in the same table without a descriptor, so code that
 * touches fd checks the kind first.
 */
#include "pc/dos_files.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "pc/dos_errors.h"

namespace pc {
namespace {

using namespace dos_error;

constexpr std::size_t kMaxNameComponent = 64;

// Refuses wildcards, control characters and a second colon. Separators, "." and ".." have been
// dealt with by open_name before a part gets here.
bool acceptable_component(const std::string& c) {
  if (c.size() > kMaxNameComponent) return false;
  return std::none_of(c.begin(), c.end(), [](char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return u < 0x20 || ch == ':' || ch == '*' || ch == '?' || ch == '"' || ch == '<' || ch == '>' ||
           ch == '|';
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handles

DosFiles::DosFiles(const MachineConfig& config)
    : drive_c_(config.drive_c, config.dos_follows_no_links),
      drive_d_(config.drive_d.value_or(std::filesystem::path{}), config.dos_follows_no_links),
      has_drive_d_(config.drive_d.has_value()) {
  // Handles 0 to 4 are devices from the start, so files get handles from 5 up until the program
  // closes one of those.
  reset();
}

void DosFiles::reset() {
  // Must come before the slots are cleared, as emptying a slot doesn't close its host descriptor.
  close_all_files();
  for (auto& slot : table_) slot.reset();
  table_[0] = OpenFile{OpenFile::Kind::device_in};   // stdin
  table_[1] = OpenFile{OpenFile::Kind::device_out};  // stdout
  table_[2] = OpenFile{OpenFile::Kind::device_out};  // stderr
  table_[3] = OpenFile{OpenFile::Kind::device_in};   // auxiliary
  table_[4] = OpenFile{OpenFile::Kind::device_out};  // printer
}

DosFiles::~DosFiles() {
  close_all_files();
}

// Takes over fd even on failure, when it is closed and -4 returned. The lowest free slot is used,
// as in DOS: after closing handle 1, a program gets 1 for the next file it opens.
int DosFiles::open(int fd) {
  for (std::size_t h = 0; h < table_.size(); ++h) {
    if (table_[h]) continue;
    table_[h] = OpenFile{OpenFile::Kind::file, fd, 0};
    return static_cast<int>(h);
  }
  ::close(fd);
  return -static_cast<int>(kTooManyOpenFiles);
}

// The pointer leads into the table and is of no use once the handle is closed.
OpenFile* DosFiles::find(int handle) {
  if (handle < 0 || handle >= static_cast<int>(table_.size())) return nullptr;
  auto& slot = table_[static_cast<std::size_t>(handle)];
  return slot ? &*slot : nullptr;
}

bool DosFiles::close(int handle) {
  OpenFile* f = find(handle);
  if (f == nullptr) return false;
  // A device has no host descriptor, so its slot is just emptied.
  if (f->kind == OpenFile::Kind::file) ::close(f->fd);
  table_[static_cast<std::size_t>(handle)].reset();
  return true;
}

// Leaves the device handles open.
void DosFiles::close_all_files() {
  for (std::size_t h = 0; h < table_.size(); ++h) {
    if (table_[h] && table_[h]->kind == OpenFile::Kind::file) close(static_cast<int>(h));
  }
}

// ---------------------------------------------------------------------------------------------
// Names

// The name is taken apart here (drive letter, separators, `.` and `..` as text, so `..` never
// rises above the drive's root); the drive matches and opens it beneath its directory.
int DosFiles::open_name(const std::string& dos_name) {
  std::string s = dos_name;
  HostDrive* drive = &drive_c_;
  // Without a letter the drive is C. There is no current directory: "C:A.DAT" and "C:\\A.DAT" both
  // start at the root.
  if (s.size() >= 2 && s[1] == ':') {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    // D without a mapping falls through to the refusal below, like an unknown letter.
    if (letter == 'D' && has_drive_d_) {
      drive = &drive_d_;
    } else if (letter != 'C') {
      return -1;
    }
    s = s.substr(2);
  }
  if (!drive->mapped()) return -1;
  std::vector<std::string> parts;
  std::string part;
  // Settles the part gathered so far. Empty parts, from a leading or doubled separator, and "."
  // add nothing, so "\\GAME\\..\\.\\DATA\\A.DAT" leaves DATA and A.DAT.
  const auto take = [&]() -> bool {
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (parts.empty()) return false;  // above the drive's root
      parts.pop_back();
    } else if (!acceptable_component(part)) {
      return false;
    } else {
      parts.push_back(part);
    }
    part.clear();
    return true;
  };
  for (char c : s) {
    if (c == '\\' || c == '/') {
      if (!take()) return -1;
    } else {
      part.push_back(c);
    }
  }
  // The last part has no separator after it and is taken here. A name with no parts left, such as
  // "C:\\", is the root and can't be opened as a file.
  if (!take() || parts.empty()) return -1;
  return drive->open_file(parts);
}

}  // namespace pc
