// Shared by the music tests: a temporary drive C: with song and bank files written from our
// text notations, and runs of system code on a fresh machine with the library's globals reset.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "music/music.h"
#include "notation/songtext.h"
#include "pc/machine.h"

namespace music_test {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> rol_bytes(std::string_view text) {
  const auto song = songtext::parse_rol(text);
  EXPECT_TRUE(song.value) << song.error;
  return song.value ? songtext::write_rol(*song.value) : std::vector<std::uint8_t>{};
}

inline std::vector<std::uint8_t> bnk_bytes(std::string_view text) {
  const auto bank = songtext::parse_bnk(text);
  EXPECT_TRUE(bank.value) << bank.error;
  return bank.value ? songtext::write_bnk(*bank.value) : std::vector<std::uint8_t>{};
}

using BankSignature = std::array<std::uint8_t, music::kBankSignature.size()>;

// The bank signature with byte `at` changed to `value`.
inline BankSignature bank_signature_with(std::size_t at, std::uint8_t value) {
  BankSignature s = music::kBankSignature;
  s[at] = value;
  return s;
}

// The bank signature with every letter in lower case.
inline BankSignature lower_case_bank_signature() {
  BankSignature s = music::kBankSignature;
  for (auto& c : s) {
    if (c >= 0x41 && c <= 0x5A) c = static_cast<std::uint8_t>(c | 0x20);
  }
  return s;
}

// Bank bytes with `signature` in place of the one the writer gave (bytes 2 to 7).
inline std::vector<std::uint8_t> signed_bank(std::vector<std::uint8_t> bytes,
                                             const BankSignature& signature) {
  if (bytes.size() >= 2 + signature.size()) {
    std::copy(signature.begin(), signature.end(), bytes.begin() + 2);
  }
  return bytes;
}

inline std::string fixture_text(const std::string& name) {
  std::string error;
  const auto text = songtext::read_text_file(
      fs::path(WALKDEMO_SOURCE_DIR) / "tests" / "fixtures" / "music" / name, &error);
  EXPECT_TRUE(text) << error;
  return text.value_or("");
}

// A temporary folder as drive C:, removed at the end of the test.
class Drive {
 public:
  Drive() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("music_test_" + std::string(info->test_suite_name()) + "_" +
                                        info->name() + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Drive() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  const fs::path& dir() const { return dir_; }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    std::string error;
    fs::create_directories((dir_ / name).parent_path());
    ASSERT_TRUE(songtext::write_binary_file(dir_ / name, bytes, &error)) << error;
  }
  void song(const std::string& name, std::string_view text) const { write(name, rol_bytes(text)); }
  void bank(const std::string& name, std::string_view text) const { write(name, bnk_bytes(text)); }

  // Runs `body` as the program on a fresh machine with this folder as C:, the library reset.
  pc::RunResult run(const std::function<void()>& body,
                    const std::function<void(pc::Machine&)>& boot = {}) const {
    pc::MachineConfig config;
    config.drive_c = dir_;
    config.console_to_stdout = false;
    pc::Machine machine(config);
    if (boot) boot(machine);
    pc::RunResult result = machine.run([&] {
      music::reset_music();
      body();
    });
    EXPECT_EQ(result.how, pc::RunResult::How::returned) << result.message;
    return result;
  }

 private:
  fs::path dir_;
};

// Opens `name` on C: and loads it as the song; 1 or 0 as A_load_file gives.
inline int load_song(const char* name, music::A_ROL_FILE_REC* rec = nullptr) {
  static music::A_ROL_FILE_REC local;
  if (rec == nullptr) rec = &local;
  *rec = music::A_ROL_FILE_REC{};
  const int handle = pc::open(name, pc::O_RDONLY | pc::O_BINARY);
  EXPECT_GE(handle, 0) << name;
  if (handle < 0) return -1;
  rec->ID = static_cast<std::int16_t>(handle);
  const int result = music::A_load_file(rec);
  pc::close(handle);
  return result;
}

// One event as the next-event search hands it over.
struct Taken {
  int code = 0;
  int voice = 0;
  int tick = 0;
  int a = 0;  // note number; instrument: none; others: the float * 1000, truncated
  int b = 0;  // note duration
  std::string name;
  bool operator==(const Taken&) const = default;
};

inline Taken take_next() {
  int voice = -1;
  void* buffer = nullptr;
  Taken t;
  t.code = music::A_find_next_event(&voice, &buffer);
  t.voice = voice;
  switch (t.code) {
    case music::A_EVENT_INSTR: {
      const auto* r = static_cast<const music::TIMBRE_EVENT*>(buffer);
      t.tick = r->time;
      char name[9];
      music::A_copy_inst_name(name, r->inst_name);
      t.name = name;
      break;
    }
    case music::A_EVENT_VOLUME:
    case music::A_EVENT_PITCH:
    case music::A_EVENT_TEMPO: {
      const auto* r = static_cast<const music::VOLUME_EVENT*>(buffer);
      t.tick = r->time;
      t.a = static_cast<int>(r->volume * 1000.0);
      break;
    }
    case music::A_EVENT_NOTE: {
      const auto* r = static_cast<const music::NOTE_EVENT*>(buffer);
      t.a = r->note;
      t.b = r->dure;
      t.tick = static_cast<std::int16_t>(music::A_recs[voice].now_time - r->dure);
      break;
    }
    default:
      break;
  }
  return t;
}

inline std::vector<Taken> take_all(int limit = 100000) {
  std::vector<Taken> out;
  for (int i = 0; i < limit; ++i) {
    Taken t = take_next();
    if (t.code == 0) break;
    out.push_back(t);
  }
  return out;
}

}  // namespace music_test
