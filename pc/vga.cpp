/*
 * Models the display card as a running program meets it: colour registers behind I/O ports, a time
 * cost for writes to graphics memory, and snapshots of the screen. Port writes and
 * load_default_palette fill dac_, and make_frame copies it into a Frame together with the video
 * memory of the current mode. Once started, schedule_retrace re-arms itself on the scheduler and
 * passes a Frame to the scanout sink at each retrace. The scheduler's clock is the only time
 * source.
 */
#include "pc/vga.h"

#include <algorithm>

#include "pc/layout.h"

namespace pc {
namespace {

// The standard VGA DAC contents after a mode 13h set, 6-bit values.
std::array<std::uint8_t, 768> default_palette() {
  static constexpr std::uint8_t ega[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr std::uint8_t greys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                             28, 32, 36, 40, 45, 50, 56, 63};
  // Nine hue wheels of 24 colours: three brightnesses, three saturations each; the five
  // intensity steps of each wheel from its low to its high value.
  static constexpr std::uint8_t steps[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // (r, g, b) as step indices for each of the 24 hues, from blue through red, yellow, green.
  static constexpr std::uint8_t wheel[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  std::array<std::uint8_t, 768> p{};
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 3; ++c) p[static_cast<std::size_t>(i * 3 + c)] = ega[i][c];
    for (int c = 0; c < 3; ++c) p[static_cast<std::size_t>((16 + i) * 3 + c)] = greys[i];
  }
  int index = 32;
  for (const auto& s : steps) {
    for (const auto& h : wheel) {
      // Hue 1 of the first wheel, {1, 0, 4}, picks steps 16, 0 and 63 and lands in register 33.
      // Nine wheels of 24 end at register 247.
      for (int c = 0; c < 3; ++c) p[static_cast<std::size_t>(index * 3 + c)] = s[h[c]];
      ++index;
    }
  }
  return p;  // 248-255 stay black
}

// Works from the index instead of adding a rounded period, so the rounding does not add up: at 70
// Hz retrace 1 falls at 14285714 ns and retrace 70 at exactly one second.
std::uint64_t retrace_time_ns(std::uint64_t index) {
  return index * 1'000'000'000ull / static_cast<std::uint64_t>(Machine::kRetraceHz);
}

}  // namespace

Vga::Vga(Memory& memory, Scheduler& scheduler, double bytes_per_second)
    : memory_(memory), scheduler_(scheduler), bytes_per_second_(bytes_per_second) {}

void Vga::load_default_palette() {
  dac_ = default_palette();
}

// write_cost_ns calls this only with a positive rate, which the division below relies on.
std::uint64_t Vga::bus_cost_ns(std::uint16_t seg, std::uint16_t off, std::size_t n) {
  constexpr std::uint32_t lo = std::uint32_t{kGraphicsSeg} << 4;
  constexpr std::uint32_t hi = lo + kGraphicsBytes;
  std::size_t bytes = 0;
  Memory::for_each_span(seg, off, n, [&](std::uint32_t lin, std::size_t chunk) {
    // Clips the chunk to the graphics window: 32 bytes starting 16 below lo count as 16.
    const std::uint32_t a = std::max(lin, lo);
    const std::uint32_t b = std::min<std::uint32_t>(static_cast<std::uint32_t>(lin + chunk), hi);
    if (a < b) bytes += b - a;
  });
  if (bytes == 0) return 0;
  const double ns = static_cast<double>(bytes) * 1e9 / bytes_per_second_ + cost_remainder_ns_;
  const auto whole = static_cast<std::uint64_t>(ns);
  // Keeps the fraction for the next call, so that many small writes cost as much as one large one.
  // At 2.5 ns a byte, two single-byte writes return 2 and then 3.
  cost_remainder_ns_ = ns - static_cast<double>(whole);
  return whole;
}

Frame Vga::make_frame() const {
  Frame f;
  f.time_ns = scheduler_.now();
  f.graphics = mode_ == 0x13;
  f.palette.assign(dac_.begin(), dac_.end());
  // Every mode other than 13h is captured as text.
  if (f.graphics) {
    const std::uint8_t* fb = memory_.data() + linear_address(kGraphicsSeg, 0);
    f.pixels.assign(fb, fb + kGraphicsBytes);
  } else {
    const std::uint8_t* tb = memory_.data() + linear_address(kTextSeg, 0);
    f.text.assign(tb, tb + kTextBytes);
    const std::uint16_t cursor = memory_.seg_rd16(kBiosSeg, kBdaCursor);
    // The cursor word holds the row in its high byte and the column in its low byte: 0C05h is row
    // 12, column 5.
    f.cursor_row = static_cast<std::uint8_t>(cursor >> 8);
    f.cursor_column = static_cast<std::uint8_t>(cursor);
  }
  return f;
}

// The event captures this, so the Vga must outlive the events it has queued. The sink is looked up
// at each retrace and may be set or replaced while the chain runs.
void Vga::schedule_retrace(std::uint64_t index) {
  scheduler_.schedule(retrace_time_ns(index), [this, index] {
    if (scanout_) scanout_(make_frame());
    schedule_retrace(index + 1);
  });
}

std::uint8_t Vga::in(int port) {
  switch (port) {
    case 0x3C7:
      return write_component_ == 0 ? 0x00 : 0x03;
    case 0x3C8:
      return static_cast<std::uint8_t>(write_index_);
    case 0x3C9: {
      const std::uint8_t v = dac_[static_cast<std::size_t>(read_index_ * 3 + read_component_)];
      if (++read_component_ == 3) {
        read_component_ = 0;
        // After the third component the position moves to the next register and wraps from 255 to
        // 0, which keeps the index into dac_ at 767 or below.
        read_index_ = (read_index_ + 1) & 0xFF;
      }
      return v;
    }
    case 0x3DA: {
      // Vertical retrace during the first 1/20 of each 1/70 s frame.
      const std::uint64_t frame_ns = 1'000'000'000ull / Machine::kRetraceHz;
      return scheduler_.now() % frame_ns < frame_ns / 20 ? 0x09 : 0x00;
    }
    default:
      return 0xFF;
  }
}

void Vga::out(int port, std::uint8_t value) {
  switch (port) {
    case 0x3C7:
      read_index_ = value;
      read_component_ = 0;
      break;
    case 0x3C8:
      write_index_ = value;
      write_component_ = 0;
      break;
    case 0x3C9:
      // Each component takes effect at once, without waiting for the other two. Only six bits are
      // kept, so FFh is stored as 63.
      dac_[static_cast<std::size_t>(write_index_ * 3 + write_component_)] = value & 0x3F;
      if (++write_component_ == 3) {
        write_component_ = 0;
        write_index_ = (write_index_ + 1) & 0xFF;
      }
      break;
    default:
      break;
  }
}

}  // namespace pc
