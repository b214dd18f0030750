/*
 * Translates between key names, set-1 scan codes and the bytes a keyboard sends. key_by_name and
 * key_name are inverses for make codes 01h to 7Fh: the name written for a key reads back as the
 * same key. Both consult the named keys first, then the letters, then the hexadecimal form, so a
 * change to one needs the same change in the other.
 */
#include "host/core/keys.h"

#include <array>
#include <cctype>
#include <string>

namespace host {

namespace {

constexpr std::uint8_t kPrefix = 0xE0;
constexpr std::uint8_t kBreakBit = 0x80;

// Set-1 make codes of the letters, in alphabetical order.
constexpr std::array<std::uint8_t, 26> kLetterCodes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

struct NamedKey {
  std::string_view name;
  ScanCode key;
};
constexpr std::array<NamedKey, 7> kNamedKeys = {{{"esc", scan::kEscape},
                                                 {"enter", scan::kEnter},
                                                 {"space", scan::kSpace},
                                                 {"up", scan::kUp},
                                                 {"down", scan::kDown},
                                                 {"left", scan::kLeft},
                                                 {"right", scan::kRight}}};

// `bits` is 0 for a press and 80h for a release. Releasing the right arrow (4Dh, extended) gives
// E0h, CDh; the prefix itself is never altered.
std::vector<std::uint8_t> bytes_of(ScanCode key, std::uint8_t bits) {
  if (key.extended) return {kPrefix, static_cast<std::uint8_t>(key.code | bits)};
  return {static_cast<std::uint8_t>(key.code | bits)};
}

constexpr std::string_view kScanPrefix = "scan-";
constexpr std::string_view kGreyPrefix = "e0-";
constexpr char kHexDigits[] = "0123456789abcdef";

// Two hexadecimal digits (either case) as a make code 01h..7Fh.
std::optional<std::uint8_t> make_code(std::string_view hex) {
  if (hex.size() != 2) return std::nullopt;
  int value = 0;
  for (char c : hex) {
    const int lower = std::tolower(static_cast<unsigned char>(c));
    // The search covers 16 characters, leaving out the terminating null, so a null character in
    // the name is not taken for a digit.
    const char* at = std::char_traits<char>::find(kHexDigits, 16, static_cast<char>(lower));
    if (at == nullptr) return std::nullopt;
    value = value * 16 + static_cast<int>(at - kHexDigits);
  }
  // Bit 7 marks a release, so a make code can't carry it. This also refuses "scan-e0", where e0 is
  // read as the code because no dash follows.
  if (value == 0 || (value & kBreakBit) != 0) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::vector<std::uint8_t> make_bytes(ScanCode key) {
  return bytes_of(key, 0);
}
std::vector<std::uint8_t> break_bytes(ScanCode key) {
  return bytes_of(key, kBreakBit);
}

std::optional<ScanCode> letter_key(char c) {
  const int lower = std::tolower(static_cast<unsigned char>(c));
  if (lower < 'a' || lower > 'z') return std::nullopt;
  return ScanCode{kLetterCodes[static_cast<std::size_t>(lower - 'a')]};
}

std::optional<ScanCode> key_by_name(std::string_view name) {
  // These names match in lower case only, unlike the letters: "Esc" finds nothing here and is
  // refused below.
  for (const auto& k : kNamedKeys) {
    if (k.name == name) return k.key;
  }
  if (name.size() == 1) return letter_key(name[0]);
  if (name.substr(0, kScanPrefix.size()) != kScanPrefix) return std::nullopt;
  name.remove_prefix(kScanPrefix.size());
  const bool grey = name.substr(0, kGreyPrefix.size()) == kGreyPrefix;
  if (grey) name.remove_prefix(kGreyPrefix.size());
  const auto code = make_code(name);
  if (!code) return std::nullopt;
  return ScanCode{*code, grey};
}

std::string key_name(ScanCode key) {
  for (const auto& k : kNamedKeys) {
    if (k.key == key) return std::string(k.name);
  }
  // An extended key may share its code with a letter but is another key: extended 1Eh becomes
  // "scan-e0-1e", not "a".
  for (std::size_t i = 0; i < kLetterCodes.size() && !key.extended; ++i) {
    if (kLetterCodes[i] == key.code) return std::string(1, static_cast<char>('a' + i));
  }
  std::string name(kScanPrefix);
  if (key.extended) name += kGreyPrefix;
  name += kHexDigits[key.code >> 4];
  name += kHexDigits[key.code & 0x0F];
  return name;
}

}  // namespace host
