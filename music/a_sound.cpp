// A_SOUND: the resident sound driver behind interrupt 65h: its detection, its calls, its clock.
#include <algorithm>
#include <cstring>

#include "music/internal.h"
#include "music/music.h"

namespace music {

// Set to their start values by reset_a_sound (reset_music), which every host runs before it uses
// the library; C++ gives them only zero here.
std::int16_t A_sound_driver;
pc::far_ptr<void> A_driver_vector;
std::uint16_t A_driver_seg;
std::uint16_t A_sounddata_seg;
pc::far_ptr<std::uint32_t> A_nowtick_ptr;

namespace {

constexpr std::uint16_t kVectorOffset = kDriverInt * 4;  // 0000:0194h
constexpr int kMaxWords = 5;
// The version word, then the signature, just in front of the driver's entry.
constexpr std::uint16_t kIdBack = 24;

}  // namespace

int A_exist_sound() {
  const auto off = static_cast<std::uint16_t>(pc::peek(0, kVectorOffset));
  const auto seg = static_cast<std::uint16_t>(pc::peek(0, kVectorOffset + 2));
  std::uint8_t id[2 + kDriverSignature.size()];
  pc::_fmemcpy(id, pc::far_ptr<void>(seg, static_cast<std::uint16_t>(off - kIdBack)), sizeof id);
  if (std::memcmp(id + 2, kDriverSignature.data(), kDriverSignature.size()) != 0) return 0;
  return static_cast<std::int16_t>(id[0] | id[1] << 8);
}

int A_sound_call_words(int function_num, const std::uint16_t* words, int count) {
  // The words lie in the program's data segment while the driver runs, as on the caller's stack.
  std::uint16_t block[kMaxWords] = {};
  count = std::clamp(count, 0, kMaxWords);
  std::copy(words, words + count, block);
  const pc::far_ptr<void> arg_block = pc::far_data(block, sizeof block);
  pc::REGS regs{};
  pc::SREGS sregs{};
  regs.x.si = static_cast<std::uint16_t>(function_num);
  regs.x.bx = arg_block.off();
  sregs.es = arg_block.seg();
  pc::int86x(kDriverInt, &regs, &regs, &sregs);
  return static_cast<std::int16_t>(regs.x.ax);
}

std::uint32_t A_get_nowtick() {
  pc::disable();
  // The count lies at data:06C2h, two bytes off a 4-byte boundary: copied, not dereferenced.
  std::uint32_t now = 0;
  std::memcpy(&now, A_nowtick_ptr.as<std::uint8_t>().get(), sizeof now);
  pc::enable();
  return now;
}

void reset_a_sound() {
  A_sound_driver = 0;
  A_driver_vector = nullptr;
  A_driver_seg = 0;
  A_sounddata_seg = 0;
  A_nowtick_ptr = nullptr;
}

std::vector<GlobalBytes> a_sound_state() {
  std::vector<GlobalBytes> s;
  add_global(s, "A_sound_driver", A_sound_driver);
  add_global(s, "A_driver_vector", A_driver_vector);
  add_global(s, "A_driver_seg", A_driver_seg);
  add_global(s, "A_sounddata_seg", A_sounddata_seg);
  add_global(s, "A_nowtick_ptr", A_nowtick_ptr);
  return s;
}

}  // namespace music
