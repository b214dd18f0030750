// Where the picture goes in the window. The screen is shown at 4:3, as a monitor shows both
// mode 13h (320x200) and the text screen (640x400). Three ways to scale it:
//   sharp    fills the largest 4:3 area: first enlarged with nearest-neighbour to the largest
//            whole multiple that fits in each direction, then filtered linearly to the final
//            size, so every pixel keeps a crisp edge at any size (the default)
//   integer  the largest whole multiple of the lines that fits the 4:3 area, so every line is
//            the same number of rows high; across, 4:3 of that height, scaled as sharp does;
//            a black field around it (as sharp where not even one multiple fits)
//   nearest  fills the largest 4:3 area with nearest-neighbour only: no filtering, pixels of
//            uneven size
#pragma once

#include <optional>
#include <string>

namespace host {

enum class Scaling { sharp, integer, nearest };

// "sharp", "integer", "nearest".
const char* scaling_name(Scaling scaling);
std::optional<Scaling> parse_scaling(const std::string& text);

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

struct Placement {
  Rect picture;        // in output pixels
  int prescale_x = 1;  // whole multiples of the source, with nearest-neighbour, first
  int prescale_y = 1;
  bool linear = false;  // the enlarged source filtered linearly to the picture's size
};

// The largest 4:3 rectangle centred in an output of `out_w` x `out_h` pixels.
Rect aspect_area(int out_w, int out_h);

// Where a source of `source_w` x `source_h` pixels goes in the output, and how it is scaled.
Placement place_picture(Scaling scaling, int out_w, int out_h, int source_w, int source_h);

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

// The window for --scale `scale`: `scale` x 320x240, at the largest whole scale that fits in
// `max_w` x `max_h` (the display's usable area; 0 for unknown), or its largest 4:3 area when
// not even 320x240 fits.
Size window_size(int scale, int max_w, int max_h);

}  // namespace host
