// fmrender, run as a program: native samples untouched, VGZ like VGM, the same file on every
// run, the chip's rate from the header clock, resampling to other rates, refusals with a
// message.
#include <gtest/gtest.h>

#if defined(FMRENDER_PATH)

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fm/vgm.h"
#include "tests/fm_render_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(WALKDEMO_SOURCE_DIR) + "/tests/fixtures/fm/";

// Each test runs the real program through the shell in a scratch folder, then reads its WAV back
// with libsndfile. The expected samples come from model_render, which calls the library in this
// process.
class FmRender : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at once apart. Tests in one process take turns
    // with the same folder, which TearDown removes.
    dir_ = fs::temp_directory_path() / ("fmrender_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs fmrender with `args`; returns its exit status, its error output in `err`.
  int fmrender(const std::string& args, std::string* err = nullptr) const {
    const std::string err_file = path("stderr.txt");
    // The shell splits args at spaces, so the paths in it must have no spaces or shell characters.
    // The redirection truncates the file, so err holds the latest run only.
    const int rc =
        std::system((std::string(FMRENDER_PATH) + " " + args + " 2> " + err_file).c_str());
    if (err) *err = read_text(err_file);
    // -1 lies outside the exit statuses 0 to 255, so it matches no status a test expects.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  // Binary mode keeps the bytes as they are, so this also serves to compare whole WAV files. A
  // file that cannot be opened reads as an empty string.
  static std::string read_text(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }

  struct Wav {
    int rate_hz = 0;
    std::vector<std::int16_t> samples;
  };
  static Wav read_wav(const std::string& p) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    // A WAV that cannot be opened gives rate 0 and no samples, which the callers' checks then
    // report.
    if (!f) return {};
    // One short per frame, which fits mono files only.
    Wav w{info.samplerate, std::vector<std::int16_t>(std::size_t(info.frames))};
    sf_read_short(f, w.samples.data(), info.frames);
    sf_close(f);
    return w;
  }

  fs::path dir_;
};

