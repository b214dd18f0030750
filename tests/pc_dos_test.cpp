// DOS: the memory arena and far heap, files on the mapped drives, console output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/pc_support.h"

namespace {

using pc::Machine;
using pc::RunResult;
using pc_test::quiet_config;
using pc_test::run_ok;
using pc_test::TempDir;

// The arena: control block at 0070h, the 64 KiB program image at 0071h, the heap's control
// block at 1071h, so the free heap runs from 1072h to A000h: 8F8Eh paragraphs.
constexpr unsigned long kFreeAtStart = 0x8F8Eul * 16;  // 588000 bytes

// 200 * 256 = 51200 bytes are exactly 3200 paragraphs, so nothing is lost to rounding. The further
// 16 bytes are the control block now needed for the free rest.
TEST(PcHeap, FreeMemoryIsTheDocumentedFigureAndDropsByTheBlockAndItsControlBlock) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    EXPECT_EQ(pc::farcoreleft(), kFreeAtStart);
    const pc::far_ptr<void> store = pc::farmalloc(200ul * 256);
    EXPECT_EQ(store, pc::MK_FP(0x1072, 0));
    EXPECT_EQ(pc::farcoreleft(), kFreeAtStart - 51200 - 16);
    pc::farfree(store);
    EXPECT_EQ(pc::farcoreleft(), kFreeAtStart);
  });
}

TEST(PcHeap, ResidentBlocksTakenBeforeTheRunComeFirst) {
  Machine m(quiet_config());
  // With its control block at 70h the first block starts at 71h and takes 10h paragraphs. The next
  // control block is at 81h, its data at 82h; 100h paragraphs later comes the one at 182h, and the
  // program image starts at 183h.
  const std::uint16_t env = m.dos_allocate(0x10, 0);
  const std::uint16_t prog = m.dos_allocate(0x100, 0);
  EXPECT_EQ(env, 0x71);
  EXPECT_EQ(prog, 0x82);
  run_ok(m, [&] {
    EXPECT_EQ(m.program_segment(), 0x183);
    EXPECT_EQ(pc::farcoreleft(), kFreeAtStart - (0x10 + 1 + 0x100 + 1) * 16ul);
  });
  // Blocks taken outside the run are still there after it, so the first free succeeds and the
  // second is refused.
  EXPECT_TRUE(m.dos_free(prog));
  EXPECT_FALSE(m.dos_free(prog));  // already free
}

TEST(PcHeap, BlocksAreParagraphsWithDosControlBlocks) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    const pc::far_ptr<void> a = pc::farmalloc(1);
    const pc::far_ptr<void> b = pc::farmalloc(17);
    // Sizes are rounded up to whole paragraphs: 1 byte takes one, 17 bytes take two.
    EXPECT_EQ(b.seg(), a.seg() + 2);  // 1 paragraph of data + the next control block
    const std::uint32_t mcb = pc::linear_address(static_cast<std::uint16_t>(b.seg() - 1), 0);
    // A control block has its type in byte 0, the owner's segment in bytes 1 and 2 and the size in
    // paragraphs in bytes 3 and 4. 'M' means another block follows, 'Z' marks the last.
    EXPECT_EQ(m.read8(mcb), 'M');
    EXPECT_EQ(m.read16(mcb + 1), m.program_segment());  // owner
    EXPECT_EQ(m.read16(mcb + 3), 2);                    // 17 bytes: 2 paragraphs
    const std::uint32_t last = pc::linear_address(static_cast<std::uint16_t>(b.seg() + 2), 0);
    EXPECT_EQ(m.read8(last), 'Z');
    pc::farfree(a);
    pc::farfree(b);
    // The full figure comes back only if the freed neighbours are joined again, since it includes
    // the paragraphs their control blocks took.
    EXPECT_EQ(pc::farcoreleft(), kFreeAtStart);
  });
}

TEST(PcHeap, RequestsThatCannotBeMetGiveNull) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    EXPECT_FALSE(pc::farmalloc(0));
    EXPECT_FALSE(pc::farmalloc(kFreeAtStart + 1));
    // 1 MiB is 10000h paragraphs, one more than a 16-bit count can hold; cut to 16 bits it would
    // look like a request for 0.
    EXPECT_FALSE(pc::farmalloc(0x100000));
    // Taking all of the free block needs no new control block, so the whole figure can be had in
    // one piece.
    EXPECT_TRUE(pc::farmalloc(kFreeAtStart));  // exactly the rest
    EXPECT_EQ(pc::farcoreleft(), 0u);
    EXPECT_FALSE(pc::farmalloc(1));
    pc::farfree(nullptr);  // ignored
  });
}

