// Small helpers for the modelled PC's tests: a scratch directory mapped as drive C:.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pc/machine.h"

namespace pc_test {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pc_test_XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& relative, const std::string& bytes) const {
    const auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path path_;
};

inline pc::MachineConfig quiet_config(const std::filesystem::path& drive_c = {}) {
  pc::MachineConfig cfg;
  cfg.drive_c = drive_c;
  cfg.console_to_stdout = false;
  return cfg;
}

// Runs `body` as the program and expects it to return normally.
template <class F>
void run_ok(pc::Machine& m, F&& body) {
  const pc::RunResult r = m.run(body);
  ASSERT_EQ(r.how, pc::RunResult::How::returned) << r.message;
}

}  // namespace pc_test
