// Reading inputs and naming file problems in words a user reads at a glance.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// A short phrase for an errno value: "not found", "permission denied", "no space left on the
// disk"; never a library's raw wording.
std::string errno_text(int errno_value);

// Why `path` cannot be read as an input file, or nothing when it can be opened for reading:
// "not found", "is a folder", "permission denied", ... Regular files, FIFOs and character
// devices can be read.
std::optional<std::string> input_problem(const std::filesystem::path& path);

// Reads the whole of `path`, at most `max_bytes` of it. On failure returns nothing and sets
// `error` to "PATH: what is wrong" (a folder, not found, longer than the limit, ...).
std::optional<std::vector<unsigned char>> read_input(const std::filesystem::path& path,
                                                     std::size_t max_bytes, std::string& error);

// Whether `output` names the same file as `input` (through any links); false when either does
// not exist.
bool same_file(const std::filesystem::path& output, const std::filesystem::path& input);

// Whether two paths name the same file, existing or not yet (the same file through links, or
// the same place once `.`, `..` and links are resolved).
bool same_target(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `output` names the file, pipe or terminal that standard output writes to
// ("-", /dev/stdout, or a path the shell redirected to): the tool then keeps its own lines off
// it.
bool is_standard_output(const std::filesystem::path& output);

// `text` with control bytes and bytes above 7Eh shown as \xNN, for messages that quote a file.
std::string escaped(const std::string& text);

// The installed data folder: share/walkdemo beside the folder of the running program (found
// through /proc/self/exe), so that an install works under any prefix; nothing when there is no
// such folder (a program run from the build tree).
std::optional<std::filesystem::path> installed_data_dir();

}  // namespace shell
