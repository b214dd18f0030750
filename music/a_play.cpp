// A_PLAY: the timbre cache and the bank set-up, the player's song-wide globals, and the two hooks
// of the host. (Song set-up and tear-down and the event senders join this module.)
#include <cstring>

#include "music/music.h"

namespace music {

pc::far_ptr<INSTR_LIST> instr_list;
BANKREC bnk_rec;
BANKPTR bnk_ptr = &bnk_rec;

char A_rolname[80];
char A_bankname[80];
A_ROL_FILE_REC rolfile;
std::int16_t A_TPB = 0;
std::int16_t A_basic_tempo = 0;
signed char A_not_drum_mode = 0;
std::int16_t A_clock_per_tick = 0;
std::int16_t A_current_voice = 0;
std::int16_t A_active = 0;
std::int16_t A_setstarttick = 0;
std::int16_t A_change_volume = 100;
std::uint32_t A_save_starttime = 0;

void (*A_end_process_func)() = A_no_work;
void (*A_alloc_error_func)() = A_no_work;

namespace {

constexpr std::size_t kBankNameBytes = 128;
constexpr char kBankExtension[] = ".bnk";

pc::far_ptr<TIMBRE_REC> timbre_of(pc::far_ptr<INSTR_LIST> node) {
  return pc::far_ptr<TIMBRE_REC>(node.seg(),
                                 static_cast<std::uint16_t>(node.off() + offsetof(INSTR_LIST, timbre)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Timbre cache.

pc::far_ptr<TIMBRE_REC> A_load_timbre(const char* inst_name) {
  char name[9];
  A_copy_inst_name(name, inst_name);
  pc::far_ptr<INSTR_LIST> last;
  for (auto node = instr_list; node; node = node->next) {
    if (std::strcmp(node->instr_name, name) == 0) return timbre_of(node);
    last = node;
  }
  const auto node = pc::farmalloc(sizeof(INSTR_LIST)).as<INSTR_LIST>();
  if (!node) {
    A_alloc_error();
    return nullptr;
  }
  if (A_read_timbre_rec(name, timbre_of(node), bnk_ptr) != 0) {
    pc::farfree(node);
    return nullptr;
  }
  if (last) {
    last->next = node;
  } else {
    instr_list = node;
  }
  node->next = nullptr;
  std::memcpy(node->instr_name, name, sizeof name);
  return timbre_of(node);
}

int A_setup_bank(const char* bank_name, BANKPTR bank_ptr) {
  char name[kBankNameBytes];
  const std::size_t length = std::strlen(bank_name);
  const bool has_dot = std::strchr(bank_name, '.') != nullptr;
  const std::size_t needed = length + (has_dot ? 0 : sizeof kBankExtension - 1);
  if (needed >= kBankNameBytes) return -1;  // does not fit: no such file can be opened
  std::memcpy(name, bank_name, length + 1);
  if (!has_dot) std::strcat(name, kBankExtension);
  return A_open_bank(name, 0, bank_ptr);
}

// ---------------------------------------------------------------------------------------------
// Hooks.

void A_no_work() {}

void A_set_end_process(void (*func)()) { A_end_process_func = func; }
void A_end_process() {
  if (A_end_process_func != nullptr) A_end_process_func();
}

void A_set_alloc_error(void (*func)()) { A_alloc_error_func = func; }
void A_alloc_error() {
  if (A_alloc_error_func != nullptr) A_alloc_error_func();
}

void reset_a_play() {
  instr_list = nullptr;
  bnk_rec = BANKREC{};
  bnk_ptr = &bnk_rec;
  std::memset(A_rolname, 0, sizeof A_rolname);
  std::memset(A_bankname, 0, sizeof A_bankname);
  rolfile = A_ROL_FILE_REC{};
  A_TPB = 0;
  A_basic_tempo = 0;
  A_not_drum_mode = 0;
  A_clock_per_tick = 0;
  A_current_voice = 0;
  A_active = 0;
  A_setstarttick = 0;
  A_change_volume = 100;
  A_save_starttime = 0;
  A_end_process_func = A_no_work;
  A_alloc_error_func = A_no_work;
}

}  // namespace music
