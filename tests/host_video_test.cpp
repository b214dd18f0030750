// walkdemo --video, run as its users run it, the files read back by FFmpeg's own tools: the
// lossless file's frames are the shots' pixels through their palette and its sound is the WAV's
// samples; the MP4 and the WebM decode to the run's length, the picture's size and 70 frames a
// second.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/core/png.h"
#include "tests/walkdemo_process.h"

namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What `command` prints on its standard output.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[65536];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

// ffprobe's entries of the file's streams, "stream.index.key" to value.
std::map<std::string, std::string> probe(const fs::path& file) {
  const std::string text = output_of(
      "ffprobe -v error -count_frames -show_entries "
      "stream=index,codec_name,width,height,r_frame_rate,sample_rate,nb_read_frames,duration"
      ":format=duration -of flat '" +
      file.string() + "'");
  std::map<std::string, std::string> entries;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    entries[line.substr(0, eq)] = value;
  }
  return entries;
}

// The WAV's sample bytes (its data chunk).
std::string wav_data(const fs::path& wav) {
  const std::string bytes = file_bytes(wav);
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size =
        static_cast<unsigned char>(bytes[at + 4]) | static_cast<unsigned char>(bytes[at + 5]) << 8 |
        static_cast<unsigned char>(bytes[at + 6]) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 7])) << 24;
    if (bytes.compare(at, 4, "data") == 0) return bytes.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return {};
}

class HostVideo : public testing::Test {
 protected:
  fs::path dir_;

  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("video_") + info->name();
    for (char& c : name) c = c == '/' ? '_' : c;
    dir_ = fs::path(testing::TempDir()) / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  // walkdemo headless for two modelled seconds through a short walk with three shots (b.png
  // at the first retrace of a step's new picture, 109, scanned out at 1557.14 ms); returns its
  // exit status, its messages in `err`. `env` sets variables for it.
  int walkdemo(const std::string& args, std::string& err, const std::string& env = "") {
    std::ofstream(dir_ / "walk.script") << "500 tap space\n"
                                           "1300 shot a.png\n"
                                           "1400 press right\n"
                                           "1558 shot b.png\n"
                                           "1800 release right\n"
                                           "1999 shot c.png\n";
    const fs::path exe = fs::path(WALKDEMO_BINARY_DIR) / "bin" / "walkdemo";
    const std::string cmd = "cd '" + dir_.string() + "' && " + env + " '" + exe.string() +
                            "' --headless --script walk.script --max-seconds 2 " + args +
                            " </dev/null >out.txt 2>err.txt";
    const int raw = std::system(cmd.c_str());
    err = file_bytes(dir_ / "err.txt");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
};

struct LosslessCase {
  int scale;
  int rate_hz;
};

class HostVideoLossless : public HostVideo, public testing::WithParamInterface<LosslessCase> {};

// Every frame of the run is in the file, frame n the picture from n/70 s on: the frame shown at
// a shot's time holds the shot's pixels, each pixel of mode 13h as a block of the scaled
// picture, in the palette's colours exactly; and the sound is the WAV's samples.
TEST_P(HostVideoLossless, FramesAreTheShotsPixelsAndTheSoundIsTheWav) {
  const auto [scale, rate_hz] = GetParam();
  std::string err;
  ASSERT_EQ(walkdemo("--video run.mkv --wav run.wav --rate " + std::to_string(rate_hz) +
                         " --video-scale " + std::to_string(scale),
                     err),
            3)
      << err;
  const int width = 320 * scale, height = 240 * scale;
  auto p = probe(dir_ / "run.mkv");
  EXPECT_EQ(p["streams.stream.0.codec_name"], "ffv1");
  EXPECT_EQ(p["streams.stream.0.width"], std::to_string(width));
  EXPECT_EQ(p["streams.stream.0.height"], std::to_string(height));
  EXPECT_EQ(p["streams.stream.0.r_frame_rate"], "70/1");
  // The black screen before the first scan-out, then a frame for each of 140 retraces.
  EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "141");
  EXPECT_EQ(p["streams.stream.1.codec_name"], "flac");
  EXPECT_EQ(p["streams.stream.1.sample_rate"], std::to_string(rate_hz));

  const std::string sound =
      output_of("ffmpeg -v error -i '" + (dir_ / "run.mkv").string() + "' -map 0:a -f s16le -");
  const std::string wav = wav_data(dir_ / "run.wav");
  EXPECT_GT(wav.size(), 2u * rate_hz * 19 / 10);
  EXPECT_TRUE(sound == wav) << sound.size() << " bytes of sound, the WAV " << wav.size();

