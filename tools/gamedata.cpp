// gamedata: turns the editable sources in assets/ into the game's data files.
//
//   gamedata palette PALETTE.TXT OUT.PLT          768 bytes, 8-bit red, green, blue per colour
//   gamedata tiles PALETTE.TXT TILES.TXT OUT.PAT  tile count (16-bit) and 256 bytes per tile
//   gamedata font FONT.TXT OUT.FNT                38 glyphs of 8 bytes
//   gamedata map MAP.TXT OUT.MAP                  width, height (16-bit) and one byte per cell
//
// The formats are in gamedata/gamedata_text.h and docs/assets.md; the run is
// gamedata/gamedata_run.h.
#include <CLI/CLI.hpp>
#include <string>

#include "gamedata/gamedata_run.h"
#include "shell/options.h"
#include "shell/status.h"

int main(int argc, char** argv) try {
  CLI::App app{"Turns the text sources in assets/ into the game's data files.", "gamedata"};
  app.require_subcommand(1);
  gamedata::Job job;
  std::string palette, source;
  auto* pal = app.add_subcommand("palette", "PALETTE.TXT to the palette file (768 bytes)");
  pal->add_option("PALETTE.TXT", palette, "the colours")->required();
  pal->add_option("OUT", job.output, "the palette file to write")->required();
  auto* tiles = app.add_subcommand("tiles", "PALETTE.TXT and TILES.TXT to the tile file");
  tiles->add_option("PALETTE.TXT", palette, "the colours and their keys")->required();
  tiles->add_option("TILES.TXT", source, "the tiles drawn in keys")->required();
  tiles->add_option("OUT", job.output, "the tile file to write")->required();
  auto* font = app.add_subcommand("font", "FONT.TXT to the font file (38 glyphs)");
  font->add_option("FONT.TXT", source, "the glyphs")->required();
  font->add_option("OUT", job.output, "the font file to write")->required();
  auto* map = app.add_subcommand("map", "MAP.TXT to the map file");
  map->add_option("MAP.TXT", source, "the legend and the grid")->required();
  map->add_option("OUT", job.output, "the map file to write")->required();
  if (const auto status = shell::parse(app, argc, argv)) return *status;

  job.kind = app.get_subcommands().front()->get_name();
  if (job.kind == "palette" || job.kind == "tiles") job.inputs.push_back(palette);
  if (job.kind != "palette") job.inputs.push_back(source);
  return gamedata::run(job);
} catch (...) {
  return shell::unexpected_failure("gamedata");
}
