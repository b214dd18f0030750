// Walks scripted with held arrow keys: every settled frame must be one that the movement rules
// reach from the start, and the hero's globals at the end one of those states.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>

#include "game/game.h"
#include "tests/game_support.h"

namespace {

using namespace gametest;

// The keys go down together as one script event and come up together `hold_ms` later. The release
// order matters to successors(), which takes the last key as the one that may still be down alone.
struct Segment {
  std::vector<unsigned> keys;  // pressed in this order, released in the same order
  double hold_ms;
};

struct WalkCase {
  const char* name;
  std::vector<std::string> map;  // empty: the shipped map
  std::vector<Segment> segments;
  // Gets the game's own globals after the run has ended, not a state of the model.
  std::function<void(const State&)> expect;
};

void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << c.name;
}

// All eleven fields must be listed: a field left out would make the set treat two different states
// as one and drop the second. The tuple holds references, so it must not outlive `s`.
auto key_of(const State& s) {
  return std::tie(s.XP, s.YP, s.XPP, s.YPP, s.x, s.y, s.Chr_Num, s.a, s.b, s.c, s.d);
}
// State defines only equality, while std::set needs an ordering.
struct ByValue {
  bool operator()(const State& l, const State& r) const { return key_of(l) < key_of(r); }
};
using States = std::set<State, ByValue>;

// The states a segment can lead to: some passes with every key held, and while two keys go down
// or up one after the other, possibly one pass with only the first down or the last still down.
States successors(const States& from, const Data& data, const Segment& seg) {
  unsigned all = 0;
  for (unsigned k : seg.keys) all |= k;
  // A 0 stands for no partial pass, so that possibility is tried for one key as well as for two.
  std::vector<unsigned> pre = {0}, post = {0};
  if (seg.keys.size() == 2) pre.push_back(seg.keys.front()), post.push_back(seg.keys.back());
  // Allows one pass per 40 ms and three to spare: 250 ms gives 6 + 3 = 9. Too low a bound would
  // reject walks the game may really take.
  const int max_passes = static_cast<int>(seg.hold_ms / 40) + 3;
  States out;
  for (const State& s0 : from)
    for (unsigned p : pre) {
      State s = p ? step(s0, data, p) : s0;
      for (int n = 0; n <= max_passes; ++n) {
        // Inserting before stepping makes n = 0 cover a segment in which no pass saw all the keys.
        // The partial pass works on a copy, so `s` goes on with full passes only.
        for (unsigned q : post) out.insert(q ? step(s, data, q) : s);
        s = step(s, data, all);
      }
    }
  return out;
}

// The order must match State's fields, which are all int, so a swapped pair could go unnoticed.
// Call it after run_game, which resets the program before a run and leaves the globals alone
// afterwards.
State actual() {
  return State{game::XP,      game::YP, game::XPP, game::YPP, game::x, game::y,
               game::Chr_Num, game::a,  game::b,   game::c,   game::d};
}

class GameWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(GameWalk, EverySettledFrameIsReachable) {
  const WalkCase& wc = GetParam();
  Fixture fx;
  // The map must be in place before load_data, so that the model and the game read the same one.
  if (!wc.map.empty()) fx.put("MAP01.MAP", map_file(wc.map));
  const Data data = load_data(fx.dir());

  constexpr double kQuietMs = 400;  // no key held: every redraw draws the same frame
  Script s;
  s.at(5, {0x1C}).at(6, {0x9C});
  // The first key goes down at 300 ms, and the frame before that is checked as the start frame.
  // With holds of 250 and 900 ms the keys go down at 300 and 950, and the checkpoints are 950 and
  // 2250.
  double t = 300;
  std::vector<double> checkpoints;
  for (const Segment& seg : wc.segments) {
    Bytes down, up;
    for (unsigned k : seg.keys) {
      for (auto b : press(k)) down.push_back(b);
      for (auto b : release(k)) up.push_back(b);
    }
    s.at(t, down).at(t + seg.hold_ms, up);
    t += seg.hold_ms + kQuietMs;
    // This is also the moment of the next key press; frame_before takes strictly earlier frames,
    // so the checkpoint still shows the settled picture.
    checkpoints.push_back(t);
  }
  // Escape ends the game, and main must then return rather than exit.
  s.at(t, press(0)).at(t + 50, release(0));
  const GameRun run = run_game(fx.dir(), s);
  ASSERT_EQ(run.result.how, pc::RunResult::How::returned) << run.result.message;