  const std::map<std::string, int> shots = {{"a.png", 1300}, {"b.png", 1558}, {"c.png", 1999}};
  // Frame 0, the frame of each shot and the one before b.png's, in time order.
  std::string select = "eq(n\\,0)+eq(n\\,108)";
  for (const auto& [file, ms] : shots) {
    select.append("+eq(n\\,").append(std::to_string(ms * 70 / 1000)).append(")");
  }
  const std::string frames =
      output_of("ffmpeg -v error -i '" + (dir_ / "run.mkv").string() + "' -map 0:v -vf \"select='" +
                select + "'\" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
  const std::size_t frame_bytes = static_cast<std::size_t>(width) * height * 3;
  ASSERT_EQ(frames.size(), frame_bytes * 5);
  EXPECT_EQ(frames.find_first_not_of('\0'), frame_bytes) << "frame 0 is black";
  // b.png's frame is new, so a frame out of place by one shows.
  EXPECT_NE(frames.compare(frame_bytes * 2, frame_bytes, frames, frame_bytes * 3, frame_bytes), 0);
  std::size_t index = 1;  // the frames in time order, after frame 0
  for (const auto& [file, ms] : shots) {
    if (file == "b.png") ++index;  // after frame 108
    const auto shot = host::read_indexed_png(dir_ / file);
    ASSERT_TRUE(shot) << file;
    const unsigned char* frame =
        reinterpret_cast<const unsigned char*>(frames.data()) + frame_bytes * index++;
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int pixel = shot->pixels[(y * 200 / height) * 320 + x / scale];
        for (int c = 0; c < 3; ++c) {
          wrong += frame[(static_cast<std::size_t>(y) * width + x) * 3 + c] !=
                   shot->palette[pixel * 3 + c];
        }
      }
    }
    EXPECT_EQ(wrong, 0) << file << " at " << ms << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, HostVideoLossless,
                         testing::Values(LosslessCase{1, 48000}, LosslessCase{5, 49716}),
                         [](const testing::TestParamInfo<LosslessCase>& info) {
                           return "scale" + std::to_string(info.param.scale) + "_" +
                                  std::to_string(info.param.rate_hz) + "Hz";
                         });

struct LossyCase {
  const char* file;
  const char* video_codec;
  const char* audio_codec;
};

class HostVideoLossy : public HostVideo, public testing::WithParamInterface<LossyCase> {};

TEST_P(HostVideoLossy, DecodesToTheRunsLengthSizeAndRate) {
  const LossyCase c = GetParam();
  std::string err;
  ASSERT_EQ(walkdemo(std::string("--video ") + c.file + " --video-scale 2", err), 3) << err;
  auto p = probe(dir_ / c.file);
  EXPECT_EQ(p["streams.stream.0.codec_name"], c.video_codec);
  EXPECT_EQ(p["streams.stream.0.width"], "640");
  EXPECT_EQ(p["streams.stream.0.height"], "480");
  EXPECT_EQ(p["streams.stream.0.r_frame_rate"], "70/1");
  EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "141");
  EXPECT_EQ(p["streams.stream.1.codec_name"], c.audio_codec);
  EXPECT_EQ(p["streams.stream.1.sample_rate"], "48000");
  EXPECT_NEAR(std::stod(p["format.duration"]), 2.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostVideoLossy,
                         testing::Values(LossyCase{"run.mp4", "h264", "aac"},
                                         LossyCase{"run.webm", "vp9", "opus"}),
                         [](const testing::TestParamInfo<LossyCase>& info) {
                           return std::string(info.param.video_codec);
                         });

// A name that is no video, a scale out of range: refused before the run; a file that cannot be
// written: the run does not start and nothing is left behind.
TEST_F(HostVideo, BadNamesAndScalesAreRefusedAndAnUnwritableFileEndsTheRunAtOnce) {
  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {"--video run.avi", 1, "--video names a .mp4, .webm or .mkv file, not 'run.avi'"},
      {"--video run.mkv --video-scale 9", 1, "--video-scale"},
      {"--video no/such/folder/run.mkv", 2, "no/such/folder/run.mkv"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(walkdemo(c.args, err), c.status) << c.args << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    EXPECT_FALSE(fs::exists(dir_ / "a.png")) << c.args;
    EXPECT_FALSE(fs::exists(dir_ / "run.mkv")) << c.args;
  }
}

// FFmpeg's libraries are loaded for a video only: a run without one loads none of them (the
// dynamic loader names each library it loads).
TEST_F(HostVideo, OnlyARunWithAVideoLoadsFfmpeg) {
  for (const bool video : {false, true}) {
    std::string err;
    EXPECT_EQ(walkdemo(video ? "--video run.mkv" : "", err, "LD_DEBUG=files"), 3);
    EXPECT_EQ(err.find("libavcodec.so") != std::string::npos, video) << video;
  }
}

// A first stop signal during a long run completes the video with what was recorded up to then
// and ends with the signal's status, as for the other outputs: the encoders' threads never
// take the signal from the thread that watches for it.
TEST_F(HostVideo, AFirstSignalCompletesTheVideoAndEndsTheRun) {
  std::ofstream(dir_ / "none.script").close();  // an empty script
  const pid_t pid = walkdemo_test::start(
      dir_, {"--headless", "--script", "none.script", "--max-seconds", "600", "--video", "run.mp4"},
      walkdemo_test::environment({}, {}));
  ASSERT_GT(pid, 0);
  // Under way: the program has printed its free memory.
  ASSERT_TRUE(walkdemo_test::wait_for_text(dir_ / "out.txt", "BYTES FREE"));
  kill(pid, SIGINT);
  const auto ended = walkdemo_test::wait_for(pid, std::chrono::seconds(30));
  ASSERT_TRUE(ended) << "still running after SIGINT";
  EXPECT_EQ(ended->status, 130) << file_bytes(dir_ / "err.txt");
  auto p = probe(dir_ / "run.mp4");
  EXPECT_EQ(p["streams.stream.0.codec_name"], "h264");
  EXPECT_GT(std::stod(p["format.duration"]), 0.0);
  EXPECT_LT(std::stod(p["format.duration"]), 600.0);
}

}  // namespace
