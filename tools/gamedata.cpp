// gamedata: turns the editable sources in assets/ into the game's data files.
//
//   gamedata palette PALETTE.TXT OUT.PLT          768 bytes, 8-bit red, green, blue per colour
//   gamedata tiles PALETTE.TXT TILES.TXT OUT.PAT  tile count (16-bit) and 256 bytes per tile
//   gamedata font FONT.TXT OUT.FNT                38 glyphs of 8 bytes
//   gamedata map MAP.TXT OUT.MAP                  width, height (16-bit) and one byte per cell
//
// The formats are in gamedata/gamedata_text.h and docs/assets.md. A mistake in a source stops the
// tool with "gamedata: FILE:LINE: what is wrong" and status 2; the output is then left as it was.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "gamedata/gamedata_text.h"
#include "shell/files.h"
#include "shell/options.h"
#include "shell/output_file.h"
#include "shell/status.h"
#include "shell/stop_signals.h"

namespace {

// The sources are small text files; anything larger is not one of them.
constexpr std::size_t kMaxSourceBytes = 4u << 20;

int report(const std::string& what) {
  std::fprintf(stderr, "gamedata: %s\n", what.c_str());
  return shell::kUnusable;
}

int report(const std::string& path, const gamedata::Mistake& m) {
  return report(text_source::located(path, m));
}

struct Job {
  std::string kind;
  std::vector<std::string> inputs;  // the palette first for tiles
  std::string output;
};

// The output's bytes from the sources, or a status after a message.
int build(const Job& job, const std::vector<std::string>& texts, gamedata::Bytes& out) {
  if (job.kind == "palette" || job.kind == "tiles") {
    const auto pal = gamedata::parse_palette(texts[0]);
    if (!pal.value) return report(job.inputs[0], pal.mistake);
    if (job.kind == "palette") {
      out.assign(pal.value->rgb.begin(), pal.value->rgb.end());
      return shell::kDone;
    }
    const auto tiles = gamedata::parse_tiles(*pal.value, texts[1]);
    if (!tiles.value) return report(job.inputs[1], tiles.mistake);
    out = *tiles.value;
    return shell::kDone;
  }
  const auto parsed =
      job.kind == "font" ? gamedata::parse_font(texts[0]) : gamedata::parse_map(texts[0]);
  if (!parsed.value) return report(job.inputs[0], parsed.mistake);
  out = *parsed.value;
  return shell::kDone;
}

int run(const Job& job) {
  std::vector<std::string> texts;
  for (const auto& path : job.inputs) {
    std::string error;
    const auto bytes = shell::read_input(path, kMaxSourceBytes, error);
    if (!bytes) return report(error);
    texts.emplace_back(bytes->begin(), bytes->end());
  }
  for (const auto& path : job.inputs) {
    if (shell::same_file(job.output, path)) {
      report(job.output + ": is also an input; name another output");
      return shell::kBadUse;  // the command line contradicts itself, as in every tool
    }
  }
  gamedata::Bytes out;
  if (const int status = build(job, texts, out); status != shell::kDone) return status;
  // Until here a stop signal ends the tool at once with nothing written (a FIFO input that
  // never ends must not hold Ctrl+C up); from here the one file is completed, or on a second
  // signal its temporary removed.
  shell::catch_stop_signals();
  std::string error;
  const bool written = shell::write_whole_file(job.output, out, error);
  if (const int signo = shell::stop_signal()) return shell::signal_status(signo);
  if (!written) return report(error);
  return shell::kDone;
}

}  // namespace

int main(int argc, char** argv) try {
  CLI::App app{"Turns the text sources in assets/ into the game's data files.", "gamedata"};
  app.require_subcommand(1);
  Job job;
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
  return run(job);
} catch (...) {
  return shell::unexpected_failure("gamedata");
}
