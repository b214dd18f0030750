// fmrender at its edges: inputs it cannot use and outputs it cannot write (status 2, one line,
// the target untouched), bad command lines (status 1), bounds on the file, its inflation and
// the log's length, memory that does not grow with the length, stop signals.
#include <gtest/gtest.h>

#if defined(FMRENDER_PATH)

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fm/vgm.h"
#include "tests/fm_render_support.h"
#include "vgm_render/fmrender_input.h"

namespace {

namespace fs = std::filesystem;
using fm_test::Bytes;
using fm_test::VgmFile;

class FmRenderLimits : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fmrender_limits_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  fm_test::Run fmrender(const std::vector<std::string>& args) const {
    return fm_test::run(FMRENDER_PATH, args, err_file());
  }
  fs::path err_file() const { return dir_.parent_path() / (dir_.filename().string() + ".err"); }
  // The names in the folder, temporary files included.
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }

  fs::path dir_;
};

// A log of a note held for `ticks` of VGM time.
Bytes held_note(std::uint64_t ticks, std::uint32_t clock_hz = 3579545) {
  VgmFile f;
  f.clock_hz = clock_hz;
  f.note().wait_long(ticks).write(0xB0, 0x12);
  return f.bytes();
}

// The WAV's header sizes against the file's own size; the number of samples it holds.
std::uint64_t checked_frames(const fs::path& wav) {
  const std::string b = fm_test::read_text(wav);
  auto le32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(b[at + i]);
    return v;
  };
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return 0;
  EXPECT_EQ(le32(4), b.size() - 8);
  EXPECT_EQ(le32(40), b.size() - 44);
  return (b.size() - 44) / 2;
}

struct Refusal {
  const char* name;
  std::string input;   // a name in the test's folder, or a path of the host
  Bytes (*bytes)();    // what the input holds, made when the case runs
  std::string output;  // a name in the test's folder, or a path of the host
  std::vector<std::string> extra;
  int status;
  std::string message;  // a part of the one line on standard error
};

class FmRenderEdges : public FmRenderLimits, public testing::WithParamInterface<Refusal> {};

