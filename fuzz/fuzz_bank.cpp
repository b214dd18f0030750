// Fuzzes the bank reader: open, entries, searches for names of its own index and fixed names,
// unpacking into the far heap, and the timbre cache over it.
#include <cstring>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_music::write_file("BANK.BNK", data, size);
  fuzz_music::run([] {
    if (music::A_setup_bank("BANK.BNK", music::bnk_ptr) != 0) return;
    music::BANKPTR bank = music::bnk_ptr;
    const auto timbre = pc::farmalloc(sizeof(music::TIMBRE_REC)).as<music::TIMBRE_REC>();
    const char* fixed[] = {"PIANO1", "piano1", "", "ZZZZZZZZ", "A_", "\xFF\xFF"};
    for (const char* name : fixed) music::A_read_timbre_rec(name, timbre, bank);
    for (unsigned n = 0; n < 24; ++n) {
      music::BANK_ENTRY entry{};
      music::A_get_nth_entry(n, &entry, bank);
      char name[10] = {};
      std::memcpy(name, entry.timbre_name, 9);
      music::A_read_timbre_rec(name, timbre, bank);
      music::A_load_timbre(name);
      music::A_load_timbre(name);
    }
    pc::farfree(timbre);
    music::A_close_bank(bank);
  });
  return 0;
}
