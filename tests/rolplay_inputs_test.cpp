// rolplay's inputs named relative to a folder of their own, as the web page's player names them:
// the same names, bank, notes and messages as with that folder as the working folder, and the
// working folder left as it was.
#include "song_tools/rolplay_inputs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/pc_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = WALKDEMO_DATA_DIR;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Everything check_inputs gives back, as one text to compare.
std::string told(const std::optional<rolplay::Names>& n, const std::string& message) {
  if (!n) return "refused: " + message;
  std::string text = n->song + " | " + n->bank + " | " + n->song_file.shown.string() + " = " +
                     n->song_file.real.string() + " | " + n->bank_file.shown.string() + " = " +
                     n->bank_file.real.string() + (n->bank_beside ? " | beside" : " | apart") +
                     " | " + n->bank_file.note;
  for (const auto& note : n->notes) text += "\n" + note;
  return text;
}

// The working folder for a while.
class InFolder {
 public:
  explicit InFolder(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path before_;
};

struct Case {
  const char* what;
  const char* song;
  const char* bank;  // null: chosen
  bool plays;
};

TEST(RolplayInputs, NamesFromAFolderAreTheNamesInIt) {
  pc_test::TempDir folder;
  const std::string song = bytes_of(kData / "TITLE.ROL");
  const std::string bank = bytes_of(kData / "STANDARD.BNK");
  ASSERT_FALSE(song.empty());
  ASSERT_FALSE(bank.empty());
  folder.write("TITLE.ROL", song);
  folder.write("TITLE.BNK", bank);
  folder.write("ODD.ROL", song);
  folder.write("ODD.BNK", "no bank");
  folder.write("STANDARD.BNK", bank);
  folder.write("sub/low.rol", song);
  folder.write("sub/standard.bnk", bank);
  folder.write("banks/OTHER.BNK", bank);
  folder.write("none/SOLO.ROL", song);

  const Case cases[] = {
      {"the song's own bank", "TITLE.ROL", nullptr, true},
      {"a damaged own bank passed over for STANDARD.BNK", "ODD.ROL", nullptr, true},
      {"in a subfolder, the bank's name in another case", "sub/low.rol", nullptr, true},
      {"a bank named in another folder", "TITLE.ROL", "banks/OTHER.BNK", true},
      {"a bank named beside the song", "ODD.ROL", "TITLE.BNK", true},
      // This test runs from the build tree, whose data folder holds the last bank to try.
      {"no bank beside the song: the build tree's", "none/SOLO.ROL", nullptr, true},
      {"no such song", "GONE.ROL", nullptr, false},
      {"no such bank", "TITLE.ROL", "banks/GONE.BNK", false},
      {"a folder for the song", "sub", nullptr, false},
      {"a damaged bank named", "TITLE.ROL", "ODD.BNK", false},
  };
  // Elsewhere, none of the names stands for a file.
  pc_test::TempDir elsewhere;
  InFolder in_elsewhere(elsewhere.path());
  for (const Case& c : cases) {
    const auto named = c.bank ? std::optional<fs::path>(c.bank) : std::nullopt;
    std::string message;
    const auto from = rolplay::check_inputs(c.song, named, "(hint)", message, folder.path());
    const std::string got = told(from, message);
    EXPECT_EQ(fs::current_path(), fs::canonical(elsewhere.path())) << c.what;
    EXPECT_EQ(from.has_value(), c.plays) << c.what << ": " << got;

    std::string in_message;
    std::optional<rolplay::Names> in;
    {
      InFolder in_folder(folder.path());
      in = rolplay::check_inputs(c.song, named, "(hint)", in_message);
    }
    EXPECT_EQ(got, told(in, in_message)) << c.what;
  }
}

}  // namespace
