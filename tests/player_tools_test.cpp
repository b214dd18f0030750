// The whole chain end to end: rolplay renders the title song through the library, the driver and
// the chip; walkdemo plays it behind the game and starts it again after its end; rolplay says
// plainly what is wrong with a song or bank it cannot use.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "notation/songtext.h"
#include "tests/outside_build.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBin = fs::path(WALKDEMO_BINARY_DIR) / "bin";
const fs::path kData = WALKDEMO_DATA_DIR;
const fs::path kTitleSource = fs::path(WALKDEMO_SOURCE_DIR) / "assets" / "music" / "title.roltxt";

struct Wav {
  int rate_hz = 0;
  std::vector<std::int16_t> samples;
  double seconds() const { return static_cast<double>(samples.size()) / rate_hz; }
};

std::vector<char> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 16-bit mono PCM WAV file.
Wav read_wav(const fs::path& path) {
  const std::vector<char> b = file_bytes(path);
  Wav wav;
  // The chunks start after the 12 bytes of "RIFF", the file size and "WAVE".
  std::size_t pos = 12;
  while (pos + 8 <= b.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, &b[pos + 4], 4);
    // The sample rate lies 4 bytes into the body of the format chunk, and the body follows the 8
    // bytes of tag and size, hence 12.
    if (std::memcmp(&b[pos], "fmt ", 4) == 0) std::memcpy(&wav.rate_hz, &b[pos + 12], 4);
    if (std::memcmp(&b[pos], "data", 4) == 0) {
      // The size is cut to the bytes really present, so a header that promises more than the file
      // holds does not lead to a read past the end.
      size = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(b.size() - pos - 8));
      wav.samples.resize(size / 2);
      std::memcpy(wav.samples.data(), &b[pos + 8], size / 2 * 2);
      break;
    }
    // RIFF chunks are padded to an even length: a chunk of 5 bytes takes 8 + 5 + 1 = 14 in the
    // file.
    pos += 8 + size + (size & 1);
  }
  return wav;
}

// The RMS level of each `window_s` of the WAV, in dB below full scale.
std::vector<double> envelope_db(const Wav& wav, double window_s) {
  // At 48000 Hz a window of 0.05 s is 2400 samples. Samples at the end that do not fill a window
  // are dropped.
  const auto n = static_cast<std::size_t>(window_s * wav.rate_hz);
  std::vector<double> out;
  for (std::size_t at = 0; at + n <= wav.samples.size(); at += n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
      sum += static_cast<double>(wav.samples[at + i]) * wav.samples[at + i];
    // The small addend keeps the logarithm defined: complete silence comes out as -180 dB and not
    // as minus infinity.
    out.push_back(20 * std::log10(std::sqrt(sum / n) / 32768.0 + 1e-9));
  }
  return out;
}

// The status stays at -1 when the command could not be started or was ended by a signal, so a
// crash cannot be mistaken for one of the exit codes the tests expect.
struct Ran {
  int status = -1;
  std::string output;
};

