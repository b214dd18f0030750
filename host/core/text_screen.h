// The picture of a text-mode frame as a VGA shows mode 3: 80 x 25 cells of 8 x 16 pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace host {

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kTextWidth = 640;   // kTextColumns x 8
inline constexpr int kTextHeight = 400;  // kTextRows x 16

// The 16 colours of a text attribute (0 black ... 7 light grey, 8 dark grey ... 15 white) as
// 0xFFRRGGBB.
extern const std::array<std::uint32_t, 16> kTextColours;

// Draws `frame` into `out` (kTextWidth x kTextHeight pixels, 0xFFRRGGBB). Attribute bits 0-3
// are the foreground, 4-6 the background; with bit 7 the character blinks (shown in the first
// half of every 32 retraces). The cursor, the cell's rows 13-14 in its foreground colour, shows
// in the first half of every 16 retraces. Cells the frame lacks are black.
void render_text(const pc::Frame& frame, std::vector<std::uint32_t>& out);

// Whether two frames look alike on screen: the same mode and bytes (pixels and colour
// registers, or cells and cursor), and for the text screen the same phase of what blinks (the
// cursor when it is on the screen, the characters whose attribute has bit 7).
bool same_picture(const pc::Frame& a, const pc::Frame& b);

}  // namespace host
