// The build's programs as a copy outside the build tree runs them: a program run from
// build/<preset>/bin finds the build's data folder beside it (its STANDARD.BNK among the banks
// it falls back to), a copy elsewhere does not. Tests of what a program says with no bank to be
// found run the copy.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

namespace outside_build {

// The folder of the copies, made on first use and removed when the test program ends.
class Folder {
 public:
  Folder()
      : dir_(std::filesystem::temp_directory_path() /
             ("walkdemo_outside_build_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_ / "bin");
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// The path of a copy of the build's program `name`, made once.
inline std::string program(const std::string& name) {
  static const Folder folder;
  const std::filesystem::path copy = folder.dir() / "bin" / name;
  std::error_code ec;
  if (!std::filesystem::exists(copy, ec)) {
    std::filesystem::copy_file(std::filesystem::path(WALKDEMO_BINARY_DIR) / "bin" / name, copy, ec);
  }
  return copy.string();
}

}  // namespace outside_build