TEST_P(FmRenderEdges, InOneLineLeavingTheTargetAsItWas) {
  const Refusal& r = GetParam();
  const bool host_input = r.input.front() == '/';
  const std::string input = host_input ? r.input : path(r.input);
  const Bytes bytes = r.bytes ? r.bytes() : Bytes{};
  if (!host_input && r.input != "none.vgm" && r.input != "folder")
    fm_test::write_file(input, bytes);
  if (r.input == "folder") fs::create_directory(input);
  const std::string output = r.output.front() == '/' ? r.output : path(r.output);
  if (r.output == "out.wav") fm_test::write_file(output, Bytes{'k', 'e', 'e', 'p'});
  const auto before = names();

  std::vector<std::string> args = {input, "-o", output};
  args.insert(args.end(), r.extra.begin(), r.extra.end());
  const fm_test::Run run = fmrender(args);
  EXPECT_EQ(run.status, r.status) << run.err;
  EXPECT_EQ(run.err.rfind("fmrender: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.find("rror"), std::string::npos) << run.err;  // no library's own text
  EXPECT_EQ(names(), before);                                     // no temporary file left
  if (r.output == "out.wav") {
    EXPECT_EQ(fm_test::read_text(output), "keep");
  }
  if (output == input) {
    EXPECT_EQ(fm_test::read_text(input), std::string(bytes.begin(), bytes.end()));
  }
}

Bytes note() {
  return held_note(4410);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FmRenderEdges,
    testing::Values(
        Refusal{"Folder", "folder", nullptr, "out.wav", {}, 2, "folder: is a folder"},
        Refusal{"Missing", "none.vgm", nullptr, "out.wav", {}, 2, "none.vgm: not found"},
        Refusal{"Empty", "in.vgm", nullptr, "out.wav", {}, 2, "in.vgm: is empty"},
        Refusal{"Damaged",
                "in.vgm",
                [] {
                  const Bytes b = note();
                  return Bytes(b.begin(), b.end() - 9);
                },
                "out.wav",
                {},
                2,
                "past the end"},
        Refusal{"WaitsOfDays",
                "in.vgm",
                [] { return held_note(44100ull * 86400 * 3); },
                "out.wav",
                {},
                2,
                "longer than the limit of 715910400 native samples"},
        // the largest clock with waits whose t × clock passes 2^64
        Refusal{"BigClockVgz",
                "in.vgz",
                [] { return fm_test::gzip(held_note(65535ull * 270, 0x3FFFFFFF)); },
                "out.wav",
                {},
                2,
                "longer than the limit"},
        Refusal{"GzipBomb",
                "in.vgz",
                [] { return fm_test::gzip(note(), std::size_t{40} << 20); },
                "out.wav",
                {},
                2,
                "in.vgz: inflates to more than 33554432 bytes"},
        Refusal{"TooLongForAWav",
                "in.vgm",
                [] { return held_note(44100ull * 3600 * 3); },
                "out.wav",
                {"--rate", "768000"},
                2,
                "too long for a WAV file at 768000 Hz"},
        Refusal{"OutputIsTheInput", "in.vgm", note, "in.vgm", {}, 1, "is the input file"},
        Refusal{"OutputIsAFolder", "in.vgm", note, "/tmp", {}, 2, "/tmp: cannot be written"},
        Refusal{"DiskFull",
                "in.vgm",
                note,
                "/dev/full",
                {},
                2,
                "/dev/full: cannot be written: no space left on the disk"},
        Refusal{"NoSuchFolder", "in.vgm", note, "no/out.wav", {}, 2, "cannot be written"},
        Refusal{"RateNaN",
                "in.vgm",
                note,
                "out.wav",
                {"--rate", "nan"},
                1,
                "--rate: from 1000 to 768000, not 'nan'"},
        Refusal{"RateInf", "in.vgm", note, "out.wav", {"--rate", "inf"}, 1, "not 'inf'"},
        Refusal{"RateLow", "in.vgm", note, "out.wav", {"--rate", "999"}, 1, "not '999'"},
        Refusal{"RateHigh", "in.vgm", note, "out.wav", {"--rate", "768001"}, 1, "not '768001'"},
        Refusal{"RateFraction",
                "in.vgm",
                note,
                "out.wav",
                {"--rate", "44100.5"},
                1,
                "a whole number of Hz"},
        Refusal{"UnknownOption", "in.vgm", note, "out.wav", {"--loud"}, 1, "--loud"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FmRenderLimits, BigFileIsRefusedWithoutReadingIt) {
  // A sparse file of 2 GB: refused from its size.
  { std::ofstream(path("big.vgm")) << ' '; }
  fs::resize_file(path("big.vgm"), std::uintmax_t{2} << 30);
  const fm_test::Run run = fmrender({path("big.vgm"), "-o", path("out.wav")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("big.vgm: longer than 33554432 bytes"), std::string::npos) << run.err;
  EXPECT_LT(run.peak_rss_kb, 64 * 1024);
}

TEST(FmRenderInput, GzipInflatesToItsLimitAndNoFurther) {
  const Bytes vgm = held_note(4410);
  const std::size_t limit = vgm.size() + 1000;
  struct Case {
    std::size_t zeros;  // after the end command, not read
    bool read;
  };
  for (const Case c : {Case{0, true}, Case{999, true}, Case{1000, true}, Case{1001, false},
                       Case{1 << 20, false}}) {
    std::string error;
    const auto log = fmrender::read_log(fm_test::gzip(vgm, c.zeros), error, limit);
    EXPECT_EQ(bool(log), c.read) << c.zeros << ": " << error;
    if (!c.read) {
      EXPECT_EQ(error, "inflates to more than " + std::to_string(limit) + " bytes");
    }
  }
  std::string error;
  Bytes cut = fm_test::gzip(vgm);
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(fmrender::read_log(cut, error));
  EXPECT_EQ(error, "damaged gzip data");
}

// A VGZ of gzip members one after another (`cat a.gz b.gz`) is the log their contents make
// together, as gzip reads it; zeros after the last member are padding, other bytes damage.
TEST(FmRenderInput, AVgzOfSeveralMembersIsReadWhole) {
  const Bytes vgm = held_note(4410);
  const std::size_t half = vgm.size() / 2;
  Bytes joined = fm_test::gzip(Bytes(vgm.begin(), vgm.begin() + half));
  const Bytes second = fm_test::gzip(Bytes(vgm.begin() + half, vgm.end()));
  joined.insert(joined.end(), second.begin(), second.end());
  std::string error;
  const auto whole = fmrender::read_log(vgm, error);
  ASSERT_TRUE(whole) << error;
  Bytes padded = joined;
  padded.resize(padded.size() + 512, 0);
  for (const Bytes& bytes : {joined, padded}) {
    const auto log = fmrender::read_log(bytes, error);
    ASSERT_TRUE(log) << error;
    EXPECT_EQ(log->end_sample, whole->end_sample);
    EXPECT_EQ(log->writes.size(), whole->writes.size());
    EXPECT_EQ(fm::render(*log), fm::render(*whole));
  }
  Bytes junk = joined;
  junk.push_back(0x4A);
  EXPECT_FALSE(fmrender::read_log(junk, error));
  EXPECT_EQ(error, "damaged gzip data (bytes after its end)");
}

// Rendering a long log takes no more memory than a short one, native or resampled: the whole
// of six minutes would take 36 MB of native samples.
TEST_F(FmRenderLimits, MemoryDoesNotGrowWithTheLength) {
  fm_test::write_file(path("short.vgm"), held_note(4410));
  fm_test::write_file(path("long.vgm"), held_note(44100ull * 360));
  for (const char* rate : {"49716", "48000"}) {
    const fm_test::Run short_run =
        fmrender({path("short.vgm"), "-o", path("short.wav"), "--rate", rate});
    const fm_test::Run long_run =
        fmrender({path("long.vgm"), "-o", path("long.wav"), "--rate", rate});
    ASSERT_EQ(short_run.status, 0) << short_run.err;
    ASSERT_EQ(long_run.status, 0) << long_run.err;
    EXPECT_LT(long_run.peak_rss_kb - short_run.peak_rss_kb, 8 * 1024)
        << rate << ": " << short_run.peak_rss_kb << " KB, then " << long_run.peak_rss_kb << " KB";
    const fm::VgmLog log = *fm::read_vgm(held_note(44100ull * 360)).log;
    const double native_rate = 3579545 / 72.0;
    const double frames = std::string(rate) == "49716"
                              ? double(log.length_samples())  // untouched
                              : double(log.length_samples()) * std::stoi(rate) / native_rate;
    EXPECT_NEAR(double(checked_frames(path("long.wav"))), std::round(frames), 1) << rate;
  }
}

// The first stop signal ends the render early with a complete WAV of what was rendered, in
// place, and the signal's status.
TEST_F(FmRenderLimits, FirstStopSignalCommitsWhatWasRendered) {
  fm_test::write_file(path("hour.vgm"), held_note(44100ull * 3600));
  for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string out = path("out.wav");
    fs::remove(out);
    // Once the temporary file holds samples.
    auto rendering = [&] {
      for (const auto& e : fs::directory_iterator(dir_)) {
        std::error_code ec;
        if (e.path().filename().string().rfind(".out.wav.", 0) == 0 &&
            fs::file_size(e.path(), ec) > 100000) {
          return true;
        }
      }
      return false;
    };
    const fm_test::Run run =
        fm_test::run(FMRENDER_PATH, {path("hour.vgm"), "-o", out}, err_file(), signo, rendering);
    EXPECT_EQ(run.status, 128 + signo) << run.err;
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.err, "");
    const std::uint64_t frames = checked_frames(out);
    EXPECT_GT(frames, 50000u);
    EXPECT_LT(frames, 48000u * 3600);
    EXPECT_EQ(names(), (std::vector<std::string>{"hour.vgm", "out.wav"}));
  }
}

}  // namespace

#endif  // FMRENDER_PATH
