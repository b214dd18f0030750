// An output that is either complete or untouched. A target that is a regular file, or does not
// exist yet, is written to a temporary file beside it and renamed over it only when complete;
// on a failure (or a second stop signal, see stop_signals.h) the temporary file is removed and
// the target keeps what it held. A target that is something else (a device such as /dev/full or
// /dev/stdout, a FIFO) is written directly and never replaced. The target "-" is standard
// output, as /dev/stdout names it.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace shell {

class OutputFile {
 public:
  // Prepares `target` for writing. On failure returns nothing and sets `error` to one line
  // naming the file and what is wrong.
  static std::unique_ptr<OutputFile> open(const std::filesystem::path& target, std::string& error);
  ~OutputFile();  // discards the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The path to write to (the temporary file, or the target itself when written directly),
  // for writers that open a path themselves. Such a writer must close it before commit().
  const std::filesystem::path& write_path() const { return write_path_; }
  // The target as messages name it ("standard output" for "-").
  const std::filesystem::path& target() const { return target_; }
  bool direct() const { return direct_; }
  // The open descriptor of write_path(), for writers that take one (sf_open_fd, fdopen); it
  // stays owned by this object.
  int fd() const { return fd_; }

  // Writes `size` bytes at the current position through the descriptor this object holds.
  bool write(const void* data, std::size_t size, std::string& error);

  // Flushes, closes and renames the complete file into place. Every error counts.
  bool commit(std::string& error);
  // Removes the temporary file; the target stays as it was.
  void discard();

 private:
  OutputFile() = default;
  // Opens the temporary file beside `target` (stat `st`, when it exists) that commit() renames.
  bool open_replaced(const std::filesystem::path& target, bool exists, const struct stat& st,
                     std::string& error);
  bool fail(const std::string& what, int errno_value, std::string& error) const;

  std::filesystem::path target_;
  std::filesystem::path write_path_;
  std::filesystem::path final_path_;  // what commit() replaces: the target, or the file it links to
  bool direct_ = false;
  int fd_ = -1;
  int slot_ = -1;  // in the registry of temporary files
  bool done_ = false;
};

// Writes `bytes` to `target` as a whole, through an OutputFile.
bool write_whole_file(const std::filesystem::path& target, const std::vector<unsigned char>& bytes,
                      std::string& error);

}  // namespace shell