TEST(PcHeap, ProgramBlocksAreReleasedWhenTheRunEnds) {
  Machine m(quiet_config());
  // The block is left allocated on purpose. The second run on the same machine finds all memory
  // free, so ending a run has to release it.
  run_ok(m, [&] { pc::farmalloc(1000); });
  run_ok(m, [&] { EXPECT_EQ(pc::farcoreleft(), kFreeAtStart); });
}

TEST(PcHeap, FreeingWhatIsNotAHeapBlockIsAFault) {
  struct Case {
    const char* what;
    std::function<void()> body;
  };
  const Case cases[] = {
      {"never allocated", [] { pc::farfree(pc::MK_FP(0x5000, 0)); }},
      {"not at offset 0", [] { pc::farfree(pc::farmalloc(64) + 16); }},
      {"freed twice",
       [] {
         const auto p = pc::farmalloc(64);
         pc::farfree(p);
         pc::farfree(p);
       }},
  };
  for (const Case& c : cases) {
    Machine m(quiet_config());
    // run is called directly because these programs must end in a fault; run_ok is for those that
    // return.
    const RunResult r = m.run(c.body);
    EXPECT_EQ(r.how, RunResult::How::fault) << c.what;
    EXPECT_NE(r.message.find("not a far-heap block"), std::string::npos) << r.message;
  }
}

TEST(PcHeap, ResizeGrowsIntoFreeSpaceAndShrinksInPlace) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    const auto a = pc::farmalloc(16 * 10);
    pc::REGS r{};
    pc::SREGS s{};
    s.es = a.seg();
    // Function 4Ah resizes the block in ES to BX paragraphs. Growing from 10 to 20 leaves the free
    // memory short by those 20 and one control block.
    r.h.ah = 0x4A;
    r.x.bx = 20;
    pc::int86x(0x21, &r, &r, &s);
    EXPECT_EQ(r.x.cflag, 0);
    EXPECT_EQ(pc::farcoreleft(), kFreeAtStart - 21 * 16);
    // AH is set again because the call returns its result in AX. A request for FFFFh paragraphs
    // can't be met: carry is set, AX is 8 for too little memory and BX tells the largest size this
    // block could have, 20 + 1 + the free rest.
    r.h.ah = 0x4A;
    r.x.bx = 0xFFFF;
    pc::int86x(0x21, &r, &r, &s);
    EXPECT_EQ(r.x.cflag, 1);
    EXPECT_EQ(r.x.ax, 8);
    EXPECT_EQ(r.x.bx, kFreeAtStart / 16);  // its own block, the control block behind it, the rest
    r.h.ah = 0x49;
    pc::int86x(0x21, &r, &r, &s);
    EXPECT_EQ(r.x.cflag, 0);
    EXPECT_EQ(pc::farcoreleft(), kFreeAtStart);
  });
}

TEST(PcHeap, ADamagedControlBlockIsReported) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    const auto a = pc::farmalloc(32);
    // Overwrites the type byte of the block's control block, so it is neither 'M' nor 'Z' and the
    // chain can't be followed past it.
    pc::pokeb(static_cast<std::uint16_t>(a.seg() - 1), 0, 0x00);
    pc::REGS r{};
    r.h.ah = 0x48;
    r.x.bx = 1;
    pc::int86(0x21, &r, &r);
    EXPECT_EQ(r.x.cflag, 1);
    // Error 7 says the control blocks are damaged, where 8 would mean that memory ran out.
    EXPECT_EQ(r.x.ax, 7);
  });
}

// ---------------------------------------------------------------------------------------------
// Files

class PcFiles : public ::testing::Test {
 protected:
  PcFiles() {
    dir_.write("Data.Bin", "0123456789");
    dir_.write("Sub/Inner.txt", "inner");
    outside_.write("secret.txt", "secret");
    // A link inside the drive whose target is outside it, to show that the place a name leads to
    // counts and not just its spelling.
    std::filesystem::create_symlink(outside_.path() / "secret.txt", dir_.path() / "link.txt");
  }
  pc::MachineConfig config() const { return quiet_config(dir_.path()); }
  TempDir dir_;
  TempDir outside_;
};

TEST_F(PcFiles, NamesMatchWithoutCaseAndWithEitherSeparator) {
  Machine m(config());
  run_ok(m, [&] {
    // The names vary case, separator and drive prefix, and use "." and ".." as long as the path
    // stays within the drive.
    for (const char* name : {"data.bin", "DATA.BIN", "C:\\DATA.BIN", "c:data.bin", "/Data.Bin",
                             "sub\\inner.TXT", "SUB/../data.bin", ".\\sub\\.\\inner.txt"}) {
      const int h = pc::open(name, pc::O_RDONLY | pc::O_BINARY);
      // Handles 0 to 4 are the standard ones of DOS, so files start at 5.
      EXPECT_GE(h, 5) << name;
      EXPECT_EQ(pc::close(h), 0) << name;
    }
  });
}

