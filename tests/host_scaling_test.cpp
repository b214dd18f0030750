// Where the picture goes in a window of any shape, and how large a window --scale opens.
#include <gtest/gtest.h>

#include <variant>

#include "host/core/options.h"
#include "host/core/scaling.h"

namespace host {
// GoogleTest finds this by argument-dependent lookup, so it must be in the namespace of Rect.
// Without it a failed comparison would show the raw bytes of the struct.
void PrintTo(const Rect& r, std::ostream* os) {
  *os << r.w << "x" << r.h << " at " << r.x << "," << r.y;
}
void PrintTo(const Size& s, std::ostream* os) {
  *os << s.w << "x" << s.h;
}
}  // namespace host

namespace {

using host::Rect;
using host::Scaling;

// The picture is 4:3 whatever the source's own ratio, since 320x200 was shown with pixels taller
// than wide. It is centred, and the space left over becomes bars.
TEST(HostScaling, ThePictureTakesTheLargest4To3AreaOrWholeMultiplesOfItsLines) {
  struct Case {
    Scaling scaling;
    int out_w, out_h, source_w, source_h;
    Rect picture;
    // Whole number of times a source column or line is repeated before the final scaling. `linear`
    // tells whether a filtered step must make up the rest.
    int prescale_x, prescale_y;
    bool linear;
  };
  // Sharp at 640x400: the height limits the width to 400 * 4 / 3 = 533, and (640 - 533) / 2 = 53
  // is the left bar. 533 / 320 gives 1 column and 400 / 200 gives 2 lines. Integer at 1920x1080:
  // 1080 / 200 gives 5 whole lines, so the height is 1000, the width 1333 and the corner at
  // 293,40. Integer applies to the lines only; the width follows from 4:3 and may still need the
  // filter.
  const Case cases[] = {
      // 640x400: 533 wide; 320 columns once, 200 lines twice, then filtered across.
      {Scaling::sharp, 640, 400, 320, 200, {53, 0, 533, 400}, 1, 2, true},
      {Scaling::nearest, 640, 400, 320, 200, {53, 0, 533, 400}, 1, 1, false},
      {Scaling::integer, 640, 400, 320, 200, {53, 0, 533, 400}, 1, 2, true},
      {Scaling::sharp, 1920, 1080, 320, 200, {240, 0, 1440, 1080}, 4, 5, true},
      {Scaling::integer, 1920, 1080, 320, 200, {293, 40, 1333, 1000}, 4, 5, true},
      // Taller than 4:3: bars above and below.
      {Scaling::sharp, 640, 600, 320, 200, {0, 60, 640, 480}, 2, 2, true},
      // Exactly 5 x 6 times: nothing left to filter.
      {Scaling::sharp, 1600, 1200, 320, 200, {0, 0, 1600, 1200}, 5, 6, false},
      {Scaling::integer, 1600, 1200, 320, 200, {0, 0, 1600, 1200}, 5, 6, false},
      // The text screen: 400 lines.
      {Scaling::integer, 1440, 1080, 640, 400, {186, 140, 1067, 800}, 1, 2, true},
      {Scaling::sharp, 1920, 1440, 640, 400, {0, 0, 1920, 1440}, 3, 3, true},
      // Not even one multiple of the text screen's lines fits: as sharp.
      {Scaling::integer, 320, 240, 640, 400, {0, 0, 320, 240}, 1, 1, true},
  };
  for (const Case& c : cases) {
    const auto p = host::place_picture(c.scaling, c.out_w, c.out_h, c.source_w, c.source_h);
    // Names the case in a failure message, as the rows have no label of their own.
    const std::string what = std::string(host::scaling_name(c.scaling)) + " " +
                             std::to_string(c.out_w) + "x" + std::to_string(c.out_h) + " of " +
                             std::to_string(c.source_w) + "x" + std::to_string(c.source_h);
    EXPECT_EQ(p.picture, c.picture) << what;
    EXPECT_EQ(p.prescale_x, c.prescale_x) << what;
    EXPECT_EQ(p.prescale_y, c.prescale_y) << what;
    EXPECT_EQ(p.linear, c.linear) << what;
  }
}

TEST(HostScaling, AWindowNeverOpensLargerThanTheDisplaysUsableArea) {
  struct Case {
    // The scale counts multiples of 320x240, the 4:3 shape of the 320x200 screen.
    int scale, max_w, max_h;
    host::Size size;
  };
  // Scale 16 asks for 5120x3840. In 1920x1050 the width allows 6 and the height 4, so the smaller
  // wins: 1280x960. In 300x200 no multiple fits, and the height decides: 200 * 4 / 3 = 267. A
  // limit of 0 by 0 means no limit.
  const Case cases[] = {
      {3, 1920, 1050, {960, 720}},    // fits as asked
      {16, 1920, 1050, {1280, 960}},  // shrunk to 4x
      {16, 2000, 1200, {1600, 1200}},
      {2, 300, 200, {267, 200}},  // not even 1x fits: the largest 4:3 area
      {16, 0, 0, {5120, 3840}},   // the display's size unknown
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::window_size(c.scale, c.max_w, c.max_h), c.size)
        << c.scale << " in " << c.max_w << "x" << c.max_h;
  }
}

TEST(HostScaling, TheNamesOfTheWaysToScale) {
  for (Scaling s : {Scaling::sharp, Scaling::integer, Scaling::nearest}) {
    EXPECT_EQ(host::parse_scaling(host::scaling_name(s)), s);
  }
  // Names are matched with their case, and an empty name does not fall back to a default.
  EXPECT_EQ(host::parse_scaling("Sharp"), std::nullopt);
  EXPECT_EQ(host::parse_scaling(""), std::nullopt);
}

}  // namespace

namespace {

TEST(HostScaling, TheCommandLineChoosesTheWayToScale) {
  struct Case {
    std::vector<std::string> args;
    std::optional<Scaling> scaling;  // nothing: refused
  };
  // Without the option the choice is sharp. A bad value refuses the whole command line instead of
  // falling back to that default.
  const Case cases[] = {
      {{}, Scaling::sharp},
      {{"--scaling", "integer"}, Scaling::integer},
      {{"--scaling", "nearest"}, Scaling::nearest},
      {{"--scaling", "sharp"}, Scaling::sharp},
      {{"--scaling", "1"}, std::nullopt},
      {{"--scaling", "blurry"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"walkdemo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The pointers are taken only after `args` is complete, since adding a string could move the
    // others and leave them dangling.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto parsed = host::parse_command_line(static_cast<int>(argv.size()), argv.data(), ".");
    // Both captures end before the checks, so that failure messages reach the real output.
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const auto* options = std::get_if<host::Options>(&parsed);
    EXPECT_EQ(options != nullptr, c.scaling.has_value()) << args.back() << ": " << err;
    // EXPECT_EQ does not stop the test, so after a mismatch one of the two may be empty; both are
    // checked before use.
    if (options && c.scaling) {
      EXPECT_EQ(options->scaling, *c.scaling) << args.back();
    }
  }
}

}  // namespace
