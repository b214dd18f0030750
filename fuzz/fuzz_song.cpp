// Fuzzes the song loader and the next-event search: load, take every event with an undo and a
// retake, rewind, and ask the timbre cache for every instrument named.
#include <cstring>

#include "fuzz/fuzz_input.h"

namespace {

// Bytes 2 to 7 take the bank signature when the bank is written.
constexpr std::uint8_t kBank[] = {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0x00, 0x1C, 0x00,
                                  0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                                  // index entry 0: record 0, in use, "PIANO1"
                                  0x00, 0x00, 0x01, 0x50, 0x49, 0x41, 0x4E, 0x4F, 0x31, 0, 0, 0,
                                  // record 0
                                  0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                  18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

void take_everything() {
  int voice = 0;
  void* buffer = nullptr;
  for (long n = 0; n < 2000000; ++n) {
    const int code = music::A_find_next_event(&voice, &buffer);
    if (code == 0) return;
    if ((n & 7) == 0) {
      music::A_undo_event(code, voice);
      music::A_find_next_event(&voice, &buffer);
    }
  }
  std::abort();  // the search must run out
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_music::write_file("SONG.ROL", data, size);
  static const bool bank_written = [] {
    std::uint8_t bank[sizeof kBank];
    std::memcpy(bank, kBank, sizeof kBank);
    std::memcpy(bank + 2, music::kBankSignature.data(), music::kBankSignature.size());
    fuzz_music::write_file("B.BNK", bank, sizeof bank);
    return true;
  }();
  (void)bank_written;
  fuzz_music::run([] {
    music::A_ROL_FILE_REC rol{};
    rol.ID = static_cast<std::int16_t>(pc::open("SONG.ROL", pc::O_RDONLY | pc::O_BINARY));
    if (rol.ID < 0) std::abort();
    const int loaded = music::A_load_file(&rol);
    pc::close(rol.ID);
    if (!loaded) return;
    take_everything();
    music::A_replay_sub(0);
    take_everything();
    if (music::A_setup_bank("B.BNK", music::bnk_ptr) != 0) std::abort();
    for (int v = 0; v < music::kVoices; ++v) {
      for (int k = 0; k < music::change.instr_count[v]; ++k) {
        char name[9];
        std::memcpy(name, music::A_recs[v].instr_data[k].inst_name, sizeof name);
        music::A_load_timbre(name);
      }
    }
    music::A_close_bank(music::bnk_ptr);
  });
  return 0;
}
