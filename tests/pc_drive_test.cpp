// The mapped drives: names are opened beneath the drive's directory, so no link, `..`, FIFO or
// rename racing the open reaches a file outside, with openat2 and without it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/pc_support.h"

namespace {

namespace fs = std::filesystem;
using pc::Machine;
using pc_test::quiet_config;
using pc_test::run_ok;
using pc_test::TempDir;

// The whole file a DOS name opens to, or nothing when DOS refuses it; `error` gets the code.
std::optional<std::string> dos_read(const std::string& name, int access = 0,
                                    std::uint16_t* error = nullptr) {
  pc::REGS r{};
  pc::SREGS s{};
  const pc::far_ptr<void> n = pc::far_data(name.c_str(), name.size() + 1);
  s.ds = n.seg();
  r.x.dx = n.off();
  r.x.ax = static_cast<std::uint16_t>(0x3D00 | access);
  pc::int86x(0x21, &r, &r, &s);
  if (r.x.cflag != 0) {
    if (error != nullptr) *error = r.x.ax;
    return std::nullopt;
  }
  const int h = r.x.ax;
  std::string bytes;
  char buf[64];
  for (int got; (got = pc::read(h, buf, sizeof buf)) > 0;) bytes.append(buf, got);
  pc::close(h);
  return bytes;
}

// openat2 is there (Linux 5.6 on); without it the machine takes the other way by itself.
bool kernel_has_openat2() {
  errno = 0;
  return ::syscall(SYS_openat2, AT_FDCWD, ".", nullptr, 0) == -1 && errno != ENOSYS;
}

pc::MachineConfig drive_config(const fs::path& dir, bool follow_no_links) {
  pc::MachineConfig cfg = quiet_config(dir);
  cfg.dos_follows_no_links = follow_no_links;
  return cfg;
}

// A drive with files, a subfolder, links that stay inside, links that lead out, a FIFO.
class PcDrive : public ::testing::TestWithParam<bool> {
 protected:
  PcDrive() {
    dir_.write("Data.Bin", "data");
    dir_.write("Sub/Inner.txt", "inner");
    outside_.write("secret.txt", "secret");
    const fs::path d = dir_.path();
    const std::string out_rel = "../" + outside_.path().filename().string();
    fs::create_symlink("Data.Bin", d / "alias.txt");
    fs::create_symlink("../Data.Bin", d / "Sub" / "up.txt");
    fs::create_symlink("Sub", d / "subdir");
    fs::create_symlink(d / "Data.Bin", d / "absolute_inside.txt");
    fs::create_symlink(outside_.path() / "secret.txt", d / "absolute_out.txt");
    fs::create_symlink(out_rel + "/secret.txt", d / "relative_out.txt");
    fs::create_symlink("../" + out_rel + "/secret.txt", d / "Sub" / "deep_out.txt");
    fs::create_symlink(outside_.path(), d / "outdir");
    fs::create_symlink("missing.txt", d / "dangling.txt");
    fs::create_symlink("loop_b", d / "loop_a");
    fs::create_symlink("loop_a", d / "loop_b");
    EXPECT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", d / "pipe_link");
    for (const char* way_out : {"absolute_out.txt", "relative_out.txt", "Sub/deep_out.txt"}) {
      EXPECT_TRUE(fs::is_regular_file(d / way_out)) << way_out << " leads nowhere";
    }
  }
  bool follow_no_links() const { return GetParam(); }
  TempDir dir_;
  TempDir outside_;
};

TEST_P(PcDrive, LinksInsideAreFollowedOnlyWithOpenat2AndEveryWayOutIsRefused) {
  if (!follow_no_links() && !kernel_has_openat2()) GTEST_SKIP() << "no openat2 here";
  struct Case {
    const char* name;
    const char* with_openat2;  // the file's bytes, or null when refused
    const char* by_components;
  };
  const Case cases[] = {
      {"data.bin", "data", "data"},
      {"SUB\\INNER.TXT", "inner", "inner"},
      {"sub\\..\\data.bin", "data", "data"},
      {"alias.txt", "data", nullptr},
      {"sub\\up.txt", "data", nullptr},
      {"subdir\\inner.txt", "inner", nullptr},
      {"absolute_inside.txt", nullptr, nullptr},  // an absolute link is refused by the kernel
      {"absolute_out.txt", nullptr, nullptr},
      {"relative_out.txt", nullptr, nullptr},
      {"sub\\deep_out.txt", nullptr, nullptr},
      {"outdir\\secret.txt", nullptr, nullptr},
      {"dangling.txt", nullptr, nullptr},
      {"loop_a", nullptr, nullptr},
      {"pipe", nullptr, nullptr},
      {"pipe_link", nullptr, nullptr},
      {"sub", nullptr, nullptr},
      {"subdir", nullptr, nullptr},
      {"..\\data.bin", nullptr, nullptr},
      {"sub\\..\\..\\data.bin", nullptr, nullptr},
  };
  Machine m(drive_config(dir_.path(), follow_no_links()));
  run_ok(m, [&] {
    for (const Case& c : cases) {
      const char* want = follow_no_links() ? c.by_components : c.with_openat2;
      std::uint16_t error = 0;
      const auto got = dos_read(c.name, 0, &error);
      if (want == nullptr) {
        EXPECT_FALSE(got) << c.name << " opened to " << *got;
        EXPECT_EQ(error, 2) << c.name;
      } else {
        EXPECT_EQ(got, std::optional<std::string>(want)) << c.name;
      }
    }
  });
}

TEST_P(PcDrive, OpeningForWritingIsDeniedOnlyWhereReadingWouldOpen) {
  Machine m(drive_config(dir_.path(), follow_no_links()));
  run_ok(m, [&] {
    for (const char* name : {"data.bin", "pipe", "relative_out.txt", "missing.bin"}) {
      std::uint16_t error = 0;
      EXPECT_FALSE(dos_read(name, 1, &error)) << name;
      EXPECT_EQ(error, std::string(name) == "data.bin" ? 5 : 2) << name;
    }
  });
}

// Opened without O_NONBLOCK, a FIFO with no writer would hold the open for ever; the check
// runs on a thread of its own so that a fault shows as a failure, not a hung test.
TEST_P(PcDrive, AFifoIsRefusedAtOnce) {
  const fs::path fifo = dir_.path() / "pipe";
  auto opened = std::async(std::launch::async, [&] {
    Machine m(drive_config(dir_.path(), follow_no_links()));
    std::optional<std::string> a, b;
    run_ok(m, [&] {
      a = dos_read("PIPE");
      b = dos_read("pipe_link");
    });
    return a || b;
  });
  if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the open of a FIFO blocks";
    std::FILE* writer = std::fopen(fifo.c_str(), "w");  // lets the blocked opens return
    const bool result = opened.get();
    if (writer != nullptr) std::fclose(writer);
    EXPECT_FALSE(result);
    return;
  }
  EXPECT_FALSE(opened.get());
}

