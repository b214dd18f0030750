// fmrender's work: a register log file (VGM, or gzipped VGZ) read within its bounds and played
// through the FM chip model into a 16-bit mono WAV file, a block at a time. The chip runs at its
// native rate, the header's clock / 72; when the rate asked is that rate rounded to a whole Hz,
// the native samples are written untouched, any other rate is resampled from clock / 72.
#pragma once

#include <optional>
#include <string>

#include "fm/vgm.h"
#include "shell/output_file.h"

namespace fmrender {

inline constexpr int kMinRateHz = 1000;
inline constexpr int kMaxRateHz = 768000;

struct Settings {
  std::string input;
  std::string output;
  int rate_hz = 48000;
};

// The log in the file at `path`; the file's bytes are let go once it is read.
std::optional<fm::VgmLog> load(const std::string& path, std::string& error);

// Renders `log` into `file` at `s.rate_hz`. Returns the status to end with, having said what
// went wrong on stderr.
int render(const fm::VgmLog& log, const Settings& s, shell::OutputFile& file);

// The whole run: the output checked against the input, the log read, the file rendered and put
// in place. Returns the process's status.
int run(const Settings& s);

}  // namespace fmrender
