// gamepreview's pictures of the game's data files, for whoever draws the tiles and the map:
// from PALETTE.PLT, SAMPLE.PAT, ENG.FNT and MAP01.MAP, start.png (the screen as the game first
// shows it, drawn from the files alone), map.png (the whole map, one tile per cell, the hero at
// his start) and tiles.png (every tile in a grid ten tiles wide, on grey), as indexed PNGs whose
// palette is the adapter's 6-bit colours scaled to 8 bits as the host's screenshots scale them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace game_preview {

// Writes the three pictures into `out_dir` (made if missing), each pixel `scale` pixels wide
// and high. What is wrong ("PATH: what is wrong") when a data file is missing, a folder or
// damaged, or a picture cannot be written; nothing is written then but the pictures before it.
std::optional<std::string> write_previews(const std::filesystem::path& data_dir,
                                          const std::filesystem::path& out_dir, int scale);

}  // namespace game_preview
