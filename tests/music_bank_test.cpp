// BNK bank access and the timbre cache.
#include <cstring>

#include "tests/music_test_support.h"

namespace {

using namespace music_test;

// Runs `body` with small.bnktxt open as `bank`.
void with_small_bank(const std::function<void(music::BANKREC&)>& body,
                     const std::string& extra = "") {
  // `extra` is appended to the fixture's bank notation before the file is built, so a caller can
  // add lines to the seven instruments already there.
  Drive drive;
  drive.bank("SMALL.BNK", fixture_text("small.bnktxt") + extra);
  drive.run([&] {
    music::BANKREC bank{};
    // ASSERT_EQ returns from this lambda alone. If the bank doesn't open, `body` and the close are
    // skipped, but with_small_bank still returns normally to its caller.
    ASSERT_EQ(music::A_open_bank("SMALL.BNK", 0, &bank), 0);
    body(bank);
    EXPECT_EQ(music::A_close_bank(&bank), 0);
  });
}

// Unpacks `name` into a far-heap record and returns it by value; -3 leaves `result` alone.
int read_timbre(const char* name, music::BANKREC& bank, music::TIMBRE_REC* result) {
  // The caller's record is copied in before the read and back out after it, whatever the result. A
  // failed read therefore hands back the caller's own values, which is how a test can see that
  // nothing was written.
  const auto where = pc::farmalloc(sizeof(music::TIMBRE_REC)).as<music::TIMBRE_REC>();
  *where = *result;
  const int r = music::A_read_timbre_rec(name, where, &bank);
  *result = *where;
  pc::farfree(where);
  return r;
}

// DOS gives handles 0 to 4 to the standard devices, so a file opened by the program gets 5 or
// higher. The unary plus hands the macro a copy of the field's value instead of a reference to the
// field.
TEST(Bank, OpeningKeepsTheHandleAndTheHeader) {
  with_small_bank([](music::BANKREC& bank) {
    EXPECT_GE(+bank.bank_id, 5);
    EXPECT_EQ(+bank.head.inst_all_num, 7);
    EXPECT_EQ(+bank.head.inst_max_num, 7);
    // The header is 28 bytes long, so an index offset of 28 puts the first entry directly behind
    // it.
    EXPECT_EQ(+bank.head.offset_index, 28);
    // The first bank is still open here, so the second open of the same file has to get a handle
    // of its own.
    music::BANKREC second{};
    EXPECT_EQ(music::A_open_bank("SMALL.BNK", 1, &second), 0);  // read and write access
    EXPECT_NE(+second.bank_id, bank.bank_id);
    music::A_close_bank(&second);
  });
}

TEST(Bank, UnpackingWidensEveryByteWithItsSign) {
  with_small_bank([](music::BANKREC& bank) {
    music::TIMBRE_REC t{};
    ASSERT_EQ(read_timbre("piano1", bank, &t), 0);
    // Reads the record as 28 consecutive 16-bit words starting at op0.ksl. The fixture's bytes
    // count up from 1, so a field's value is its word position plus one: op0.fm is word 12 and
    // holds 13, op1.ksl is word 13 and holds 14, and wave1 is word 27 and holds 28.
    const std::int16_t* words = &t.op0.ksl;
    for (int i = 0; i < 28; ++i) EXPECT_EQ(words[i], i + 1) << i;
    EXPECT_EQ(+t.op0.fm, 13);
    EXPECT_EQ(+t.op1.ksl, 14);
    EXPECT_EQ(+t.wave1, 28);
    // Bytes with the top bit set must come out negative: 0x80 becomes -128 and 0xFF becomes -1.
    // Widening without the sign would give 128 and 255.
    ASSERT_EQ(read_timbre("SIGNS", bank, &t), 0);
    EXPECT_EQ(+t.mode, -128);
    EXPECT_EQ(+t.perc_voice, -1);
    EXPECT_EQ(+t.op0.ksl, -128);
    EXPECT_EQ(+t.op0.freq_mult, -1);
    EXPECT_EQ(+t.op0.feed_back, 127);
    EXPECT_EQ(+t.op1.fm, -2);
    EXPECT_EQ(+t.wave0, -127);
    EXPECT_EQ(+t.wave1, -1);
  });
}

// Folding has to work in both directions: the index holds "piano1" in lower case and "BASS1" in
// upper case, and each is asked for in the other case.
TEST(Bank, SearchIgnoresLetterCase) {
  with_small_bank([](music::BANKREC& bank) {
    music::TIMBRE_REC t{};
    ASSERT_EQ(read_timbre("PIANO1", bank, &t), 0);
    EXPECT_EQ(+t.op0.ksl, 1);
    ASSERT_EQ(read_timbre("bass1", bank, &t), 0);
    EXPECT_EQ(+t.perc_voice, 2);
    ASSERT_EQ(read_timbre("Snare_1", bank, &t), 0);
    EXPECT_EQ(+t.op0.output, 1);
  });
}

// The index is sorted with letters folded to upper case and an underscore after every letter.
TEST(Bank, IndexOrderPutsUnderscoreAfterLetters) {
  // In ASCII the underscore (0x5F) lies between 'Z' (0x5A) and 'a' (0x61). Folding to upper case
  // puts SNARE_1 after SNAREZ; folding to lower case would put it before SNAREA, and the search
  // and the file's order would disagree.
  with_small_bank([](music::BANKREC& bank) {
    const char* expected[] = {"BASS1", "piano1", "SIGNS", "SNAREA", "SNAREZ", "SNARE_1", "spare1"};
    for (unsigned n = 0; n < 7; ++n) {
      music::BANK_ENTRY e{};
      music::A_get_nth_entry(n, &e, &bank);
      EXPECT_STREQ(e.timbre_name, expected[n]) << n;
    }
    std::uint16_t ref = 0;
    for (const char* name : expected)
      EXPECT_EQ(music::A_entry_search(name, &ref, &bank), 1) << name;
  });
}

TEST(Bank, UnusedEntriesAreFoundAndRead) {
  with_small_bank([](music::BANKREC& bank) {
    music::BANK_ENTRY e{};
    // The return value is the entry's in-use state, not success: the name is filled in even though
    // the result is 0.
    EXPECT_EQ(music::A_get_nth_entry(6, &e, &bank), 0);  // spare1, not in use
    EXPECT_STREQ(e.timbre_name, "spare1");
    EXPECT_EQ(music::A_get_nth_entry(0, &e, &bank), 1);
    music::TIMBRE_REC t{};
    // Reading a timbre by name doesn't depend on the in-use flag, so the record of an unused entry
    // is still unpacked.
    ASSERT_EQ(read_timbre("SPARE1", bank, &t), 0);
    EXPECT_EQ(+t.wave1, 3);
  });
}

TEST(Bank, EntryAtTheIndexSizeIsNotRead) {
  with_small_bank([](music::BANKREC& bank) {
    music::BANK_ENTRY e{};
    // Seven entries are numbered 0 to 6, so 7 is the first one outside. A result of 0 also stands
    // for an unused entry, so the fill pattern is what tells the two apart: a 16-bit field left
    // alone still reads 0x5A5A.
    std::memset(&e, 0x5A, sizeof e);
    EXPECT_EQ(music::A_get_nth_entry(7, &e, &bank), 0);
    EXPECT_EQ(+e.index_num, 0x5A5A);
    EXPECT_EQ(+e.used_flag, 0x5A);
  });
}

TEST(Bank, MissingNameLeavesTheRecordAndRefAlone) {
  with_small_bank([](music::BANKREC& bank) {
    music::TIMBRE_REC t{};
    t.op0.ksl = 77;
    EXPECT_EQ(read_timbre("ORGAN9", bank, &t), -3);
    EXPECT_EQ(+t.op0.ksl, 77);
    // 4242 is no valid position in a seven-entry index, so any write to `ref` would show. "PIANO"
    // is shorter than the stored "piano1" and "PIANO12" longer: a match on a common prefix isn't
    // enough.
    std::uint16_t ref = 4242;
    EXPECT_EQ(music::A_entry_search("PIANO", &ref, &bank), 0);
    EXPECT_EQ(music::A_entry_search("PIANO12", &ref, &bank), 0);
    EXPECT_EQ(ref, 4242);
  });
}

TEST(Bank, ClosingMarksTheRecordClosed) {
  Drive drive;
  drive.bank("B.BNK", fixture_text("small.bnktxt"));
  drive.run([] {
    music::BANKREC bank{};
    ASSERT_EQ(music::A_open_bank("B.BNK", 0, &bank), 0);
    EXPECT_EQ(music::A_close_bank(&bank), 0);
    EXPECT_EQ(+bank.bank_id, -1);
    // Closing a record that is already closed reports -1 and leaves it marked closed.
    EXPECT_EQ(music::A_close_bank(&bank), -1);
    EXPECT_EQ(+bank.bank_id, -1);
  });
}

// One file to open and the result expected: 0 for success, -1 when there is no file, -2 when the
// header is too short or carries another signature.
struct OpenCase {
  const char* name;
  std::string text;  // bank notation; empty: no file at all
  std::size_t cut;   // keep this many bytes (0: all)
  int expected;
  BankSignature signature = music::kBankSignature;  // written in the file's header
};
class BankOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(BankOpen, ResultNamesWhatIsWrong) {
  Drive drive;
  const OpenCase& c = GetParam();
  if (!c.text.empty()) {
    // The signature goes in before the cut, so a shortened file still starts with the signature
    // the case asks for.
    auto bytes = signed_bank(bnk_bytes(c.text), c.signature);
    if (c.cut != 0) bytes.resize(c.cut);
    drive.write("X.BNK", bytes);
  }
  const int expected = c.expected;
  drive.run([expected] {
    music::BANKREC bank{};
    // A failed open must leave the caller's record as it was; 1234 stands in for its earlier
    // handle.
    bank.bank_id = 1234;
    EXPECT_EQ(music::A_open_bank("X.BNK", 0, &bank), expected);
    if (expected != 0) {
      EXPECT_EQ(+bank.bank_id, 1234);
    }
  });
}
// One instrument in bank notation: the name, the in-use flag, then the 30 bytes of its record.
// It's defined ahead of kThree, which is built from it during start-up in the order of definition.
const std::string kOne = "piano1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
// The 0x20 bit turns an ASCII capital into its small letter, so the signature, unlike instrument
// names, is compared with case. The two cut cases sit on either side of the header's size: 27
// bytes fail with -2, while 28 bytes open even though the index and records are gone.
INSTANTIATE_TEST_SUITE_P(
    Cases, BankOpen,
    ::testing::Values(OpenCase{"missing", "", 0, -1},
                      OpenCase{"lowerCaseSignature", kOne, 0, -2, lower_case_bank_signature()},
                      OpenCase{"oneLetterInLowerCase", kOne, 0, -2,
                               bank_signature_with(0, music::kBankSignature[0] | 0x20)},
                      OpenCase{"otherSignature", kOne, 0, -2, bank_signature_with(5, 0x20)},
                      OpenCase{"headerCutShort", kOne, 27, -2}, OpenCase{"headerOnly", kOne, 28, 0},
                      OpenCase{"anyVersion", "version -1 127\n" + kOne, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// One bank file, possibly cut or with false counts, and the result of reading a name from it: 0
// when found and read, -3 otherwise.
struct SearchCase {
  const char* name;
  std::string text;
  std::size_t cut;  // 0: whole file
  const char* looked_for;
  int expected;
};
class BankSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(BankSearch, EndsWithTheExpectedResult) {
  Drive drive;
  const SearchCase& c = GetParam();
  auto bytes = bnk_bytes(c.text);
  if (c.cut != 0) bytes.resize(c.cut);
  drive.write("S.BNK", bytes);
  const std::string name = c.looked_for;
  const int expected = c.expected;
  drive.run([&] {
    music::BANKREC bank{};
    // Opening succeeds in each of these cases, since it doesn't check the index or the counts. The
    // damage shows up later, when the name is read.
    ASSERT_EQ(music::A_open_bank("S.BNK", 0, &bank), 0);
    music::TIMBRE_REC t{};
    EXPECT_EQ(read_timbre(name.c_str(), bank, &t), expected);
  });
}
// Gives all 30 record bytes the same value, to match the fixed record size that the cut positions
// below are worked out from.
std::string instrument_line(const std::string& name, int value) {
  std::string line = name + " 1";
  for (int i = 0; i < 30; ++i) line.append(" ").append(std::to_string(value));
  return line + "\n";
}
// Sorted index: bass1, piano1, tuba; records in written order: piano1 at 64, bass1 at 94,
// tuba at 124.
const std::string kThree = kOne + instrument_line("bass1", 1) + instrument_line("tuba", 2);
// Index entries are 12 bytes, so three of them fill 28 to 63 and the records start at 64. A cut at
// 28 + 12 + 6 = 46 keeps bass1's entry and half of piano1's. A cut at 124 + 29 = 153 leaves tuba
// one byte short, while bass1, at 94 to 123, is whole. With inst_max_num 1 the index ends after
// bass1, so PIANO1 isn't found although its entry is in the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, BankSearch,
    ::testing::Values(
        SearchCase{"oneEntryFindsIt", kOne, 0, "PIANO1", 0},
        SearchCase{"oneEntryFindsNothingElse", kOne, 0, "PIANO2", -3},
        SearchCase{"emptyIndex", "inst_all_num 0\n" + kThree, 0, "bass1", -3},
        SearchCase{"searchCoversMoreThanTheIndex", "inst_all_num 100\n" + kThree, 0, "tuba", 0},
        SearchCase{"searchCoversMoreThanTheIndexMissing", "inst_all_num 100\n" + kThree, 0,
                   "zither", -3},
        SearchCase{"indexSmallerThanTheSearch", "inst_max_num 1\n" + kThree, 0, "PIANO1", -3},
        SearchCase{"hugeCountsOnASmallFile", "inst_all_num 65535\ninst_max_num 65535\n" + kThree, 0,
                   "bass1", -3},
        SearchCase{"indexEntryCutShort", kThree, 28 + 12 + 6, "piano1", -3},
        SearchCase{"recordCutShort", kThree, 124 + 29, "tuba", -3},
        SearchCase{"recordBeforeTheCutIsWhole", kThree, 124 + 29, "bass1", 0},
        SearchCase{"indexOutOfReach", "offset_index -100\n" + kThree, 0, "bass1", -3}),
    [](const auto& info) { return std::string(info.param.name); });

// The search covers at most 16,384 entries, so its 16-bit sums never wrap.
TEST(Bank, SearchCoversTheFirst16384Entries) {
  // Zero-padded numbers sort the same way as they are written, so the index can be kept as written
  // and an instrument's number is also its position.
  songtext::Bank big;
  big.index_order = songtext::IndexOrder::as_written;
  // Makes 16,385 instruments, one more than the search covers.
  for (int i = 0; i <= 16384; ++i) {
    songtext::BankInstrument ins;
    std::snprintf(ins.name.data(), ins.name.size(), "I%05d", i);
    ins.record[0] = i & 0x7F;
    big.instruments.push_back(ins);
  }
  Drive drive;
  drive.write("BIG.BNK", songtext::write_bnk(big));
  drive.run([] {
    music::BANKREC bank{};
    ASSERT_EQ(music::A_open_bank("BIG.BNK", 0, &bank), 0);
    std::uint16_t ref = 0;
    EXPECT_EQ(music::A_entry_search("I16383", &ref, &bank), 1);
    EXPECT_EQ(ref, 16383);
    EXPECT_EQ(music::A_entry_search("I00000", &ref, &bank), 1);
    EXPECT_EQ(ref, 0);
    // I16384 is in the file, at position 16384, just past the last one searched (16383).
    EXPECT_EQ(music::A_entry_search("I16384", &ref, &bank), 0);
  });
}

// A name without its terminator within 9 bytes is taken as its first 8 characters.
TEST(Bank, UnterminatedNamesAreTheirFirstEightCharacters) {
  // The nine characters of PIANO1XYZ leave no room for a terminator in the name field. Both the
  // stored and the requested name are cut to eight, so PIANO1XY, piano1xyQQ and PIANO1XYZ match
  // it, while PIANO1X, with seven, doesn't.
  Drive drive;
  drive.bank("U.BNK",
             "\"PIANO1XYZ\" 1 5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
  drive.run([] {
    music::BANKREC bank{};
    ASSERT_EQ(music::A_open_bank("U.BNK", 0, &bank), 0);
    std::uint16_t ref = 9;
    EXPECT_EQ(music::A_entry_search("PIANO1XY", &ref, &bank), 1);
    EXPECT_EQ(music::A_entry_search("piano1xyQQ", &ref, &bank), 1);
    EXPECT_EQ(music::A_entry_search("PIANO1XYZ", &ref, &bank), 1);
    EXPECT_EQ(music::A_entry_search("PIANO1X", &ref, &bank), 0);
  });
}

// ---------------------------------------------------------------------------------------------
// Timbre cache.

std::vector<std::uint8_t> far_bytes(pc::far_ptr<music::TIMBRE_REC> t) {
  // Copies the raw record out of far memory, so that two cache nodes can be compared by content
  // and not by address.
  std::vector<std::uint8_t> out(sizeof(music::TIMBRE_REC));
  std::memcpy(out.data(), t.get(), out.size());
  return out;
}

TEST(TimbreCache, ANameIsReadFromTheBankOnce) {
  Drive drive;
  drive.bank("SMALL.BNK", fixture_text("small.bnktxt"));
  drive.run([] {
    ASSERT_EQ(music::A_setup_bank("SMALL.BNK", music::bnk_ptr), 0);
    const auto first = music::A_load_timbre("piano1");
    ASSERT_TRUE(first);
    EXPECT_EQ(+first->op0.ksl, 1);
    // With the bank unreachable, only a cached name can still be served.
    const std::int16_t handle = music::bnk_rec.bank_id;
    music::bnk_rec.bank_id = 19;
    // An equal pointer means the same node was handed out again. BASS1 hasn't been requested yet,
    // so it needs the bank and comes back null.
    EXPECT_EQ(music::A_load_timbre("piano1"), first);
    EXPECT_FALSE(music::A_load_timbre("BASS1"));
    music::bnk_rec.bank_id = handle;
    // The 28 words the driver is given start at the record's third byte.
    EXPECT_EQ(pc::far_ptr<std::int16_t>(first.seg(), first.off() + 2)[27], 28);
  });
}

// The cache compares names exactly while the bank search folds case. Two spellings therefore get
// separate nodes, each filled from the same bank record.
TEST(TimbreCache, NamesDifferingInCaseAreTwoNodesOfTheSameInstrument) {
  Drive drive;
  drive.bank("SMALL.BNK", fixture_text("small.bnktxt"));
  drive.run([] {
    ASSERT_EQ(music::A_setup_bank("SMALL.BNK", music::bnk_ptr), 0);
    const auto lower = music::A_load_timbre("bass1");
    const auto upper = music::A_load_timbre("BASS1");
    const auto piano = music::A_load_timbre("piano1");
    ASSERT_TRUE(lower && upper && piano);
    EXPECT_NE(lower, upper);
    EXPECT_EQ(far_bytes(lower), far_bytes(upper));
    // Nodes stand in the order of first request.
    auto node = music::instr_list;
    for (const char* name : {"bass1", "BASS1", "piano1"}) {
      ASSERT_TRUE(node);
      EXPECT_STREQ(node->instr_name, name);
      node = node->next;
    }
    EXPECT_FALSE(node);
  });
}

TEST(TimbreCache, AMissingNameIsLookedUpEveryTime) {
  Drive drive;
  drive.bank("SMALL.BNK", fixture_text("small.bnktxt"));
  drive.bank("MORE.BNK", "ORGAN9 1 0 0 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9");
  drive.run([] {
    ASSERT_EQ(music::A_setup_bank("SMALL.BNK", music::bnk_ptr), 0);
    EXPECT_FALSE(music::A_load_timbre("ORGAN9"));
    EXPECT_FALSE(music::A_load_timbre("ORGAN9"));
    // A failed lookup adds no node. If it did, the null result would be remembered and ORGAN9
    // would stay missing after the second bank is opened.
    EXPECT_FALSE(music::instr_list);
    // The same bank record is set up again for MORE.BNK, so its first file is closed beforehand.
    music::A_close_bank(music::bnk_ptr);
    ASSERT_EQ(music::A_setup_bank("MORE.BNK", music::bnk_ptr), 0);
    const auto found = music::A_load_timbre("ORGAN9");
    ASSERT_TRUE(found);
    EXPECT_EQ(+found->op0.ksl, 9);
  });
}

TEST(TimbreCache, LongAndUnterminatedNamesAreCutToEightCharacters) {
  Drive drive;
  drive.bank("L.BNK", "ABCDEFGH 1 0 0 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4");
  drive.run([] {
    ASSERT_EQ(music::A_setup_bank("L.BNK", music::bnk_ptr), 0);
    // The ninth byte is a letter where a terminator would be expected. The name is cut to eight
    // before the cache is searched, so the longer spelling below finds the same node.
    const char unterminated[9] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'};
    const auto a = music::A_load_timbre(unterminated);
    ASSERT_TRUE(a);
    EXPECT_EQ(music::A_load_timbre("ABCDEFGHIJKL"), a);
    EXPECT_STREQ(music::instr_list->instr_name, "ABCDEFGH");
  });
}

// Kept outside the test because the hook is a plain function without arguments and has no other
// way to report its calls.
int g_alloc_errors = 0;
void count_alloc_error() {
  ++g_alloc_errors;
}

TEST(TimbreCache, NoMemoryForANodeCallsTheHookAndCachesNothing) {
  Drive drive;
  drive.bank("SMALL.BNK", fixture_text("small.bnktxt"));
  drive.run([] {
    ASSERT_EQ(music::A_setup_bank("SMALL.BNK", music::bnk_ptr), 0);
    g_alloc_errors = 0;
    music::A_set_alloc_error(count_alloc_error);
    // Taken before the heap is filled, so that freeing it later gives back room for one node.
    const auto reserve = pc::farmalloc(sizeof(music::INSTR_LIST));
    // Takes 4096-byte blocks while more than that is free, then 16-byte pieces until an allocation
    // fails. The blocks aren't freed here, so the heap stays full for the load that follows.
    while (pc::farmalloc(pc::farcoreleft() > 4096 ? 4096 : 16)) {
    }
    EXPECT_FALSE(music::A_load_timbre("piano1"));
    EXPECT_EQ(g_alloc_errors, 1);
    EXPECT_FALSE(music::instr_list);
    pc::farfree(reserve);
    // The same name loads once there is room, so the earlier failure left nothing behind, and the
    // count stays at 1 because a successful load doesn't call the hook.
    EXPECT_TRUE(music::A_load_timbre("piano1"));
    EXPECT_EQ(g_alloc_errors, 1);
  });
}

struct BankNameCase {
  const char* name;
  const char* file;  // file on C:
  std::string asked;
  int expected;
};
class BankName : public ::testing::TestWithParam<BankNameCase> {};

TEST_P(BankName, ExtensionOnlyWithoutAnyDot) {
  Drive drive;
  drive.bank(GetParam().file, kOne);
  const std::string asked = GetParam().asked;
  const int expected = GetParam().expected;
  drive.run([&] { EXPECT_EQ(music::A_setup_bank(asked.c_str(), music::bnk_ptr), expected); });
}
// In the tooLong case, 123 slashes and "B" make 124 characters. The extension brings that to 128,
// and the terminator would be the 129th byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, BankName,
    ::testing::Values(BankNameCase{"noDot", "STANDARD.BNK", "STANDARD", 0},
                      BankNameCase{"withDot", "STANDARD.BNK", "STANDARD.BNK", 0},
                      BankNameCase{"otherExtension", "MY.SET", "MY.SET", 0},
                      BankNameCase{"dotOnlyInFolder", "SUB.D/BANK", "SUB.D/BANK", 0},
                      BankNameCase{"dotOnlyInFolderNoExtension", "SUB.D/BANK.BNK", "SUB.D/BANK",
                                   -1},
                      // 124 characters and ".bnk" do not fit the 128-byte buffer.
                      BankNameCase{"tooLong", "B.BNK", std::string(123, '/') + "B", -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