  const pc::Frame* first = run.frame_before(300);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->pixels, render(data, State{})) << "the start frame";
  States now = {State{}};
  for (std::size_t i = 0; i < wc.segments.size(); ++i) {
    const pc::Frame* f = run.frame_before(checkpoints[i]);
    ASSERT_NE(f, nullptr);
    States next;
    // A frame can fit several states, so all of them are kept. On tall grass the hero is not
    // drawn, and columns 20 to 24 with `x` still 10 look alike; later frames narrow the set.
    for (const State& st : successors(now, data, wc.segments[i]))
      if (render(data, st) == f->pixels) next.insert(st);
    ASSERT_FALSE(next.empty()) << "segment " << i << ": a frame no walk reaches";
    now = next;
  }
  EXPECT_EQ(run.last_screen, render(data, actual()));
  // This goes beyond the picture: the toggles a to d are not visible in a frame, yet they choose
  // the next sprite.
  EXPECT_TRUE(now.count(actual())) << "the hero's globals are a state the walk reaches";
  wc.expect(actual());
}

std::vector<std::string> open_map(int w, int h) {
  return std::vector<std::string>(h, std::string(w, '.'));
}

// Takes the rows by value, so the caller's map stays as it was. `m` is the column and `n` the row,
// and both must lie inside the map.
std::vector<std::string> with(std::vector<std::string> rows, int m, int n, char k) {
  rows[n][m] = k;
  return rows;
}

// The strip lies on row 5, where the hero starts, and begins at column 20, one step to the right
// of him.
std::vector<std::string> hiding_strip() {
  auto rows = open_map(40, 12);
  for (int m = 20; m < 32; ++m) rows[5][m] = '"';
  return rows;
}

std::vector<std::string> shaft() {
  // Column 19 open from row 5 to row 8, walls above and below.
  auto rows = open_map(40, 12);
  rows[4][19] = '#';
  rows[9][19] = '#';
  return rows;
}

const unsigned U = kUp, D = kDown, L = kLeft, R = kRight;

