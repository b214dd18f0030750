// The two text notations of our song and bank sources (docs/formats.md): a ROL song written as
// header lines, tempo changes and per-voice notes and events, and a BNK bank written as a table
// of instruments. Parsing gives a plain description; writing gives the file's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace songtext {

inline constexpr int kVoices = 11;

// The largest source rolc and bnkc read, in bytes.
inline constexpr std::size_t kMaxTextBytes = std::size_t{16} << 20;

// Whether `text` holds a statement: a line with a word before any comment.
bool has_statement(std::string_view text);

// A parse result: the value, or the error as "LINE: what is wrong".
template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;
};

// ---------------------------------------------------------------------------------------------
// ROL songs.

struct RolNote {
  int note = 0;  // 0 is a rest
  int duration_ticks = 0;
};

struct RolValueEvent {  // volume, pitch bend or tempo multiplier at a tick
  int time = 0;
  double value = 0;
};

struct RolInstrEvent {
  int time = 0;
  std::array<char, 9> name{};  // the 9 bytes as stored (NUL-padded unless written raw)
  std::uint8_t filler = 0;
  int timbre_index = 0;
};

struct RolVoice {
  std::vector<RolNote> notes;
  std::optional<int> end_time;  // default: the sum of the note durations
  std::vector<RolInstrEvent> instruments;
  std::vector<RolValueEvent> volumes;
  std::vector<RolValueEvent> pitches;
  // Raw counts written instead of the number of records (for damaged-file fixtures).
  std::optional<int> instr_count, volume_count, pitch_count;
};

struct RolSong {
  int major = 0, minor = 4;
  int ticks_per_beat = 4;
  int beats_per_measure = 4;
  int axis_y = 0, axis_x = 0;
  int music_mode = 0;  // 0 percussive, else melodic
  double basic_tempo = 120.0;
  std::optional<std::uint8_t> fill;                        // every spare header byte
  std::vector<std::pair<int, std::uint8_t>> header_bytes;  // raw bytes at header offsets
  std::vector<RolValueEvent> tempos;
  std::optional<int> tempo_count;
  std::array<RolVoice, kVoices> voices;
  std::vector<std::uint8_t> tail;       // bytes after the last voice
  std::optional<std::size_t> truncate;  // the file ends after this many bytes
};

Parsed<RolSong> parse_rol(std::string_view text);
std::vector<std::uint8_t> write_rol(const RolSong& song);

// ---------------------------------------------------------------------------------------------
// BNK banks.

inline constexpr int kRecordValues = 30;  // mode, perc_voice, op0's 13, op1's 13, wave0, wave1

struct BankInstrument {
  std::array<char, 9> name{};
  int used = 1;
  std::array<int, kRecordValues> record{};
};

enum class IndexOrder { sorted, as_written };
enum class RecordOrder { as_written, reversed };
enum class NameCase { as_written, upper, lower };

struct Bank {
  int major = 1, minor = 0;
  std::array<char, 6> signature = {0x41, 0x44, 0x4C, 0x49, 0x42, 0x2D};
  std::optional<unsigned> inst_all_num, inst_max_num;  // default: the number of instruments
  std::optional<long> offset_index, offset_timbre;     // default: index at 28, records after it
  std::array<std::uint8_t, 8> filler{};
  IndexOrder index_order = IndexOrder::sorted;
  RecordOrder record_order = RecordOrder::as_written;
  NameCase names = NameCase::as_written;
  std::vector<BankInstrument> instruments;
  std::optional<std::size_t> truncate;
};

Parsed<Bank> parse_bnk(std::string_view text);
std::vector<std::uint8_t> write_bnk(const Bank& bank);

// The bank search's order of names: letters compared as upper case, bytes unsigned, a name that
// ends first is the smaller.
int compare_bank_names(const char* a, const char* b);

// ---------------------------------------------------------------------------------------------
// Files.

std::optional<std::string> read_text_file(const std::filesystem::path& path, std::string* error);
bool write_binary_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                       std::string* error);

}  // namespace songtext
