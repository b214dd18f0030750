#include "host/core/run_files.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "shell/files.h"
#include "shell/status.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// An output of the run: the option that names it (or the script line of a shot) and its path.
struct Output {
  std::string option;  // "--wav", "--vgm", "--record", "--video", or empty for a shot
  int line = 0;        // a shot's line in the script
  fs::path path;
};

std::string shown(const fs::path& path) {
  return shell::escaped(path.string());
}

// Whether `output` is one of the files the program may read from its data folder: a regular
// file beneath the folder, or another link to one of the folder's files.
bool data_file(const fs::path& output, const fs::path& data) {
  std::error_code ec;
  if (!fs::is_regular_file(output, ec)) return false;
  const fs::path real = fs::canonical(output, ec);
  if (ec) return false;
  const fs::path root = fs::canonical(data, ec);
  if (ec) return false;
  const auto [r, o] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (r == root.end() && o != real.end()) return true;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (shell::same_file(output, it->path())) return true;
  }
  return false;
}

}  // namespace

std::optional<FilesRefused> place_shots(Script& script, const std::string& script_name,
                                        const Options& options) {
  for (ScriptEvent& ev : script.events) {
    if (ev.action != ScriptEvent::Action::shot) continue;
    const std::string name = ev.file.string();
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
      return FilesRefused{shell::kUnusable,
                          shown(script_name) + ":" + std::to_string(ev.line) +
                              ": shot takes a plain file name, not a path: '" + shown(name) +
                              "' (shots go in the current folder, or in --shots DIR)"};
    }
    if (options.shots_dir) ev.file = *options.shots_dir / ev.file;
  }
  return std::nullopt;
}

std::optional<FilesRefused> check_outputs(const Script& script, const std::string& script_name,
                                          const Options& options) {
  std::vector<Output> outputs;
  if (options.wav) outputs.push_back({"--wav", 0, *options.wav});
  if (options.vgm) outputs.push_back({"--vgm", 0, *options.vgm});
  if (options.record) outputs.push_back({"--record", 0, *options.record});
  if (options.video) outputs.push_back({"--video", 0, *options.video});
  for (const ScriptEvent& ev : script.events) {
    if (ev.action == ScriptEvent::Action::shot) outputs.push_back({"", ev.line, ev.file});
  }
  // "k.script: --wav names ...", or "demo.script:3: shot a.png names ...".
  const auto refuse = [&](const Output& out, const std::string& what) {
    const std::string head = out.option.empty()
                                 ? shown(script_name) + ":" + std::to_string(out.line) + ": shot " +
                                       shown(out.path.filename())
                                 : shown(out.path) + ": " + out.option;
    return FilesRefused{shell::kBadUse, head + " names " + what};
  };
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const Output& out = outputs[i];
    if (options.script && shell::same_target(out.path, *options.script)) {
      return refuse(out, "the script of this run; choose another file");
    }
    if (data_file(out.path, options.data_dir)) {
      return refuse(out, "a file of the data folder of this run; choose another file");
    }
    for (std::size_t j = 0; j < i; ++j) {
      const Output& first = outputs[j];
      if (!shell::same_target(out.path, first.path)) continue;
      return refuse(out,
                    "the same file as " + (first.option.empty()
                                               ? "the shot of line " + std::to_string(first.line)
                                               : first.option));
    }
  }
  return std::nullopt;
}

}  // namespace host
