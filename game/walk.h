// Where the hero starts and which tiles he may step on: the game's rules, shared with the
// asset checks that keep the map playable.
#pragma once

namespace game {

// Tiles the hero may step on; a step that would end on any other tile is taken back.
inline constexpr unsigned char kPassable[9] = {0, 4, 5, 14, 15, 16, 17, 18, 19};

// The hero's map column and row at the start, and the window's top-left map cell.
inline constexpr int kStartColumn = 19;
inline constexpr int kStartRow = 5;
inline constexpr int kStartWindowColumn = 10;
inline constexpr int kStartWindowRow = 0;

// Whether the hero may stand on `tile`.
constexpr bool passable_tile(int tile) {
  for (unsigned char t : kPassable)
    if (t == tile) return true;
  return false;
}

}  // namespace game