// Needs a plain VGM that read_vgm accepts, since the log is dereferenced unchecked.
std::vector<std::int16_t> model_render(const std::string& vgm) {
  std::ifstream f(vgm, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
  return fm::render(*fm::read_vgm(bytes).log);
}

TEST_F(FmRender, NativeRateWritesTheChipsSamplesTheSameOnEveryRun) {
  const std::string vgm = kFixtures + "chord9.vgm";
  // 3579545 / 72 = 49715.9, which rounds to 49716, so no resampling takes place.
  ASSERT_EQ(fmrender(vgm + " -o " + path("a.wav") + " --rate 49716"), 0);
  ASSERT_EQ(fmrender(vgm + " -o " + path("b.wav") + " --rate 49716"), 0);
  const Wav a = read_wav(path("a.wav"));
  EXPECT_EQ(a.rate_hz, 49716);
  EXPECT_EQ(a.samples, model_render(vgm));
  // Compares the files byte by byte, header included, so nothing that varies between runs may get
  // into the output.
  EXPECT_EQ(read_text(path("a.wav")), read_text(path("b.wav")));
}

TEST_F(FmRender, VgzPlaysLikeItsVgm) {
  const std::string vgm = kFixtures + "drums_all.vgm";
  const std::string data = read_text(vgm);
  gzFile gz = gzopen(path("drums.vgz").c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  gzwrite(gz, data.data(), unsigned(data.size()));
  // Closing writes out the buffered data and the gzip trailer, so it has to come before fmrender
  // reads the file.
  gzclose(gz);
  ASSERT_EQ(fmrender(path("drums.vgz") + " -o " + path("z.wav") + " --rate 49716"), 0);
  EXPECT_EQ(read_wav(path("z.wav")).samples, model_render(vgm));
}

TEST_F(FmRender, OtherRatesAreResampledTheSameOnEveryRun) {
  const std::string vgm = kFixtures + "env.vgm";
  ASSERT_EQ(fmrender(vgm + " -o " + path("a.wav")), 0);  // 48 000 Hz by default
  ASSERT_EQ(fmrender(vgm + " -o " + path("b.wav")), 0);
  ASSERT_EQ(fmrender(vgm + " -o " + path("c.wav") + " --rate 22050"), 0);
  const Wav a = read_wav(path("a.wav"));
  const Wav c = read_wav(path("c.wav"));
  const double native = double(model_render(vgm).size());
  EXPECT_EQ(a.rate_hz, 48000);
  // The length scales by the ratio of the rates: 49716 native samples become about 48000. The
  // tolerance of 1 allows for rounding at the end.
  EXPECT_NEAR(double(a.samples.size()), native * 48000 / (3579545 / 72.0), 1);
  EXPECT_EQ(c.rate_hz, 22050);
  EXPECT_NEAR(double(c.samples.size()), native * 22050 / (3579545 / 72.0), 1);
  EXPECT_EQ(read_text(path("a.wav")), read_text(path("b.wav")));
  // The same sound: equal energy within a small fraction of a decibel.
  auto energy = [](const std::vector<std::int16_t>& s) {
    double e = 0;
    for (double v : s) e += v * v;
    // The mean, not the sum, because the two rates give different numbers of samples for the same
    // sound.
    return e / double(s.size());
  };
  const auto native_samples = model_render(vgm);
  // 0.1 dB allows the mean energies to differ by about 2.3 %.
  EXPECT_NEAR(10 * std::log10(energy(a.samples) / energy(native_samples)), 0, 0.1);
}

// name becomes the test's suffix, so it must be unique and made of letters and digits; bytes is
// the whole input file, and message a part of the expected error output.
struct Refusal {
  const char* name;
  std::string bytes;
  std::string message;
};

class FmRenderRefuses : public FmRender, public testing::WithParamInterface<Refusal> {};

TEST_P(FmRenderRefuses, WithAMessage) {
  // The temporary stream closes at the end of this statement, so the file is complete before
  // fmrender opens it.
  std::ofstream(path("in.vgm"), std::ios::binary) << GetParam().bytes;
  std::string err;
  EXPECT_EQ(fmrender(path("in.vgm") + " -o " + path("out.wav"), &err), 2);
  EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(path("out.wav")));
}

// Builds a 0x80-byte header, zero except for the fields set here, followed by the commands. The
// data offset counts from its own position: 0x34 + 0x4C = 0x80, the first command. Without end,
// the 0x66 end command is left out.
std::string vgm_with(const std::string& commands, bool end) {
  std::string b(0x80, '\0');
  b.replace(0, 4, "\x56\x67\x6D\x20");
  b[0x08] = 0x51, b[0x09] = 0x01;
  b[0x34] = 0x4C;
  return b + commands + (end ? "\x66" : "");
}

// NoChip holds two waits and the end, but no chip write. PastTheEnd stops after the second write's
// register, before its value. DamagedVgz gives its length, 11, because the literal contains a zero
// byte; its file is still named in.vgm, so gzip has to be recognised from the content.
INSTANTIATE_TEST_SUITE_P(
    Files, FmRenderRefuses,
    testing::Values(Refusal{"NotVgm", "just some text, not a register log", "not a VGM file"},
                    Refusal{"NoChip", vgm_with("\x62\x62", true), "no YM3812 commands"},
                    Refusal{"PastTheEnd", vgm_with("\x5A\x20\x01\x5A\x20", false), "past the end"},
                    Refusal{"DamagedVgz", std::string("\x1F\x8B\x08\x00garbage", 11),
                            "damaged gzip data"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FmRender, MissingFileIsAnError) {
  std::string err;
  EXPECT_EQ(fmrender(path("none.vgm") + " -o " + path("out.wav"), &err), 2);
  // Compares the whole output, so any additional line fails the test.
  EXPECT_EQ(err, "fmrender: " + path("none.vgm") + ": not found\n");
}

// The chip runs at clock / 72 whatever --rate asks; --rate is the WAV's rate, and the native
// rate rounded writes the chip's samples untouched.
TEST_F(FmRender, ChipRateComesFromTheClockAndRateIsTheWavs) {
  struct Case {
    std::uint32_t clock_hz;
    int rate_hz;
    bool untouched;
  };
  // untouched holds where rate_hz is clock / 72 rounded: 7159090 / 72 = 99431.8 gives 99432, and
  // 3000000 / 72 = 41666.7 gives 41667. The last clock runs the chip at about 14.9 MHz, some 311
  // times the WAV's rate.
  const Case cases[] = {{3579545, 49716, true},    {49716 * 72, 49716, true},
                        {7159090, 49716, false},   {7159090, 99432, true},
                        {3000000, 48000, false},   {3000000, 41667, true},
                        {0x3FFFFFFF, 48000, false}};
  for (const Case& c : cases) {
    fm_test::VgmFile f;
    f.clock_hz = c.clock_hz;
    f.note().wait(4410).write(0xB0, 0x12);  // a tenth of a second of note, half a second of tail
    fm_test::write_file(path("in.vgm"), f.bytes());
    const std::string rate = std::to_string(c.rate_hz);
    ASSERT_EQ(fmrender(path("in.vgm") + " -o " + path("out.wav") + " --rate " + rate), 0) << rate;
    const Wav w = read_wav(path("out.wav"));
    EXPECT_EQ(w.rate_hz, c.rate_hz);
    const std::vector<std::int16_t> native = model_render(path("in.vgm"));
    if (c.untouched) {
      EXPECT_EQ(w.samples, native) << c.clock_hz << " at " << rate;
    } else {
      // The duration uses the exact chip rate, not the rounded one. For example, 59659 samples at
      // 99431.8 Hz last 0.6 s, or about 29830 samples at 49716 Hz.
      const double seconds = double(native.size()) / (c.clock_hz / 72.0);
      EXPECT_NEAR(double(w.samples.size()), seconds * c.rate_hz, 1) << c.clock_hz << " at " << rate;
    }
    // A 44-byte header and two bytes a sample, with no further chunks.
    EXPECT_EQ(fs::file_size(path("out.wav")), 44 + 2 * w.samples.size());
  }
}

}  // namespace

#endif  // FMRENDER_PATH