INSTANTIATE_TEST_SUITE_P(Cases, GameWalk,
                         testing::Values(WalkCase{"clamped_at_the_left_edge",
                                                  open_map(40, 12),
                                                  {{{L}, 2000}},
                                                  [](const State& s) {
                                                    EXPECT_EQ(s.XP, 0);
                                                    // The hero goes from column 19 to 13 before XPP
                                                    // reaches its margin of 3; ten scrolling steps then
                                                    // bring `x` to 0 at column 3, and the last three
                                                    // steps move him within the window.
                                                    EXPECT_EQ(s.x, 0);
                                                    EXPECT_EQ(s.XPP, 0);
                                                  }},
                                         WalkCase{"clamped_at_the_top_edge",
                                                  open_map(40, 12),
                                                  {{{U}, 800}},
                                                  [](const State& s) {
                                                    // `y` is 0 from the start, so nothing scrolls and
                                                    // YPP falls together with YP from 5 to 0.
                                                    EXPECT_EQ(s.YP, 0);
                                                    EXPECT_EQ(s.YPP, 0);
                                                    EXPECT_EQ(s.y, 0);
                                                  }},
                                         WalkCase{"window_follows_to_the_right_edge",
                                                  open_map(40, 12),
                                                  {{{R}, 2000}},
                                                  [](const State& s) {
                                                    EXPECT_EQ(s.XP, 39);
                                                    // The window is 18 cells wide, so `x` stops at 40 -
                                                    // 18 = 22, and 22 + 17 is column 39.
                                                    EXPECT_EQ(s.x, 22);
                                                    EXPECT_EQ(s.XPP, 17);
                                                  }},
                                         WalkCase{"first_step_down_scrolls_at_once",
                                                  open_map(40, 12),
                                                  {{{D}, 40}},
                                                  [](const State& s) {
                                                    // YPP starts on its lower margin of 5: one step
                                                    // makes it 6, which is put back to 5 while `y` goes
                                                    // from 0 to 1.
                                                    EXPECT_EQ(s.YPP, 5);
                                                    EXPECT_EQ(s.y, s.YP - 5);
                                                  }},
                                         WalkCase{"blocked_step_turns_the_sprite",
                                                  with(open_map(40, 12), 20, 5, '#'),
                                                  {{{R}, 500}},
                                                  [](const State& s) {
                                                    EXPECT_EQ(s.XP, 19);
                                                    EXPECT_EQ(s.x, 10);
                                                    // The start sprite is 25, so 30 or 31 shows that the
                                                    // refused step still turned him.
                                                    EXPECT_TRUE(s.Chr_Num == 30 || s.Chr_Num == 31);
                                                  }},
                                         WalkCase{"blocked_step_at_the_margin_still_scrolls",
                                                  shaft(),
                                                  {{{D}, 800}, {{U}, 800}},
                                                  [](const State& s) {
                                                    EXPECT_EQ(s.YP, 5);
                                                    // Going down ends at YP 8, y 4, YPP 4. Going up
                                                    // reaches YP 5, y 3, YPP 2; the next step scrolls to
                                                    // y 2 before the wall refuses it, and undoing the
                                                    // step makes YPP 3.
                                                    EXPECT_EQ(s.y, 2);
                                                    EXPECT_EQ(s.YPP, 3);
                                                  }},
                                         WalkCase{"up_and_left_walk_diagonally",
                                                  open_map(40, 12),
                                                  {{{U, L}, 250}},
                                                  [](const State& s) {
                                                    EXPECT_LT(s.XP, 19);
                                                    EXPECT_LT(s.YP, 5);
                                                    // Left is handled after up within a pass, so its
                                                    // sprite wins.
                                                    EXPECT_TRUE(s.Chr_Num == 28 || s.Chr_Num == 29);
                                                  }},
                                         WalkCase{"up_and_down_cancel",
                                                  open_map(40, 12),
                                                  {{{U, D}, 400}},
                                                  [](const State& s) {
                                                    // Down comes after up, so its sprite is the one
                                                    // left. The row is not checked, since a pass that
                                                    // sees one key alone can shift it.
                                                    EXPECT_TRUE(s.Chr_Num == 24 || s.Chr_Num == 25);
                                                  }},
                                         WalkCase{"hidden_in_tall_grass_and_seen_again",
                                                  hiding_strip(),
                                                  {{{R}, 250}, {{L}, 900}},
                                                  [](const State& s) { EXPECT_LT(s.XP, 20); }},
                                         WalkCase{
                                             "the_shipped_map",
                                             {},
                                             {{{D}, 500}, {{R}, 700}, {{U, L}, 300}, {{L}, 400}},
                                             [](const State&) {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// No arrow is pressed, so the last screen still shows the start state, with the hero at column 19,
// row 5, on the grass.
TEST(GameWalkHidden, HeroOnTallGrassIsNotDrawn) {
  Fixture fx;
  fx.put("MAP01.MAP", map_file(with(open_map(40, 12), 19, 5, '"')));
  Script s;
  s.at(5, {0x1C}).at(6, {0x9C}).at(400, press(0));
  const GameRun run = run_game(fx.dir(), s);
  const Data data = load_data(fx.dir());
  // Window cell (9, 5) is drawn from its top-left pixel (160, 96): tile 14 alone.
  for (int r = 0; r < 16; ++r)
    for (int k = 0; k < 16; ++k)
      ASSERT_EQ(run.last_screen[(96 + r) * 320 + 160 + k], data.tiles[14][r * 16 + k]);
}

}  // namespace
