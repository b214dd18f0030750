// Fuzzes the game's data files through the game itself: a fresh machine whose drive C: holds
// the built data files with one of them replaced by the input, and a short headless run (a key
// at the key wait, some arrows held, Escape). The first byte picks the file (bits 0-1: palette,
// tiles, font, map) and the arrows held (bits 2-5: up, down, left, right); the rest is the file.
// The game must either run and end on Escape or stop with its message; in both cases the
// keyboard vector and the text mode come back. A machine fault is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/game.h"
#include "pc/machine.h"
#include "screen/clib256.h"

namespace {

namespace fs = std::filesystem;

const char* const kFiles[4] = {"PALETTE.PLT", "SAMPLE.PAT", "ENG.FNT", "MAP01.MAP"};

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

struct Drive {
  fs::path dir;
  Bytes shipped[4];
};

const Drive& drive() {
  static const Drive d = [] {
    Drive out;
    out.dir = fs::temp_directory_path() / ("walkdemo_fuzz_game_" + std::to_string(::getpid()));
    fs::create_directories(out.dir);
    // The folder goes when the fuzzer ends normally; after a finding it stays for a look.
    static std::string to_remove;
    to_remove = out.dir.string();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(to_remove, ec);
    });
    for (int i = 0; i < 4; ++i) {
      out.shipped[i] = read_file(fs::path(WALKDEMO_DATA_DIR) / kFiles[i]);
      if (out.shipped[i].empty()) std::abort();  // the data files are built first
    }
    return out;
  }();
  return d;
}

// Scan codes: the arrows come with the E0h prefix, as the keyboard sends them.
constexpr std::uint8_t kArrow[4] = {0x48, 0x50, 0x4B, 0x4D};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Drive& d = drive();
  const int replaced = data[0] & 3;
  for (int i = 0; i < 4; ++i) {
    if (i == replaced)
      write_file(d.dir / kFiles[i], data + 1, size - 1);
    else
      write_file(d.dir / kFiles[i], d.shipped[i].data(), d.shipped[i].size());
  }

  game::reset_program();
  pc::MachineConfig config;
  config.drive_c = d.dir;
  config.console_to_stdout = false;
  pc::Machine m(config);
  // A few passes of the main loop (one takes about 66 ms), then Escape; the limit is far
  // beyond that.
  m.set_time_limit(2'000'000'000ull, 3, "time limit");
  m.schedule(1'000'000, [&m] { m.key_byte(0x1C); });
  m.schedule(1'500'000, [&m] { m.key_byte(0x9C); });
  for (int k = 0; k < 4; ++k)
    if (data[0] & (4 << k))
      m.schedule(3'000'000, [&m, k] {
        m.key_byte(0xE0);
        m.key_byte(kArrow[k]);
      });
  m.schedule(200'000'000, [&m] { m.key_byte(0x01); });
  const pc::far_ptr<void> vector9 = m.vector(9);
  const pc::RunResult r = m.run([] { game::main(); });
  if (r.how == pc::RunResult::How::fault || r.how == pc::RunResult::How::stopped) std::abort();
  if (r.how == pc::RunResult::How::exited && r.status == 0) std::abort();
  if (m.vector(9) != vector9 || m.snapshot().graphics) std::abort();
  // The hero stays on the map and the window within it.
  if (r.how == pc::RunResult::How::returned) {
    using namespace game;
    if (XP < 0 || XP >= XPOS || YP < 0 || YP >= YPOS || x < 0 || x > XPOS - 18 || y < 0 ||
        y > YPOS - 8 || XPP != XP - x || YPP != YP - y)
      std::abort();
  }
  return 0;
}
