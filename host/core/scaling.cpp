/*
 * Works out where the picture goes in an output area and how large the window opens, in integer
 * arithmetic around a 4:3 shape.
 */
#include "host/core/scaling.h"

#include <algorithm>

namespace host {

namespace {
constexpr int kBaseWidth = 320;  // --scale 1: the 200 lines at 4:3
constexpr int kBaseHeight = 240;

// `h` x 4 / 3, rounded to nearest.
int width_for(int h) {
  // Adding 1 before dividing by 3 rounds to nearest: 200 gives 801 / 3 = 267, 100 gives 133.
  return (h * 4 + 1) / 3;
}
}  // namespace

const char* scaling_name(Scaling scaling) {
  switch (scaling) {
    case Scaling::sharp:
      return "sharp";
    case Scaling::integer:
      return "integer";
    case Scaling::nearest:
      return "nearest";
  }
  return "sharp";
}

std::optional<Scaling> parse_scaling(const std::string& text) {
  for (Scaling s : {Scaling::sharp, Scaling::integer, Scaling::nearest}) {
    if (text == scaling_name(s)) return s;
  }
  return std::nullopt;
}

Rect aspect_area(int out_w, int out_h) {
  Rect r;
  // Cross-multiplied to avoid division. 1920 x 1080 is wider than 4:3, so the height decides: 1440
  // x 1080 with x = 240.
  if (out_w * 3 >= out_h * 4) {
    r.h = out_h;
    r.w = std::min(out_w, width_for(out_h));
  } else {
    r.w = out_w;
    r.h = std::min(out_h, (out_w * 3 + 2) / 4);
  }
  r.x = (out_w - r.w) / 2;
  r.y = (out_h - r.h) / 2;
  return r;
}

Placement place_picture(Scaling scaling, int out_w, int out_h, int source_w, int source_h) {
  Placement p;
  p.picture = aspect_area(out_w, out_h);
  if (source_w <= 0 || source_h <= 0) return p;
  if (scaling == Scaling::nearest) return p;
  if (scaling == Scaling::integer) {
    // For 200 source lines in 1024 x 768, lines is 3 and the picture 800 x 600 at (112, 84). An
    // area lower than the source gives 0 and keeps the aspect area.
    const int lines = p.picture.h / source_h;
    if (lines >= 1) {
      const int h = lines * source_h;
      const int w = std::min(out_w, width_for(h));
      p.picture = {(out_w - w) / 2, (out_h - h) / 2, w, h};
    }
  }
  p.prescale_x = std::max(1, p.picture.w / source_w);
  p.prescale_y = std::max(1, p.picture.h / source_h);
  // True when whole multiples miss the picture's size: 800 / 320 gives 2, and 640 is not 800.
  p.linear = p.prescale_x * source_w != p.picture.w || p.prescale_y * source_h != p.picture.h;
  return p;
}

Size window_size(int scale, int max_w, int max_h) {
  const auto fits = [&](int w, int h) {
    return (max_w <= 0 || w <= max_w) && (max_h <= 0 || h <= max_h);
  };
  // Steps down until a size fits: scale 3 within 900 x 700 yields 640 x 480. A maximum of 0 or
  // less sets no limit.
  for (int s = std::max(scale, 1); s >= 1; --s) {
    if (fits(kBaseWidth * s, kBaseHeight * s)) return {kBaseWidth * s, kBaseHeight * s};
  }
  const Rect area = aspect_area(max_w, max_h);
  return {area.w, area.h};
}

}  // namespace host
