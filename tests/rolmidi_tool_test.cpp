// rolmidi as a user runs it: both directions end with status 0 and a summary; every bad
// command line ends with 1, and every input it cannot use or output it cannot write with 2, one
// line naming the file, and no output file left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "midi/midi.h"
#include "midi/rol_midi.h"
#include "notation/songtext.h"
#include "tests/child_exec.h"
#include "tests/outside_build.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = WALKDEMO_DATA_DIR;

// A run whose pipes could not be made also comes back with -1, a status no test here expects.
struct Ended {
  int status = -1;  // -1: killed by a signal
  std::string out, err;
};

// Reads until all write ends of the pipe are closed, or until an error, and closes fd itself. The
// caller must first close its own copy of the write end, or the loop would never end.
std::string drain(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Runs rolmidi (a copy outside the build tree) with `args` in `dir`; standard input from a pipe
// fed with `input`, standard output to a file, standard error collected.
Ended rolmidi(const std::vector<std::string>& args, const fs::path& dir,
              const std::string& input = {}) {
  const std::string program = outside_build::program("rolmidi");
  // A regular file does not fill up as a pipe does, so the child cannot block on its output while
  // the parent is still feeding its input or reading its errors.
  const fs::path out_file = dir / ".stdout";
  int err_pipe[2], in_pipe[2];
  if (pipe(err_pipe) != 0 || pipe(in_pipe) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    // Working in dir lets the tests pass bare file names and expect them bare in the messages.
    // _exit leaves without running the test process's own exit handlers, and 120 is a status no
    // test expects.
    if (chdir(dir.c_str()) != 0) _exit(120);
    dup2(in_pipe[0], STDIN_FILENO);
    // Left open, the child's own copy of the write end would keep its standard input from ever
    // reaching its end.
    close(in_pipe[1]);
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(err_pipe[0]);
    child_exec::run(program, args);
  }
  // Left open, the parent's copy would keep the error pipe from ending, and drain would wait for
  // ever.
  close(err_pipe[1]);
  close(in_pipe[0]);
  // The write then fails with an error instead, and the loop below stops. The setting holds for
  // the whole test process from here on.
  signal(SIGPIPE, SIG_IGN);  // rolmidi may end before it reads its input
  for (std::size_t done = 0; done < input.size();) {
    const ssize_t n = write(in_pipe[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Ends the child's standard input; when no input is given, the child finds it at its end without
  // reading a byte.
  close(in_pipe[1]);
  Ended e;
  // Read before waiting: a child with more to say than the pipe holds would otherwise block on its
  // write, and waitpid would never return.
  e.err = drain(err_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(out_file);
  e.out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The capture file lies in the folder that left_behind lists, so it must be gone before the
  // caller looks there.
  fs::remove(out_file);
  return e;
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// One note a beat long under a single tempo event, whose three bytes are microseconds a beat, high
// byte first: 07 A1 20 is 500,000, or 120 beats a minute.
std::vector<std::uint8_t> tempo_file(std::vector<std::uint8_t> tempo) {
  midi::File f;
  f.division = 96;
  midi::Track t;
  t.events.push_back(midi::meta_event(0, midi::kMetaTempo, std::move(tempo)));
  t.events.push_back(midi::channel_event(0, midi::kNoteOn, 0, 60, 100));
  t.events.push_back(midi::channel_event(96, midi::kNoteOff, 0, 60, 0));
  f.tracks = {t};
  return midi::write(f);
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RolMidiTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process id keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::path(::testing::TempDir()) /
           ("rolmidi_tool_" + std::string(info->name()) + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "folder");
    fs::copy_file(kData / "TITLE.ROL", dir_ / "TITLE.ROL");
    fs::copy_file(kData / "STANDARD.BNK", dir_ / "STANDARD.BNK");
    const auto good = tempo_file({0x07, 0xA1, 0x20});
    write_file(dir_ / "good.mid", good);
    // The header's 14 bytes, the chunk's name and length in 8, and only the first 8 bytes of the
    // track, fewer than its length says.
    write_file(dir_ / "cut.mid", {good.begin(), good.begin() + 30});
    auto huge = good;
    huge[18] = huge[19] = huge[20] = huge[21] = 0xFF;  // the track's length
    write_file(dir_ / "huge.mid", huge);
    // The track's data starts at byte 22 with a delta of 0, so the data byte that has no status
    // before it is byte 23, the place the expected message names.
    write_file(dir_ / "nostatus.mid", {0x4D, 0x54, 0x68, 0x64, 0,    0, 0, 6, 0, 0,    0,    1,   0,
                                       96,   0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 3, 0x00, 0x40, 0x40});
    write_file(dir_ / "format2.mid", {0x4D, 0x54, 0x68, 0x64, 0,    0, 0, 6, 0, 2, 0,    1,    0,
                                      96,   0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 4, 0, 0xFF, 0x2F, 0});
    write_file(dir_ / "zerotempo.mid", tempo_file({0, 0, 0}));
    // One microsecond a beat is 60,000,000 beats a minute, the number the expected message gives.
    write_file(dir_ / "fasttempo.mid", tempo_file({0, 0, 1}));
    write_file(dir_ / "empty.mid", {});
    write_file(dir_ / "short.rol", std::vector<std::uint8_t>(100, 0));
    std::ofstream(dir_ / "notabank.bnk") << "not a bank at all, just words";
    std::ofstream(dir_ / "notes.txt") << "neither a MIDI file nor a ROL song, just words\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The folder's files besides the inputs made by SetUp.
  std::vector<std::string> left_behind() const {
    // Must name everything SetUp makes: an input missing here would be reported as left behind
    // after every mistake.
    const std::vector<std::string> made = {
        "folder",    "TITLE.ROL",    "STANDARD.BNK", "good.mid",      "cut.mid",
        "huge.mid",  "nostatus.mid", "format2.mid",  "zerotempo.mid", "fasttempo.mid",
        "empty.mid", "short.rol",    "notabank.bnk", "notes.txt"};
    std::vector<std::string> extra;
    // Any unknown name at the top level counts, so a temporary file is caught as well as the
    // output itself. The inside of "folder" is not listed.
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (std::find(made.begin(), made.end(), name) == made.end()) extra.push_back(name);
    }
    return extra;
  }

  fs::path dir_;
};

TEST_F(RolMidiTool, ConvertsBothWaysAndSaysWhatItDid) {
  Ended to_midi = rolmidi({"TITLE.ROL", "-o", "title.mid"}, dir_);
  EXPECT_EQ(to_midi.status, 0) << to_midi.err;
  EXPECT_EQ(to_midi.out, "1651 notes in 11 voice tracks, 24 ticks a beat\n");
  std::ifstream in(dir_ / "title.mid", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  EXPECT_TRUE(midi::read(bytes).file);

  // A MIDI file under a ROL name is told by its content; the bank is the one beside it.
  fs::copy_file(dir_ / "title.mid", dir_ / "odd.rol");
  Ended back = rolmidi({"odd.rol", "-o", "back.rol", "--ticks-per-beat", "24"}, dir_);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.err, "");
  EXPECT_NE(back.out.find("24 ticks a beat, percussive mode, basic tempo 107\n"
                          "notes placed: 1651 of 1651\n"),
            std::string::npos)
      << back.out;
  EXPECT_NE(back.out.find("instrument trumpet1 (instrument name): voices 0 1\n"), std::string::npos)
      << back.out;
  EXPECT_TRUE(fs::exists(dir_ / "back.rol"));

  // good.mid has 96 ticks a beat and no --ticks-per-beat is given, so the 48 expected below is the
  // tool's own choice and not the file's. The tempo is 60,000,000 / 500,000 = 120.
  Ended melodic =
      rolmidi({"good.mid", "-o", "good.rol", "--melodic", "--bank", "STANDARD.BNK"}, dir_);
  EXPECT_EQ(melodic.status, 0) << melodic.err;
  EXPECT_NE(melodic.out.find("48 ticks a beat, melodic mode, basic tempo 120\n"), std::string::npos)
      << melodic.out;
}

TEST_F(RolMidiTool, ReadsAPipeByItsContentAndWritesToStandardOutput) {
  const Ended piped = rolmidi({"/dev/stdin", "-o", "piped.rol", "--bank", "STANDARD.BNK"}, dir_,
                              file_text(dir_ / "good.mid"));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(piped.out.find("notes placed: 1 of 1\n"), std::string::npos) << piped.out;
  EXPECT_TRUE(fs::exists(dir_ / "piped.rol"));
  // A ROL song is read through the modelled DOS, from a regular file only.
  const Ended song = rolmidi({"/dev/stdin", "-o", "x.mid"}, dir_, file_text(dir_ / "TITLE.ROL"));
  EXPECT_EQ(song.status, 2);
  // rfind with position 0 can match only at the very start, so this checks how the message begins
  // and leaves the rest of it free.
  EXPECT_EQ(song.err.rfind("rolmidi: /dev/stdin: not a Standard MIDI file, and a ROL song", 0), 0u)
      << song.err;
  EXPECT_FALSE(fs::exists(dir_ / "x.mid"));
  // The file on standard output, the summary on standard error; /dev/stdout stays a link.
  const Ended out = rolmidi({"TITLE.ROL", "-o", "/dev/stdout"}, dir_);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.err, "1651 notes in 11 voice tracks, 24 ticks a beat\n");
  const std::vector<std::uint8_t> bytes(out.out.begin(), out.out.end());
  EXPECT_TRUE(midi::read(bytes).file);
  // Finishing the output by renaming a file over its name would replace the link itself.
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

struct Mistake {
  std::vector<std::string> args;
  int status;
  const char* line;  // the start of the one line on standard error
};

TEST_F(RolMidiTool, EveryMistakeEndsWithItsStatusOneLineAndNoOutput) {
  // Byte 14 in the first rows is where the track chunk starts, right after the header. /dev/full
  // can be opened but fails each write for want of space, so its row tests a failure that comes
  // after the output is open, unlike the folder and the missing path.
  const Mistake mistakes[] = {
      {{"cut.mid", "-o", "x.rol"}, 2, "rolmidi: cut.mid: cut short: chunk at byte 14 says"},
      {{"huge.mid", "-o", "x.rol"},
       2,
       "rolmidi: huge.mid: cut short: chunk at byte 14 says 4294967295"},
      {{"nostatus.mid", "-o", "x.rol"},
       2,
       "rolmidi: nostatus.mid: track 1 at byte 23: running status without a status byte"},
      {{"format2.mid", "-o", "x.rol"}, 2, "rolmidi: format2.mid: format 2"},
      {{"zerotempo.mid", "-o", "x.rol"},
       2,
       "rolmidi: zerotempo.mid: track 1 at tick 0: an absurd tempo of 0 microseconds"},
      {{"fasttempo.mid", "-o", "x.rol"},
       2,
       "rolmidi: fasttempo.mid: track 1 at tick 0: an absurd tempo of 60000000 beats a minute"},
      {{"empty.mid", "-o", "x.mid"}, 2, "rolmidi: empty.mid: empty"},
      {{"short.rol", "-o", "x.mid"}, 2, "rolmidi: short.rol: cannot be read as a ROL song"},
      {{"missing.rol", "-o", "x.mid"}, 2, "rolmidi: missing.rol: not found"},
      {{"folder", "-o", "x.mid"}, 2, "rolmidi: folder: is a folder"},
      {{"good.mid", "-o", "x.rol", "--bank", "notabank.bnk"},
       2,
       "rolmidi: notabank.bnk: not a bank"},
      {{"good.mid", "-o", "x.rol", "--bank", "none.bnk"}, 2, "rolmidi: none.bnk: not found"},
      {{"TITLE.ROL", "-o", "folder"}, 2, "rolmidi: folder"},
      {{"TITLE.ROL", "-o", "nowhere/x.mid"}, 2, "rolmidi: nowhere/x.mid"},
      {{"TITLE.ROL", "-o", "/dev/full"}, 2, "rolmidi: /dev/full"},
      {{"TITLE.ROL", "-o", "TITLE.ROL"}, 1, "rolmidi: TITLE.ROL: is the input"},
      // Neither kind of file, with or without a MIDI input's options.
      {{"notes.txt", "-o", "x.mid"}, 2, "rolmidi: notes.txt: not a MIDI file or ROL song"},
      {{"notes.txt", "-o", "x.rol", "--bank", "STANDARD.BNK"},
       2,
       "rolmidi: notes.txt: not a MIDI file or ROL song"},
      // An output named as the format the input already is.
      {{"TITLE.ROL", "-o", "OUT.ROL"},
       1,
       "rolmidi: OUT.ROL: named as a ROL song, but the ROL song TITLE.ROL becomes a MIDI file"},
      {{"good.mid", "-o", "out.mid"},
       1,
       "rolmidi: out.mid: named as a MIDI file, but the MIDI file good.mid becomes a ROL song"},
      {{"good.mid", "-o", "out.Midi", "--bank", "STANDARD.BNK"}, 1, "rolmidi: out.Midi: named as"},
      // An output naming the bank of the run, named or found beside the MIDI file.
      {{"good.mid", "--bank", "STANDARD.BNK", "-o", "STANDARD.BNK"},
       1,
       "rolmidi: STANDARD.BNK: is the bank of this run"},
      {{"good.mid", "-o", "./STANDARD.BNK"}, 1, "rolmidi: ./STANDARD.BNK: is the bank of this run"},
      {{"TITLE.ROL", "-o", "x.mid", "--bank", "STANDARD.BNK"},
       1,
       "rolmidi: --bank, --ticks-per-beat"},
      {{"good.mid", "-o", "x.rol", "--melodic", "--percussive"}, 1, "rolmidi: "},
      {{"good.mid", "-o", "x.rol", "--ticks-per-beat", "0"}, 1, "rolmidi: "},
      {{"good.mid"}, 1, "rolmidi: "},
  };
  for (const Mistake& m : mistakes) {
    std::string command;
    for (const auto& a : m.args) command += a + " ";
    SCOPED_TRACE(command);
    const Ended e = rolmidi(m.args, dir_);
    EXPECT_EQ(e.status, m.status) << e.err;
    EXPECT_EQ(e.err.rfind(m.line, 0), 0u) << e.err;
    EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
    // The rows share one folder, so a file left by one row also fails the rows after it.
    EXPECT_EQ(left_behind(), std::vector<std::string>{});
  }
  // Every input is as it was.
  EXPECT_EQ(file_text(dir_ / "STANDARD.BNK"), file_text(kData / "STANDARD.BNK"));
  // left_behind compares names only, so an input overwritten in place would pass it; that is why
  // the contents are compared with the source data.
  EXPECT_EQ(file_text(dir_ / "TITLE.ROL"), file_text(kData / "TITLE.ROL"));
}

TEST_F(RolMidiTool, ATempoSlowerThanAMidiFileHoldsIsSaidAndHeldAtItsSlowest) {
  songtext::RolSong song;
  song.basic_tempo = 100;
  // 0.02f lies just under 0.02, so 100 * 0.02f falls just short of 2 and its whole part is 1. 100
  // * 400 is 40,000, above the 32,767 expected for it.
  song.tempos = {{0, 0.02f}, {4, 400}};  // the player plays 1 and 32,767 beats a minute
  song.voices[0].notes = {{60, 8}};
  std::string error;
  ASSERT_TRUE(songtext::write_binary_file(dir_ / "SLOW.ROL", songtext::write_rol(song), &error));
  const Ended e = rolmidi({"SLOW.ROL", "-o", "slow.mid"}, dir_);
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err,
            "rolmidi: SLOW.ROL: 1 tempo plays slower than a MIDI file holds (the slowest 1 beat a "
            "minute), written at the slowest it holds, 3.58 beats a minute\n");
  const std::string bytes = file_text(dir_ / "slow.mid");
  const midi::Read read = midi::read(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(read.file) << read.error;
  std::vector<std::uint32_t> tempos;
  for (const auto& ev : read.file->tracks.at(0).events) {
    if (ev.is_meta(midi::kMetaTempo)) tempos.push_back(*midi::tempo_us(ev));
  }
  // A tempo event holds three bytes, at most 0xFFFFFF or 16,777,215 microseconds a beat, and
  // 60,000,000 / 16,777,215 is 3.58 beats a minute. One beat a minute would need 60,000,000, so
  // the most is written instead; 32,767 beats a minute gives 1831.
  EXPECT_EQ(tempos, (std::vector<std::uint32_t>{0xFFFFFF, 1831}));
}

TEST_F(RolMidiTool, ASongOfMoreInstrumentChangesThanTheMachineHoldsIsCutToOneThatPlays) {
  // Nine channels, a program change before each of their 8,000 notes.
  midi::File f;
  f.division = 1;
  // Channels 0 to 8 stop short of channel 9, the percussion channel of General MIDI. Together they
  // ask for 9 * 8,000 = 72,000 program changes.
  for (int c = 0; c < 9; ++c) {
    midi::Track t;
    for (int k = 0; k < 8000; ++k) {
      const auto at = static_cast<std::uint64_t>(k);
      // Programs 0 and 40 take turns, so each change differs from the one before it and none can
      // be dropped as a repeat.
      t.events.push_back(midi::channel_event(at, midi::kProgram, c, k % 2 * 40));
      t.events.push_back(midi::channel_event(at, midi::kNoteOn, c, 60, 100));
      // The note ends on the tick where the next one starts and is pushed before it, so the ticks
      // of the track never go back.
      t.events.push_back(midi::channel_event(at + 1, midi::kNoteOff, c, 60, 0));
    }
    f.tracks.push_back(t);
  }
  write_file(dir_ / "changes.mid", midi::write(f));
  const Ended e = rolmidi({"changes.mid", "-o", "changes.rol"}, dir_);
  EXPECT_EQ(e.status, 0) << e.err;
  // Rules out a song made to fit by dropping all its notes; how many are kept is not fixed here.
  EXPECT_EQ(e.out.find("notes placed: 0 "), std::string::npos) << e.out;
  EXPECT_NE(e.out.find(" instrument changes past what the machine's memory holds\n"),
            std::string::npos)
      << e.out;
  const std::string rol = file_text(dir_ / "changes.rol");
  // The song is judged with the bank that lies beside changes.mid, and nullopt means that no
  // problem was found.
  EXPECT_EQ(rol_midi::player_problem(std::vector<std::uint8_t>(rol.begin(), rol.end()),
                                     dir_ / "STANDARD.BNK"),
            std::nullopt);
}

TEST_F(RolMidiTool, AMidiFileWithNoBankToBeFoundIsRefused) {
  // The folder above holds STANDARD.BNK, so the refusal also shows that the search for a bank does
  // not go up from the MIDI file's own folder.
  const fs::path alone = dir_ / "folder";
  fs::copy_file(dir_ / "good.mid", alone / "good.mid");
  const Ended e = rolmidi({"good.mid", "-o", "good.rol"}, alone);
  EXPECT_EQ(e.status, 2);
  EXPECT_EQ(e.err.rfind("rolmidi: no bank to choose instruments from: ", 0), 0u) << e.err;
  EXPECT_FALSE(fs::exists(alone / "good.rol"));
}

}  // namespace
