// fmrender FILE.vgm -o FILE.wav [--rate R]: plays a YM3812 register log (VGM, or gzipped VGZ)
// through the FM chip model into a 16-bit mono WAV file; the work is vgm_render/render.h.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdlib>
#include <string>

#include "fm/vgm.h"
#include "shell/options.h"
#include "shell/status.h"
#include "shell/stop_signals.h"
#include "vgm_render/fmrender_input.h"
#include "vgm_render/render.h"

namespace {

// A --rate value must be a whole number of Hz.
CLI::Validator whole_hz() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        return v == std::floor(v) ? "" : "a whole number of Hz, not '" + text + "'";
      },
      "whole Hz");
}

}  // namespace

int main(int argc, char** argv) try {
  CLI::App app{"Renders a YM3812 register log (VGM or VGZ) through the FM chip to a WAV file.",
               "fmrender"};
  fmrender::Settings s;
  app.add_option("FILE", s.input, "VGM or VGZ register log")->required();
  app.add_option("-o,--output", s.output, "WAV file to write (-: standard output)")->required();
  double rate_hz = s.rate_hz;  // read as a number, then checked to be whole
  app.add_option("--rate", rate_hz,
                 "sample rate of the WAV file in Hz (default 48000); the chip's own, clock / 72 "
                 "rounded (49716 at the standard clock), writes its samples untouched")
      ->type_name("HZ")
      ->check(shell::range(fmrender::kMinRateHz, fmrender::kMaxRateHz))
      ->check(whole_hz());
  app.footer(
      "Limits, refused before rendering:\n  the file: " + std::to_string(fmrender::kMaxFileBytes) +
      " bytes; gzip data inflated: " + std::to_string(fmrender::kMaxInflatedBytes) +
      " bytes\n  the log: " + std::to_string(fm::kMaxLengthSamples) +
      " native samples with its half-second tail (4 hours at 49716 Hz)\n"
      "  the WAV: 4 GB\n"
      "Exit status: 0 done, 1 bad command line, 2 an input or output that cannot be "
      "used,\n  130 Ctrl+C (what was rendered is kept), 128+N another signal N.");
  if (const auto status = shell::parse(app, argc, argv)) return *status;
  s.rate_hz = static_cast<int>(rate_hz);
  shell::catch_stop_signals();
  return fmrender::run(s);
} catch (...) {
  return shell::unexpected_failure("fmrender");
}
