// Keys as the PC keyboard sends them: set-1 scan codes, make on press, make | 80h on release,
// the grey cursor and editing keys preceded by E0h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct ScanCode {
  std::uint8_t code = 0;  // make code, 01h..7Fh
  bool extended = false;  // sent after an E0h prefix (grey keys)
  constexpr bool operator==(const ScanCode&) const = default;
};

// Set-1 codes of the keys the front ends and scripts name.
namespace scan {
inline constexpr ScanCode kEscape{0x01};
inline constexpr ScanCode kEnter{0x1C};
inline constexpr ScanCode kSpace{0x39};
inline constexpr ScanCode kUp{0x48, true};
inline constexpr ScanCode kDown{0x50, true};
inline constexpr ScanCode kLeft{0x4B, true};
inline constexpr ScanCode kRight{0x4D, true};
}  // namespace scan

// The bytes a key sends when pressed (also for each auto-repeat) and when released.
std::vector<std::uint8_t> make_bytes(ScanCode key);
std::vector<std::uint8_t> break_bytes(ScanCode key);

// The set-1 code of a letter a-z (either case), or nothing.
std::optional<ScanCode> letter_key(char c);

// The key a script names: esc enter space up down left right, a-z in either case, or any key
// by its make code in hexadecimal: scan-HH, or scan-e0-HH for a grey key (HH 01 to 7f).
std::optional<ScanCode> key_by_name(std::string_view name);
// The name a script gives `key`: one of the names above, scan-HH for the others.
std::string key_name(ScanCode key);

}  // namespace host
