// gamedata's run: one data file built from its text sources (docs/assets.md). A mistake in a
// source is told as "gamedata: FILE:LINE: what is wrong" with status 2, and the output is then
// left as it was.
#pragma once

#include <string>
#include <vector>

namespace gamedata {

struct Job {
  std::string kind;                 // palette, tiles, font or map
  std::vector<std::string> inputs;  // the palette first for tiles
  std::string output;
};

// Reads the job's sources, builds the file and puts it in place. Returns the process's status.
int run(const Job& job);

}  // namespace gamedata
