// A song's register log: the sound driver's writes to the chip, each at its native sample,
// while the player plays the song once on a modelled PC of its own (what `rolplay --vgm` logs).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "fm/vgm.h"

namespace song_log {

// `song` with `bank`, both in `folder` (drive C:); nothing when the song does not play once.
std::optional<fm::VgmLog> register_log(const std::filesystem::path& folder, const std::string& song,
                                       const std::string& bank);

}  // namespace song_log
