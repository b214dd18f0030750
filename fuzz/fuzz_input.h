// Shared by the music fuzz targets: the input as a file on drive C: of a fresh machine.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "music/music.h"
#include "pc/machine.h"

namespace fuzz_music {

// The drive's folder, removed when the fuzzer ends normally.
class DriveDir {
 public:
  DriveDir()
      : path_(std::filesystem::temp_directory_path() /
              ("walkdemo_fuzz_music_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~DriveDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& drive_dir() {
  static const DriveDir dir;
  return dir.path();
}

inline void write_file(const char* name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(drive_dir() / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Runs `body` on a fresh machine with the library reset; a machine fault is a finding.
inline void run(const std::function<void()>& body) {
  pc::MachineConfig config;
  config.drive_c = drive_dir();
  config.console_to_stdout = false;
  pc::Machine machine(config);
  const pc::RunResult r = machine.run([&] {
    music::reset_music();
    body();
  });
  if (r.how == pc::RunResult::How::fault) std::abort();
}

}  // namespace fuzz_music
