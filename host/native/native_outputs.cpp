// The native build's outputs of a run: the sound to the audio device, WAV and VGM files
// (libsoxr, libsndfile), the shots as indexed PNG files (libpng).
#include "host/core/screenshot.h"
#include "host/core/session.h"
#include "host/core/shots.h"
#include "host/core/sound.h"

namespace host {

Session::Session(const Options& options, bool interactive, Capture* capture)
    : Session(
          options, interactive,
          {.install_sound = install_sound, .encode_shot = encode_frame_png, .capture = capture}) {}

ShotTaker::ShotTaker(const Script& script, std::string script_name, Warn warn)
    : ShotTaker(script, std::move(script_name), std::move(warn), encode_frame_png) {}

}  // namespace host
