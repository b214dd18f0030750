/*
 * Paints a text frame as 32-bit pixels and tells whether two frames would give the same picture.
 * Nothing is kept between calls: what blinks follows from the frame's own time through first_half,
 * which the drawing and the comparison share. A new blink rule has to go into both, or a changed
 * picture could pass for the same one.
 */
#include "host/core/text_screen.h"

#include <cstddef>

#include "host/core/font.h"

namespace host {

namespace {

constexpr int kCursorFirstRow = 13;
constexpr int kCursorLastRow = 14;
constexpr int kCursorPeriodRetraces = 16;
constexpr int kBlinkPeriodRetraces = 32;

constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// Whether the first half of a period of `retraces` covers the frame's time.
bool first_half(const pc::Frame& frame, int retraces) {
  const std::uint64_t retrace =
      frame.time_ns * static_cast<std::uint64_t>(pc::Machine::kRetraceHz) / 1'000'000'000u;
  // With a period of 16, retrace 20 is 4 into its period, below 8, so it shows; retrace 28 is 12
  // in and does not.
  return retrace % static_cast<std::uint64_t>(retraces) < static_cast<std::uint64_t>(retraces / 2);
}

// What blinks on a text frame and shows now: bit 0 the cursor, bit 1 the blinking characters.
int blink_state(const pc::Frame& frame) {
  int state = 0;
  // A cursor outside the grid is not drawn, so its phase must not make two frames differ.
  if (frame.cursor_row < kTextRows && frame.cursor_column < kTextColumns &&
      first_half(frame, kCursorPeriodRetraces)) {
    state |= 1;
  }
  // Attributes are the odd bytes. Blinking cells share one phase, so the first one found settles
  // the bit.
  for (std::size_t at = 1; at < frame.text.size(); at += 2) {
    if ((frame.text[at] & 0x80) != 0) {
      if (first_half(frame, kBlinkPeriodRetraces)) state |= 2;
      break;
    }
  }
  return state;
}

}  // namespace

const std::array<std::uint32_t, 16> kTextColours = {
    rgb(0x00, 0x00, 0x00), rgb(0x00, 0x00, 0xAA), rgb(0x00, 0xAA, 0x00), rgb(0x00, 0xAA, 0xAA),
    rgb(0xAA, 0x00, 0x00), rgb(0xAA, 0x00, 0xAA), rgb(0xAA, 0x55, 0x00), rgb(0xAA, 0xAA, 0xAA),
    rgb(0x55, 0x55, 0x55), rgb(0x55, 0x55, 0xFF), rgb(0x55, 0xFF, 0x55), rgb(0x55, 0xFF, 0xFF),
    rgb(0xFF, 0x55, 0x55), rgb(0xFF, 0x55, 0xFF), rgb(0xFF, 0xFF, 0x55), rgb(0xFF, 0xFF, 0xFF)};

void render_text(const pc::Frame& frame, std::vector<std::uint32_t>& out) {
  // The early return below relies on this fill to leave the remaining cells black.
  out.assign(static_cast<std::size_t>(kTextWidth) * kTextHeight, kTextColours[0]);
  const bool blink_on = first_half(frame, kBlinkPeriodRetraces);
  const bool cursor_on = first_half(frame, kCursorPeriodRetraces);
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const std::size_t at = static_cast<std::size_t>(row * kTextColumns + column) * 2;
      if (at + 1 >= frame.text.size()) return;
      const std::uint8_t code = frame.text[at];
      const std::uint8_t attribute = frame.text[at + 1];
      const std::uint32_t fg = kTextColours[attribute & 0x0F];
      // Three bits only, as bit 7 means blinking: attribute 0x9E is colour 14 on colour 1,
      // blinking.
      const std::uint32_t bg = kTextColours[(attribute >> 4) & 0x07];
      const bool ink_shown = blink_on || (attribute & 0x80) == 0;
      const bool cursor_here =
          cursor_on && frame.cursor_row == row && frame.cursor_column == column;
      const Glyph& g = glyph(code);
      for (int y = 0; y < kGlyphHeight; ++y) {
        const bool cursor_line = cursor_here && y >= kCursorFirstRow && y <= kCursorLastRow;
        // The cursor's rows are solid even while the character under it is blinked off; hidden ink
        // leaves just the background.
        const std::uint8_t bits = cursor_line ? 0xFF : ink_shown ? g[y] : 0;
        std::uint32_t* line = out.data() +
                              static_cast<std::size_t>(row * kGlyphHeight + y) * kTextWidth +
                              static_cast<std::size_t>(column * kGlyphWidth);
        for (int x = 0; x < kGlyphWidth; ++x) line[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
  }
}

bool same_picture(const pc::Frame& a, const pc::Frame& b) {
  if (a.graphics != b.graphics) return false;
  if (a.graphics) return a.pixels == b.pixels && a.palette == b.palette;
  return a.text == b.text && a.cursor_row == b.cursor_row && a.cursor_column == b.cursor_column &&
         blink_state(a) == blink_state(b);
}

}  // namespace host
