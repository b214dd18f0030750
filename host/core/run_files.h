// The files of one run of walkdemo: the script's shots placed in the run's shot folder, and
// every output checked against every input (the script, the data folder's files) and against
// every other output before anything is written.
#pragma once

#include <optional>
#include <string>

#include "host/core/options.h"
#include "host/core/script.h"

namespace host {

struct FilesRefused {
  int status;           // shell::kBadUse, or shell::kUnusable for a shot named as a path
  std::string message;  // one line, without the program's name
};

// Puts each of the script's shots in the shot folder (--shots, else the current folder).
// Refuses a shot named as a path rather than as a plain file name.
std::optional<FilesRefused> place_shots(Script& script, const std::string& script_name,
                                        const Options& options);

// Refuses an output (--wav, --vgm, --record, --video, a shot) that names an input of the run or
// another output.
std::optional<FilesRefused> check_outputs(const Script& script, const std::string& script_name,
                                          const Options& options);

}  // namespace host
