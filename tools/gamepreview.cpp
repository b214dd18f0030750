// gamepreview: pictures of the game's data files, for whoever draws the tiles and the map.
//
//   gamepreview DATA_DIR OUT_DIR [SCALE]
//
// Reads PALETTE.PLT, SAMPLE.PAT, ENG.FNT and MAP01.MAP from DATA_DIR and writes, as indexed
// PNGs in OUT_DIR: start.png (the screen as the game first shows it, drawn here from the files
// alone), map.png (the whole map, one tile per cell, the hero at his start) and tiles.png (every
// tile in a grid ten tiles wide, on grey), each pixel SCALE pixels wide and high (default 1).
// A data file that is missing, a folder or damaged ends it with status 2 and nothing written.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game_preview/preview.h"
#include "shell/options.h"
#include "shell/status.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) try {
  CLI::App app{"Pictures of the game's data files: start.png, map.png and tiles.png.",
               "gamepreview"};
  fs::path data_dir, out_dir;
  int scale = 1;
  app.add_option("DATA_DIR", data_dir, "the folder of PALETTE.PLT, SAMPLE.PAT, ENG.FNT, MAP01.MAP")
      ->required();
  app.add_option("OUT_DIR", out_dir, "the folder the pictures go to (made if missing)")->required();
  app.add_option("SCALE", scale, "each pixel this many pixels wide and high (1 to 8)")
      ->check(shell::range(1, 8))
      ->transform(shell::whole_number(1e9));
  if (const auto status = shell::parse(app, argc, argv)) return *status;

  if (const auto problem = game_preview::write_previews(data_dir, out_dir, scale)) {
    std::fprintf(stderr, "gamepreview: %s\n", problem->c_str());
    return shell::kUnusable;
  }
  return shell::kDone;
} catch (...) {
  return shell::unexpected_failure("gamepreview");
}