TEST_P(PcDrive, ADeviceIsRefused) {
  const fs::path node = dir_.path() / "null";
  if (::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device nodes made here";
  }
  Machine m(drive_config(dir_.path(), follow_no_links()));
  run_ok(m, [&] {
    std::uint16_t error = 0;
    EXPECT_FALSE(dos_read("NULL", 0, &error));
    EXPECT_EQ(error, 2);
  });
}

INSTANTIATE_TEST_SUITE_P(Resolution, PcDrive, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByComponents" : "Openat2"; });

TEST(PcDriveRoot, TheDriveIsTheDirectoryFoundFirstEvenWhenItsNameMovesOn) {
  TempDir base;
  const fs::path drive = base.path() / "drive";
  Machine m(quiet_config(drive));  // not there yet: looked for again at each open
  run_ok(m, [&] { EXPECT_FALSE(dos_read("a.txt")); });
  base.write("drive/a.txt", "first");
  run_ok(m, [&] { EXPECT_EQ(dos_read("A.TXT"), std::optional<std::string>("first")); });
  fs::rename(drive, base.path() / "moved");
  base.write("drive/a.txt", "second");
  run_ok(m, [&] { EXPECT_EQ(dos_read("a.txt"), std::optional<std::string>("first")); });
}

// ---------------------------------------------------------------------------------------------
// A name that another thread keeps switching between a way inside and a link out: a link
// renamed over it, or (for a file or folder that cannot be renamed back over a link) a
// rename exchange with a prepared link. A check of the name followed by an open by name would
// now and then open the file outside.

enum class Inside { link, file, folder };

struct RaceCase {
  const char* what;
  const char* name;           // the DOS name opened in the loop
  const char* host_name;      // the drive's entry that switches
  Inside inside;              // what it is in its inside state
  const char* inside_target;  // the inside link's target
  bool outside_absolute;      // the link out is absolute, else relative with `..`
  const char* outside_leaf;   // what the link out names below the outside folder
  bool follow_no_links;
};

void PrintTo(const RaceCase& c, std::ostream* os) {
  *os << c.what;
}

class PcDriveRace : public ::testing::TestWithParam<RaceCase> {};

constexpr int kRaceOpens = 5000;

TEST_P(PcDriveRace, NoOpenEverReachesTheFileOutside) {
  const RaceCase& c = GetParam();
  if (!c.follow_no_links && !kernel_has_openat2()) GTEST_SKIP() << "no openat2 here";
  TempDir dir, outside;
  dir.write("inside.txt", "inside");
  dir.write("real/file.txt", "inside");
  outside.write("secret.txt", "secret");
  outside.write("file.txt", "secret");
  const fs::path flip = dir.path() / c.host_name;
  const fs::path spare = dir.path() / ".spare";
  const fs::path way_out = c.outside_absolute
                               ? outside.path() / c.outside_leaf
                               : fs::path("..") / outside.path().filename() / c.outside_leaf;
  std::function<void(bool)> put;
  if (c.inside == Inside::link) {
    put = [&](bool in) {
      fs::create_symlink(in ? fs::path(c.inside_target) : way_out, spare);
      fs::rename(spare, flip);  // rename(2): the name always exists, one way or the other
    };
    put(true);
  } else {
    if (c.inside == Inside::file) dir.write(c.host_name, "inside");
    if (c.inside == Inside::folder) dir.write(std::string(c.host_name) + "/file.txt", "inside");
    fs::create_symlink(way_out, spare);
    put = [&](bool) {
      ASSERT_EQ(::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, flip.c_str(), RENAME_EXCHANGE), 0);
    };
  }
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (bool in = false; !stop.load(std::memory_order_relaxed); in = !in) put(in);
  });
  int inside = 0, refused = 0, outside_opens = 0;
  Machine m(drive_config(dir.path(), c.follow_no_links));
  run_ok(m, [&] {
    // On past the count until both states have been seen, so a slow switching thread still
    // races.
    for (int i = 0; i < kRaceOpens || ((inside == 0 || refused == 0) && i < 20 * kRaceOpens); ++i) {
      const auto got = dos_read(c.name);
      if (!got) {
        ++refused;
      } else if (*got == "inside") {
        ++inside;
      } else {
        ++outside_opens;
      }
    }
  });
  stop = true;
  flipper.join();
  EXPECT_EQ(outside_opens, 0) << c.what;
  EXPECT_GT(inside, 0) << c.what;  // the race ran through both states
  EXPECT_GT(refused, 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Renames, PcDriveRace,
    ::testing::Values(RaceCase{"link, relative way out", "FLIP.TXT", "flip.txt", Inside::link,
                               "inside.txt", false, "secret.txt", false},
                      RaceCase{"link, absolute way out", "flip.txt", "flip.txt", Inside::link,
                               "inside.txt", true, "secret.txt", false},
                      RaceCase{"folder link", "DIR\\FILE.TXT", "dir", Inside::link, "real", true,
                               "", false},
                      RaceCase{"file exchanged with a link", "flip.txt", "flip.txt", Inside::file,
                               "", false, "secret.txt", false},
                      RaceCase{"folder exchanged with a link", "dir\\file.txt", "dir",
                               Inside::folder, "", true, "", false},
                      RaceCase{"file exchanged with a link, no links followed", "flip.txt",
                               "flip.txt", Inside::file, "", false, "secret.txt", true}));

}  // namespace
