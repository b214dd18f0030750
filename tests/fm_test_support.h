// Shared by the FM tests: VGM files built in memory, files read and written whole.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fm_test {

using Bytes = std::vector<std::uint8_t>;

// A VGM 1.51 file: 80h-byte header, YM3812 clock at 50h, then the commands.
struct VgmFile {
  std::uint32_t version = 0x151;
  std::uint32_t clock_hz = 3579545;
  Bytes commands;
  bool end = true;

  VgmFile& write(int reg, int value) { return raw({0x5A, std::uint8_t(reg), std::uint8_t(value)}); }
  VgmFile& wait(int n) { return raw({0x61, std::uint8_t(n & 0xFF), std::uint8_t(n >> 8)}); }
  // Waits of `ticks` in all, in the longest wait commands.
  VgmFile& wait_long(std::uint64_t ticks) {
    for (; ticks >= 65535; ticks -= 65535) wait(65535);
    return ticks > 0 ? wait(int(ticks)) : *this;
  }
  // Channel 0's carrier at full level, keyed on.
  VgmFile& note() {
    return write(0x23, 0x21)
        .write(0x43, 0x00)
        .write(0x63, 0xF0)
        .write(0x83, 0x00)
        .write(0xC0, 0x01)
        .write(0xA0, 0x41)
        .write(0xB0, 0x32);
  }
  VgmFile& raw(const Bytes& b) {
    commands.insert(commands.end(), b.begin(), b.end());
    return *this;
  }
  Bytes bytes() const {
    Bytes b(0x80 + commands.size() + (end ? 1 : 0), 0);
    auto put = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
    };
    b[0] = 0x56, b[1] = 0x67, b[2] = 0x6D, b[3] = 0x20;
    put(0x08, version);
    put(0x34, 0x80 - 0x34);
    put(0x50, clock_hz);
    std::copy(commands.begin(), commands.end(), b.begin() + 0x80);
    if (end) b.back() = 0x66;
    put(0x04, std::uint32_t(b.size() - 4));
    return b;
  }
};

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

inline void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace fm_test