TEST_F(PcFiles, NamesThatLeaveTheDriveAreNotFound) {
  Machine m(config());
  const std::string host_absolute = (outside_.path() / "secret.txt").string();
  const std::string long_name(65, 'a');
  run_ok(m, [&] {
    // Besides paths that climb out of C: these are drives that aren't mapped, a host path, the
    // link, an overlong name, a folder, an empty name and a wildcard. They all get the same
    // answer.
    for (const std::string& name :
         {std::string("..\\") + outside_.path().filename().string() + "\\secret.txt",
          std::string("sub\\..\\..\\data.bin"), std::string("E:\\data.bin"),
          std::string("D:data.bin"), host_absolute, std::string("link.txt"), long_name,
          std::string("missing.bin"), std::string("sub"), std::string(""),
          std::string("da*.bin")}) {
      EXPECT_EQ(pc::open(name.c_str(), pc::O_RDONLY), -1) << name;
      pc::REGS r{};
      pc::SREGS s{};
      // DOS takes the name at DS:DX, so it has to be in the machine's memory; the extra byte is
      // its closing zero. The direct call shows the error code, 2 for not found, where open gives
      // just -1.
      const pc::far_ptr<void> n = pc::far_data(name.c_str(), name.size() + 1);
      s.ds = n.seg();
      r.x.dx = n.off();
      r.x.ax = 0x3D00;
      pc::int86x(0x21, &r, &r, &s);
      EXPECT_EQ(r.x.cflag, 1) << name;
      EXPECT_EQ(r.x.ax, 2) << name;
    }
  });
}

TEST_F(PcFiles, DriveDMapsASecondDirectory) {
  pc::MachineConfig cfg = config();
  cfg.drive_d = outside_.path();
  Machine m(cfg);
  run_ok(m, [&] {
    const int h = pc::open("D:\\SECRET.TXT", pc::O_RDONLY);
    ASSERT_GE(h, 0);
    char buf[8] = {};
    EXPECT_EQ(pc::read(h, buf, 8), 6);
    EXPECT_STREQ(buf, "secret");
    // This file is on C: only, so a name on D: is not looked up there as a second try.
    EXPECT_EQ(pc::open("D:data.bin", pc::O_RDONLY), -1);
  });
}

