// Test support for the game: the data files read as their formats say, a reference model of the
// movement rules and of the screen they show, fixture folders, and a scripted run of the game.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace gametest {

using Bytes = std::vector<std::uint8_t>;

Bytes read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const Bytes& bytes);

// The four data files, read independently of the game.
struct Data {
  Bytes palette;             // 768 bytes as in the file (a short file padded with 0)
  std::vector<Bytes> tiles;  // the 200 tiles of the store: bytes the file lacks are 15
  Bytes font;                // 304 bytes (a short file padded with 0)
  int width = 0, height = 0;
  Bytes cells;
  int cell(int m, int n) const { return cells[n * width + m]; }
};
Data load_data(const std::filesystem::path& dir);

// A map file: rows of keys, '.' tile 0, ':' 4, '#' 8 (a wall), '"' 14 (hiding), or a digit.
Bytes map_file(const std::vector<std::string>& rows);
Bytes map_header(int width, int height);

// A folder with the built data files, some of which a test may replace; removed afterwards.
class Fixture {
 public:
  Fixture();
  ~Fixture();
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  const std::filesystem::path& dir() const { return dir_; }
  void put(const std::string& name, const Bytes& bytes) const { write_file(dir_ / name, bytes); }
  void remove(const std::string& name) const { std::filesystem::remove(dir_ / name); }

 private:
  std::filesystem::path dir_;
};

// The hero and the window as the movement rules describe them.
struct State {
  int XP = 19, YP = 5, XPP = 9, YPP = 5, x = 10, y = 0, Chr_Num = 25, a = 0, b = 0, c = 0, d = 0;
  bool operator==(const State&) const = default;
};
enum Key : unsigned { kUp = 1, kDown = 2, kLeft = 4, kRight = 8 };
State step(State s, const Data& data, unsigned keys);  // one movement step with `keys` held

// The whole screen the game shows in state `s`: frame, status panel, map window and hero.
Bytes render(const Data& data, const State& s);

// Scan codes as the keyboard sends them.
Bytes press(unsigned key);  // one of Key, or 0 for Escape
Bytes release(unsigned key);

// A scripted run of game::main on a fresh machine.
struct Script {
  struct Event {
    double at_ms;
    Bytes bytes;
  };
  std::vector<Event> events;
  Script& at(double ms, Bytes b) {
    events.push_back({ms, std::move(b)});
    return *this;
  }
};
struct GameRun {
  pc::RunResult result;
  std::string console;
  std::vector<pc::Frame> frames;  // every scan-out in graphics mode
  Bytes last_screen;              // the frame buffer when the run ended
  bool text_mode_at_end = false;
  pc::far_ptr<void> vector9_before, vector9_after;
  std::uint64_t end_ns = 0;
  // The frame shown at the last retrace before `ms`.
  const pc::Frame* frame_before(double ms) const;
};
// `before_main` runs in the program's context just before game::main (to take memory, say).
GameRun run_game(const std::filesystem::path& dir, const Script& script, double speed = 1.0,
                 const std::function<void()>& before_main = {});

// Free far-heap bytes that a program sees at its start on a machine like the game's.
unsigned long free_at_start(const std::filesystem::path& dir);

}  // namespace gametest