// Runs a command in `dir` with its standard error joined to its output.
Ran run(const std::string& command, const fs::path& dir = fs::temp_directory_path()) {
  Ran r;
  // The `&&` keeps the command from running in the wrong folder if the change of directory fails.
  // The command is passed to the shell as it stands, so callers quote their own paths where
  // needed.
  const std::string line = "cd '" + dir.string() + "' && " + command + " 2>&1";
  FILE* p = ::popen(line.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// rolplay as a copy outside the build tree runs it: with no bank of the build's to fall back to.
std::string rolplay() {
  return outside_build::program("rolplay");
}

// The title song's length in seconds as its tempo events make it: the spans between them at
// their whole beats per minute (the multiplier of the basic tempo, truncated, at least 1).
struct SongTime {
  double seconds = 0;
  double last_tick_s = 0;  // one tick at the last tempo
};

SongTime title_length() {
  std::string error;
  const auto text = songtext::read_text_file(kTitleSource, &error);
  EXPECT_TRUE(text) << error;
  const auto song = songtext::parse_rol(text.value_or(""));
  EXPECT_TRUE(song.value) << song.error;
  // The zero lengths returned here also fail the range check of the test that renders the title
  // song, so a broken source cannot pass as a short song.
  if (!song.value) return {};
  const songtext::RolSong& s = *song.value;
  long end = 0;
  for (const auto& v : s.voices) {
    long sum = 0;
    for (const auto& n : v.notes) sum += n.duration_ticks;
    // A voice's stated end time takes precedence over the sum of its notes; the song is as long as
    // its longest voice.
    end = std::max(end, static_cast<long>(v.end_time.value_or(static_cast<int>(sum))));
  }
  // The file holds single-precision values: 1.05 is 1.04999995, and 126 bpm is 125 as played.
  const double basic = std::trunc(static_cast<float>(s.basic_tempo));
  const auto bpm = [&](double multiplier) {
    // The multiplier must pass through single precision before the multiplication; in double
    // precision the truncated result could be one beat higher.
    return std::max(1.0, std::trunc(static_cast<double>(static_cast<float>(multiplier)) * basic));
  };
  SongTime t;
  double tempo = basic;
  long from = 0;
  for (const auto& e : s.tempos) {
    // The ticks up to an event are counted at the tempo in force before it, so the tempo may
    // change only after this line. For example 16 ticks at 4 per beat and 120 beats a minute add
    // 16 * 60 / 480 = 2 seconds.
    t.seconds += (e.time - from) * 60.0 / (s.ticks_per_beat * tempo);
    from = e.time;
    tempo = bpm(e.value);
  }
  // The last span runs from the last tempo event to the song's end; without any event it is the
  // whole song at the basic tempo.
  t.seconds += (end - from) * 60.0 / (s.ticks_per_beat * tempo);
  t.last_tick_s = 60.0 / (s.ticks_per_beat * tempo);
  return t;
}

// A folder of its own for one test, created empty and removed with the object. Tools run inside
// it, so the relative names in their arguments and messages are names in this folder.
class Scratch {
 public:
  Scratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process number keep test processes that run at the same time out of
    // each other's files; what an earlier run left under the same name is removed first.
    dir_ = fs::temp_directory_path() /
           ("player_tools_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ec;
    // The form with an error code does not throw, which matters in a destructor: a folder that
    // cannot be removed must not end the whole run.
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::string error;
    ASSERT_TRUE(songtext::write_binary_file(dir_ / name, bytes, &error)) << error;
  }
  void song(const std::string& name, const std::string& text) const {
    // The text notation is turned into the binary format here, so a mistake in a test's song shows
    // up as a parse error and not as a puzzling answer from the tool.
    const auto s = songtext::parse_rol(text);
    ASSERT_TRUE(s.value) << s.error;
    write(name, songtext::write_rol(*s.value));
  }

 private:
  fs::path dir_;
};

TEST(Rolplay, RendersTheTitleSongToItsLengthWithinOneTickTheSameEveryTime) {
  Scratch scratch;
  const std::string song = (kData / "TITLE.ROL").string();
  const Ran first = run(rolplay() + " '" + song + "' --no-tail -o " + (scratch / "a.wav").string());
  ASSERT_EQ(first.status, 0) << first.output;
  const Ran second =
      run(rolplay() + " '" + song + "' --no-tail -o " + (scratch / "b.wav").string());
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_NE(first.output.find("TITLE.ROL with STANDARD.BNK"), std::string::npos) << first.output;

  const Wav wav = read_wav(scratch / "a.wav");
  ASSERT_EQ(wav.rate_hz, 48000);
  const SongTime expected = title_length();
  ASSERT_GT(expected.seconds, 60.0);
  ASSERT_LT(expected.seconds, 120.0);
  // From power-on: the set-up's lead-in and the pump's last look come on top of the song.
  EXPECT_GE(wav.seconds(), expected.seconds);
  EXPECT_LE(wav.seconds(), expected.seconds + expected.last_tick_s)
      << "song " << expected.seconds << " s, one tick " << expected.last_tick_s << " s";
  EXPECT_EQ(file_bytes(scratch / "a.wav"), file_bytes(scratch / "b.wav"));
}

TEST(Rolplay, PlaysTheRequestedNumberOfTimesAndWritesTheChipsRegisterLog) {
  Scratch scratch;
  scratch.song("SHORT.ROL",
               "ticks_per_beat 4\ntempo 0 1.0\nvoice 0\n instr 0 piano1\n notes C4/8 E4/8");
  fs::copy_file(kData / "STANDARD.BNK", scratch / "STANDARD.BNK");
  const Ran r =
      run(rolplay() + " SHORT.ROL --loops 3 --no-tail -o loops.wav --vgm loops.vgm --rate 49716",
          scratch.dir());
  ASSERT_EQ(r.status, 0) << r.output;
  const Wav wav = read_wav(scratch / "loops.wav");
  // Four beats at 120 a play; each replay begins with a fresh time-zero synchronisation.
  EXPECT_GT(wav.seconds(), 3 * 2.0);
  EXPECT_LT(wav.seconds(), 3 * 2.0 + 0.5);
  const std::vector<char> vgm = file_bytes(scratch / "loops.vgm");
  ASSERT_GE(vgm.size(), 64u);
  EXPECT_EQ(std::string(vgm.data(), 4), "Vgm ");
}

// The VGM file's count of samples at 44100 Hz (offset 18h).
std::uint32_t vgm_samples(const std::vector<char>& vgm) {
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(vgm.at(0x18 + i));
  return n;
}

// Today's render stops as the last notes still sound; the tail lets them die away to digital
// silence, after the last play only, and --no-tail gives the render without it.
TEST(Rolplay, ARenderGoesOnAfterTheLastPlayUntilTheChipIsSilent) {
  Scratch scratch;
  // Short notes of a long release, cut at the end of the song's last beat.
  scratch.song("RING.ROL",
               "ticks_per_beat 4\ntempo 0 1.0\nvoice 0\n instr 0 piano1\n notes C4/2 E4/2 G4/4");
  fs::copy_file(kData / "STANDARD.BNK", scratch / "STANDARD.BNK");
  for (const int loops : {1, 2}) {
    SCOPED_TRACE("--loops " + std::to_string(loops));
    const std::string common =
        rolplay() + " RING.ROL --rate 49716 --loops " + std::to_string(loops);
    const Ran cut = run(common + " --no-tail -o cut.wav --vgm cut.vgm", scratch.dir());
    ASSERT_EQ(cut.status, 0) << cut.output;
    const Ran tail = run(common + " -o tail.wav --vgm tail.vgm", scratch.dir());
    ASSERT_EQ(tail.status, 0) << tail.output;
    const Wav c = read_wav(scratch / "cut.wav");
    const Wav t = read_wav(scratch / "tail.wav");
    // Without the tail the last millisecond still sounds.
    const std::size_t ms = 50;  // samples: about a millisecond
    ASSERT_GT(c.samples.size(), ms);
    const auto loud = [](const std::int16_t* from, std::size_t n) {
      int most = 0;
      for (std::size_t i = 0; i < n; ++i) most = std::max(most, std::abs(int{from[i]}));
      return most;
    };
    EXPECT_GT(loud(c.samples.data() + c.samples.size() - ms, ms), 0);
    // With it, the same samples first (every play before the last unchanged), then the release
    // down to silence, within the longest tail.
    ASSERT_GT(t.samples.size(), c.samples.size());
    EXPECT_TRUE(std::equal(c.samples.begin(), c.samples.end(), t.samples.begin()));
    EXPECT_LE(t.samples.size(), c.samples.size() + (5000 + 2) * 49716 / 1000);
    EXPECT_EQ(loud(t.samples.data() + t.samples.size() - ms, ms), 0);
    // It ends soon after the silence begins, not at the longest tail.
    std::size_t quiet_from = t.samples.size();
    while (quiet_from > 0 && t.samples[quiet_from - 1] == 0) --quiet_from;
    EXPECT_GT(quiet_from, c.samples.size());
    EXPECT_LT(t.samples.size() - quiet_from, std::size_t{49716 / 10});
    // The register log covers the same run.
    const auto cut_vgm = file_bytes(scratch / "cut.vgm");
    const auto tail_vgm = file_bytes(scratch / "tail.vgm");
    EXPECT_NEAR(vgm_samples(cut_vgm), c.samples.size() * 44100.0 / 49716, 1.0);
    EXPECT_NEAR(vgm_samples(tail_vgm), t.samples.size() * 44100.0 / 49716, 1.0);
  }
}

// A --volume that drives samples past full scale is told once, after the render: how many were
// clipped and the peak they would have had; a render that does not clip says nothing of it.
TEST(Rolplay, TellsHowManySamplesTheVolumeClippedAndThePeak) {
  Scratch scratch;
  scratch.song("LOUD.ROL", "ticks_per_beat 4\ntempo 0 1.0\nvoice 0\n instr 0 piano1\n notes C4/4");
  fs::copy_file(kData / "STANDARD.BNK", scratch / "STANDARD.BNK");
  const std::string common = rolplay() + " LOUD.ROL --rate 49716 --no-tail";
  const Ran plain = run(common + " -o plain.wav", scratch.dir());
  ASSERT_EQ(plain.status, 0) << plain.output;
  EXPECT_EQ(plain.output.find("clipped"), std::string::npos) << plain.output;
  const Wav p = read_wav(scratch / "plain.wav");
  int most = 0;
  for (std::int16_t v : p.samples) most = std::max(most, std::abs(int{v}));
  ASSERT_GT(most * 16, 32767) << "the song is too quiet to clip";

  const Ran loud = run(common + " --volume 16 -o loud.wav", scratch.dir());
  ASSERT_EQ(loud.status, 0) << loud.output;
  // At 16 every sample is a multiple of 16: one at a limit was cut there.
  const Wav l = read_wav(scratch / "loud.wav");
  const auto clipped = std::count_if(l.samples.begin(), l.samples.end(),
                                     [](std::int16_t v) { return v == 32767 || v == -32768; });
  ASSERT_GT(clipped, 0);
  char peak[32];
  std::snprintf(peak, sizeof peak, "%.2f", most * 16 / 32768.0);
  EXPECT_NE(
      loud.output.find("rolplay: loud.wav: " + std::to_string(clipped) +
                       " samples clipped at --volume 16 (peak " + peak + " times full scale, "),
      std::string::npos)
      << loud.output;
}

// A song alone in a folder: the build tree's programs fall back to the build's data folder, as
// the installed ones to their share folder, and say so; a copy elsewhere has no bank to use.
TEST(Rolplay, ASongAloneInAFolderPlaysWithTheBuildTreesBank) {
  Scratch scratch;
  scratch.song("alone.rol", "voice 0\n instr 0 piano1\n notes C4/4");
  const std::string bank = (kData / "STANDARD.BNK").string();
  struct Case {
    std::string command;
    int status;
    std::string says;
  };
  const std::vector<Case> table = {
      {(kBin / "rolplay").string() + " alone.rol -o x.wav", 0,
       "rolplay: no bank beside the song; playing with the build tree's " + bank},
      {(kBin / "rolinfo").string() + " alone.rol", 0,
       "rolinfo: no bank beside the song; using the build tree's " + bank},
      {rolplay() + " alone.rol -o x.wav", 2, "rolplay: no bank to play with: alone.bnk: not found"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.command);
    const Ran r = run(c.command, scratch.dir());
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

// 240 ticks a beat at 150 beats a minute is past the library's 16-bit product; the song line
// tells the true length all the same.
TEST(Rolplay, TellsASongsTrueLengthWhereTheLibrarysProductWraps) {
  Scratch scratch;
  scratch.song("WIDE.ROL",
               "ticks_per_beat 240\nbasic_tempo 150\nvoice 0\n instr 0 piano1\n "
               "notes C4/2400");
  fs::copy_file(kData / "STANDARD.BNK", scratch / "STANDARD.BNK");
  const Ran r = run(rolplay() + " WIDE.ROL --no-tail -o x.wav", scratch.dir());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("WIDE.ROL with STANDARD.BNK: 0:04, 10 beats"), std::string::npos)
      << r.output;
}

TEST(Rolplay, ABankThatCannotBeFoundIsNamedWithEveryNameTried) {
  Scratch scratch;
  scratch.song("TUNE.ROL", "voice 0\n notes C4/4");
  Ran r = run(rolplay() + " TUNE.ROL -o x.wav", scratch.dir());
  EXPECT_EQ(r.status, 2);
  // Both names must appear: the one made from the song's own name and the standard one that is
  // tried after it.
  EXPECT_NE(r.output.find("TUNE.BNK: not found"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("STANDARD.BNK: not found"), std::string::npos) << r.output;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* fault;
  };
  // The text is longer than 28 bytes so that it gets past the length check and fails on the
  // signature; the ten-byte file below stops at the length.
  const std::string text = "a text file of more than twenty-eight bytes, without a signature";
  for (const Case& c :
       {Case{"SHORT.BNK",
             {'n', 'o', 't', ' ', 'a', ' ', 'b', 'a', 'n', 'k'},
             "SHORT.BNK: not a bank: cut short (10 bytes"},
        Case{"TEXT.BNK", {text.begin(), text.end()}, "TEXT.BNK: not a bank: no signature\n"}}) {
    scratch.write(c.name, c.bytes);
    r = run(rolplay() + " TUNE.ROL --bank " + c.name + " -o x.wav", scratch.dir());
    EXPECT_EQ(r.status, 2) << c.name;
    // A search backwards from position 0 can match only at the very start, so this tests for a
    // prefix. The first fault text stops in mid-sentence and leaves the rest of the message open,
    // while the second includes its line end.
    EXPECT_EQ(r.output.rfind(std::string("rolplay: ") + c.fault, 0), 0u) << r.output;
    // Exactly one line end means a single message, with no follow-up error from a later stage.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
}

TEST(Rolplay, ADamagedBankOfTheSongsOwnNameIsPassedOverForStandardBnkAndSaidSoTruly) {
  Scratch scratch;
  scratch.song("TUNE.ROL", "ticks_per_beat 4\nvoice 0\n instr 0 piano1\n notes C4/4");
  const std::string text = "a text file of more than twenty-eight bytes, without a signature";
  scratch.write("tune.bnk", {text.begin(), text.end()});
  fs::copy_file(kData / "STANDARD.BNK", scratch / "Standard.Bnk");
  const Ran r = run(rolplay() + " TUNE.ROL -o x.wav", scratch.dir());
  ASSERT_EQ(r.status, 0) << r.output;
  // Both banks are written in a letter case other than the one the tool builds, and the message
  // must show them as they are spelled on disk.
  EXPECT_NE(r.output.find("rolplay: tune.bnk: not a bank: no signature; playing with "
                          "Standard.Bnk\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("TUNE.ROL with Standard.Bnk:"), std::string::npos) << r.output;
  // The song's own bank was found but could not be used, so calling it "not found" would be
  // untrue.
  EXPECT_EQ(r.output.find("not found"), std::string::npos) << r.output;
  EXPECT_GT(read_wav(scratch / "x.wav").seconds(), 0.5);
}

TEST(Rolplay, ABankOfTheSongsOwnNameBesideItComesBeforeTheStandardOneAndABankElsewhereIsDriveD) {
  Scratch scratch;
  scratch.song("TUNE.ROL", "ticks_per_beat 4\nvoice 0\n instr 0 piano1\n notes C4/4");
  fs::copy_file(kData / "STANDARD.BNK", scratch / "tune.bnk");
  fs::create_directories(scratch / "banks");
  fs::copy_file(kData / "STANDARD.BNK", scratch / "banks" / "MINE.BNK");
  Ran r = run(rolplay() + " TUNE.ROL -o x.wav", scratch.dir());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("with tune.bnk"), std::string::npos) << r.output;
  // The bank on drive D: is named as the user named it.
  r = run(rolplay() + " TUNE.ROL --bank banks/MINE.BNK -o x.wav", scratch.dir());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("with banks/MINE.BNK"), std::string::npos) << r.output;
  // The drive letter is internal to the tool; the user gave a host path and must not be shown a
  // DOS one.
  EXPECT_EQ(r.output.find("D:"), std::string::npos) << r.output;
}

TEST(Rolplay, SongsThatCannotBePlayedAreRefusedWithTheReasonBeforeAnyBank) {
  Scratch scratch;
  scratch.song(
      "CUT.ROL",
      "ticks_per_beat 4\nvoice 0\n instr 0 piano1\n notes C4/4\ntruncate 255");  // inside the
                                                                                 // instrument
                                                                                 // records
  scratch.song("NOTPB.ROL", "ticks_per_beat 0\nvoice 0\n notes C4/4");
  // These 14 bytes are a complete MIDI header chunk: the tag, a length of 6, format 0, one track
  // and a division of 96.
  scratch.write("MIDI.ROL", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96});
  // No bank at all: the song's own fault comes first.
  struct Case {
    const char* song;
    const char* message;
  };
  // The messages are compared as prefixes. The one for CUT.ROL has no line end because more detail
  // may follow, while the others are given in full.
  for (const Case& c :
       {Case{"NONE.ROL", "rolplay: NONE.ROL: not found\n"},
        Case{"CUT.ROL", "rolplay: CUT.ROL: cannot be read as a ROL song: a track is cut short"},
        Case{"NOTPB.ROL", "rolplay: NOTPB.ROL: cannot be played: its ticks per beat are below 1\n"},
        Case{"MIDI.ROL", "rolplay: MIDI.ROL: is a Standard MIDI file, not a ROL song\n"}}) {
    const Ran r = run(rolplay() + " " + c.song + " -o x.wav", scratch.dir());
    EXPECT_EQ(r.status, 2) << c.song;
    EXPECT_EQ(r.output.rfind(c.message, 0), 0u) << r.output;
    // The folder holds no bank, so a search for one would have to be reported; the missing word
    // shows that the tool stopped at the song.
    EXPECT_EQ(r.output.find("bank"), std::string::npos) << r.output;
  }
  EXPECT_FALSE(fs::exists(scratch / "x.wav"));
}

// A device that cannot be opened through ALSA (a machine without a sound card, here a device
// name that no machine has): our one line, and none of the sound library's own.
TEST(Rolplay, ADeviceThatCannotBeOpenedIsToldInOurLineAlone) {
  const Ran r = run("SDL_AUDIODRIVER=alsa AUDIODEV=walkdemo-no-such-device " + rolplay() + " '" +
                    (kData / "TITLE.ROL").string() + "' --max-seconds 1");
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_EQ(r.output,
            "rolplay: no audio device can be opened; render to a file with -o FILE.wav\n");
}

TEST(Rolplay, NoOutputIsOpenedBeforeTheInputsAreCheckedAndNoneMayNameAnInput) {
  Scratch scratch;
  scratch.song("TUNE.ROL", "ticks_per_beat 4\nvoice 0\n instr 0 piano1\n notes C4/4");
  fs::copy_file(kData / "STANDARD.BNK", scratch / "STANDARD.BNK");
  // A short marker that is no valid output: if a tool opened one of these files for writing, even
  // without finishing, the marker would be gone.
  const std::vector<std::uint8_t> kept = {'k', 'e', 'p', 't'};
  scratch.write("keep.wav", kept);
  scratch.write("keep.vgm", kept);
  const auto song = file_bytes(scratch / "TUNE.ROL");
  const auto bank = file_bytes(scratch / "STANDARD.BNK");
  struct Case {
    const char* args;
    int status;
    const char* message;
  };
  // Status 1 goes with arguments that contradict each other, status 2 with files that cannot be
  // read or written. The names with "./" check that files are compared and not just their
  // spelling. In the last case the WAV name is good and only the other output fails, so new.wav
  // must not remain.
  for (const Case& c : {
           Case{"NONE.ROL -o keep.wav --vgm keep.vgm", 2, "NONE.ROL: not found"},
           Case{"TUNE.ROL --bank NONE.BNK -o keep.wav --vgm keep.vgm", 2, "NONE.BNK: not found"},
           Case{"TUNE.ROL -o TUNE.ROL", 1, "TUNE.ROL: -o names the song of this run"},
           Case{"TUNE.ROL -o ./STANDARD.BNK", 1, "./STANDARD.BNK: -o names the bank of this run"},
           Case{"TUNE.ROL -o keep.wav --vgm ./TUNE.ROL", 1, "--vgm names the song"},
           Case{"TUNE.ROL -o keep.wav --vgm ./keep.wav", 1, "-o and --vgm name the same file"},
           Case{"TUNE.ROL -o new.wav --vgm no/such/folder/x.vgm", 2, "cannot be written"},
       }) {
    const Ran r = run(rolplay() + " " + c.args, scratch.dir());
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
  EXPECT_EQ(file_bytes(scratch / "keep.wav"), std::vector<char>(kept.begin(), kept.end()));
  EXPECT_EQ(file_bytes(scratch / "keep.vgm"), std::vector<char>(kept.begin(), kept.end()));
  EXPECT_EQ(file_bytes(scratch / "TUNE.ROL"), song);
  EXPECT_EQ(file_bytes(scratch / "STANDARD.BNK"), bank);
  EXPECT_FALSE(fs::exists(scratch / "new.wav"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(scratch.dir())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  // The full listing also catches temporary files. Capitals sort before small letters by their
  // byte values, which gives this order.
  EXPECT_EQ(left, (std::vector<std::string>{"STANDARD.BNK", "TUNE.ROL", "keep.vgm", "keep.wav"}));
}

TEST(Rolplay, InstrumentsTheBankLacksAreListedOnceEachAndTheRestPlays) {
  Scratch scratch;
  fs::copy_file(kData / "STANDARD.BNK", scratch / "STANDARD.BNK");
  // Three of the events name one absent instrument in two spellings and one event names another,
  // so the list must have two entries. piano1 is in the bank and gives the part that has to be
  // heard.
  scratch.song("ODD.ROL", R"(
    ticks_per_beat 4
    voice 0
      instr 0 piano1
      instr 4 nosuch1
      instr 8 nosuch1
      notes C4/4 D4/4 E4/4
    voice 1
      instr 0 nosuch2
      instr 4 NOSUCH1
      notes C3/12
  )");
  const Ran r = run(rolplay() + " ODD.ROL -o odd.wav", scratch.dir());
  ASSERT_EQ(r.status, 0) << r.output;
  // Names are told apart as the bank tells them apart, without regard to letter case.
  EXPECT_NE(r.output.find("lacks 2 of the song's instruments: nosuch1 nosuch2\n"),
            std::string::npos)
      << r.output;
  const Wav wav = read_wav(scratch / "odd.wav");
  const auto env = envelope_db(wav, 0.25);
  EXPECT_GT(*std::max_element(env.begin(), env.end()), -40.0) << "the rest is heard";
}

// Where `probe` (the start of the song) recurs in `env`, searching from `from` to `to`
// windows: the offset with the highest correlation, and that correlation.
std::pair<std::size_t, double> best_match(const std::vector<double>& env, std::size_t start,
                                          std::size_t length, std::size_t from, std::size_t to) {
  // Each stretch is compared after its own mean is subtracted, and the result is divided by both
  // spreads. Only the shape of the loudness curve counts: a copy that is evenly louder or softer
  // still gives nearly 1.
  const auto correlation = [&](std::size_t a, std::size_t b) {
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < length; ++i) {
      ma += env[a + i];
      mb += env[b + i];
    }
    ma /= length;
    mb /= length;
    double num = 0, da = 0, db = 0;
    for (std::size_t i = 0; i < length; ++i) {
      num += (env[a + i] - ma) * (env[b + i] - mb);
      da += (env[a + i] - ma) * (env[a + i] - ma);
      db += (env[b + i] - mb) * (env[b + i] - mb);
    }
    // The small addend avoids a division of zero by zero when a stretch is completely flat; the
    // result is then 0.
    return num / std::sqrt(da * db + 1e-12);
  };
  // A correlation is never below -1, so the first offset tried always replaces this start value.
  // If no offset fits into the envelope, the -2 is returned and fails the caller's threshold.
  std::pair<std::size_t, double> best{0, -2};
  for (std::size_t at = from; at <= to && at + length <= env.size(); ++at) {
    const double c = correlation(start, at);
    if (c > best.second) best = {at, c};
  }
  return best;
}

TEST(Walkdemo, PlaysTheTitleSongFromTheFirstPassAndAgainAfterItsEnd) {
  Scratch scratch;
  const SongTime song = title_length();
  // The 14 seconds cover a start up to 1.5 s late and the 12 s of the second pass that are
  // compared, with half a second to spare.
  const double escape_s = song.seconds + 14.0;
  {
    // The inner block closes the stream, so the script is completely written before the game reads
    // it.
    std::ofstream script(scratch / "play.script");
    script << "# a key at the console, then the song twice over\n"
           << "300 tap space\n"
           << static_cast<long>(escape_s * 1000) << " tap esc\n";
  }
  const Ran r =
      run((kBin / "walkdemo").string() + " --headless --script play.script --wav game.wav" +
              " --max-seconds " + std::to_string(static_cast<int>(escape_s + 10)),
          scratch.dir());
  ASSERT_EQ(r.status, 0) << r.output;
  const Wav wav = read_wav(scratch / "game.wav");
  ASSERT_GT(wav.seconds(), escape_s);

  constexpr double kWindowS = 0.05;
  const auto env = envelope_db(wav, kWindowS);
  // The song begins as soon as the game starts: the harp and strings of the intro.
  std::size_t start = 0;
  while (start < env.size() && env[start] < -60.0) ++start;
  // At 0.05 s a window, the sound must begin within the first 30 windows.
  ASSERT_LT(start * kWindowS, 1.5) << "silent until " << start * kWindowS << " s";
  // The check leaves out the first 10 windows, half a second of attack, and the last 40, two
  // seconds in which the song may die away.
  for (std::size_t i = start + 10;
       i < start + static_cast<std::size_t>(song.seconds / kWindowS) - 40; ++i) {
    ASSERT_GT(env[i], -60.0) << "a silence at " << i * kWindowS << " s in the first pass";
  }
  // The second pass: the song's first 12 seconds come back one song length later.
  const auto probe = static_cast<std::size_t>(12.0 / kWindowS);
  // The search runs from 20 windows, one second, before the expected place to four seconds after
  // it, as a restart is more likely to be late than early.
  const auto expected = start + static_cast<std::size_t>(song.seconds / kWindowS);
  const auto [at, correlation] = best_match(env, start, probe, expected - 20,
                                            expected + static_cast<std::size_t>(4.0 / kWindowS));
  EXPECT_GT(correlation, 0.9) << "best at " << at * kWindowS << " s";
  // The tolerance is narrower than the late side of the search, so a good match three seconds late
  // is found and still rejected.
  EXPECT_NEAR(at * kWindowS, expected * kWindowS, 2.0);
}

}  // namespace