TEST_F(PcFiles, ReadSeekAndReadPastTheEnd) {
  Machine m(config());
  run_ok(m, [&] {
    const int h = pc::open("data.bin", pc::O_RDONLY);
    char buf[16] = {};
    EXPECT_EQ(pc::read(h, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // Two bytes before the end of ten is position 8. The next read asks for 16, gets the last 2,
    // and the one after it gets 0, which is the end of the file and not an error.
    EXPECT_EQ(pc::lseek(h, -2, pc::SEEK_END), 8);
    EXPECT_EQ(pc::read(h, buf, 16), 2);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(pc::read(h, buf, 16), 0);
    EXPECT_EQ(pc::lseek(h, 100, pc::SEEK_SET), 100);  // past the end is allowed
    EXPECT_EQ(pc::read(h, buf, 16), 0);
    // From 100 this would land at -100; a position before the start is refused.
    EXPECT_EQ(pc::lseek(h, -200, pc::SEEK_CUR), -1);
    EXPECT_EQ(pc::lseek(h, 3, pc::SEEK_SET), 3);
    const pc::far_ptr<void> far = pc::farmalloc(16);
    EXPECT_EQ(pc::read(h, far, 3), 3);
    EXPECT_EQ(pc::peekb(far.seg(), 0), '3');
    EXPECT_EQ(pc::peekb(far.seg(), 2), '5');
    EXPECT_EQ(pc::close(h), 0);
    EXPECT_EQ(pc::close(h), -1);
    EXPECT_EQ(pc::read(h, buf, 1), -1);
    EXPECT_EQ(pc::lseek(h, 0, pc::SEEK_SET), -1);
  });
}

TEST_F(PcFiles, OpeningForWritingIsRefused) {
  Machine m(config());
  run_ok(m, [&] {
    EXPECT_EQ(pc::open("data.bin", pc::O_WRONLY), -1);
    EXPECT_EQ(pc::fopen("data.bin", "wb"), nullptr);
    const int h = pc::open("data.bin", pc::O_RDWR);  // opens; every write would be refused
    ASSERT_GE(h, 0);
    pc::REGS r{};
    // Function 40h writes CX bytes to the handle in BX. Carry with AX 5 means access denied, so
    // the refusal comes at the write and not at the open.
    r.h.ah = 0x40;
    r.x.bx = static_cast<std::uint16_t>(h);
    r.x.cx = 1;
    pc::int86(0x21, &r, &r);
    EXPECT_EQ(r.x.cflag, 1);
    EXPECT_EQ(r.x.ax, 5);
  });
  char buf[11] = {};
  // Reads the file through the host's own library, apart from the machine, to show that its
  // content is unchanged.
  std::FILE* f = std::fopen((dir_.path() / "Data.Bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fread(buf, 1, 10, f), 10u);
  std::fclose(f);
  EXPECT_STREQ(buf, "0123456789");
}

TEST_F(PcFiles, HandleTableHoldsFifteenFiles) {
  Machine m(config());
  run_ok(m, [&] {
    // Twenty handles less the five standard ones leave 5 to 19. The sixteenth open fails with
    // error 4, too many open files, and a closed handle is the first to be given out again.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(pc::open("data.bin", pc::O_RDONLY), 5 + i);
    pc::REGS r{};
    pc::SREGS s{};
    const pc::far_ptr<void> n = pc::far_data("data.bin", 9);
    s.ds = n.seg();
    r.x.dx = n.off();
    r.x.ax = 0x3D00;
    pc::int86x(0x21, &r, &r, &s);
    EXPECT_EQ(r.x.cflag, 1);
    EXPECT_EQ(r.x.ax, 4);
    EXPECT_EQ(pc::close(7), 0);
    EXPECT_EQ(pc::open("data.bin", pc::O_RDONLY), 7);
  });
  run_ok(m, [&] { EXPECT_EQ(pc::open("data.bin", pc::O_RDONLY), 5); });  // closed at the end
}

TEST_F(PcFiles, BufferedStreams) {
  Machine m(config());
  run_ok(m, [&] {
    pc::FILE* f = pc::fopen("DATA.BIN", "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    EXPECT_EQ(pc::fread(buf, 3, 2, f), 2u);
    EXPECT_EQ(std::string(buf, 6), "012345");
    const pc::far_ptr<void> far = pc::farmalloc(16);
    // The result counts whole items, yet the odd fourth byte is delivered as well, as the '9' at
    // offset 3 shows.
    EXPECT_EQ(pc::fread(far, 3, 2, f), 1u);  // 4 bytes left: one whole item
    EXPECT_EQ(pc::peekb(far.seg(), 3), '9');
    EXPECT_EQ(pc::fclose(f), 0);
    EXPECT_EQ(pc::fclose(f), -1);
    EXPECT_EQ(pc::fread(buf, 1, 1, f), 0u);
    EXPECT_EQ(pc::fopen("nothing.bin", "rb"), nullptr);
    pc::FILE* rw = pc::fopen("data.bin", "r+b");
    EXPECT_NE(rw, nullptr);
    pc::fclose(rw);
  });
}

TEST(PcConsole, PrintfGoesThroughDosToTheConsole) {
  Machine m(quiet_config());
  run_ok(m, [&] {
    pc::printf("%lu BYTES FREE\n", 588000ul);
    pc::REGS r{};
    r.h.ah = 0x02;
    // Function 2 prints the character in DL, function 9 the text at DS:DX up to a '$', which is
    // not printed itself.
    r.h.dl = '!';
    pc::int86(0x21, &r, &r);
    const pc::far_ptr<void> s = pc::far_data("ok$ignored", 11);
    pc::SREGS seg{};
    seg.ds = s.seg();
    r.h.ah = 0x09;
    r.x.dx = s.off();
    pc::int86x(0x21, &r, &r, &seg);
  });
  EXPECT_EQ(m.console_output(), "588000 BYTES FREE\n!ok");
}

}  // namespace

namespace {

TEST(PcDosHook, LibraryCallsGoThroughVector21) {
  pc::Machine m(pc_test::quiet_config());
  std::vector<int> functions;
  const pc::far_ptr<void> dos = m.vector(0x21);
  m.set_routine(pc::MK_FP(0x9000, 0), [&](pc::Regs& r) {
    functions.push_back(r.ax >> 8);
    // Without this the interrupt below would come straight back to this routine and never reach
    // DOS. The vector is pointed here again afterwards so that the next call is seen too.
    m.set_vector(0x21, dos);  // chain to DOS with its own vector in place
    m.interrupt(0x21, r);
    m.set_vector(0x21, pc::MK_FP(0x9000, 0));
  });
  pc_test::run_ok(m, [&] {
    pc::setvect(0x21, pc::MK_FP(0x9000, 0));
    pc::farfree(pc::farmalloc(10));
    pc::printf("x");
    EXPECT_EQ(pc::open("none", pc::O_RDONLY), -1);
    pc::setvect(0x21, dos);
  });
  // Allocate, free, write, open and set vector, in call order. The first setvect is absent because
  // the hook was not yet in place when it was made; the last one passes through the hook and gives
  // 25h.
  EXPECT_EQ(functions, (std::vector<int>{0x48, 0x49, 0x40, 0x3D, 0x25}));
  EXPECT_EQ(m.console_output(), "x");
}

}  // namespace
