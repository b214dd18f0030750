#include "gamedata/gamedata_run.h"

#include <cstdio>

#include "gamedata/gamedata_text.h"
#include "shell/files.h"
#include "shell/output_file.h"
#include "shell/status.h"
#include "shell/stop_signals.h"

namespace gamedata {

namespace {

// The sources are small text files; anything larger is not one of them.
constexpr std::size_t kMaxSourceBytes = 4u << 20;

int report(const std::string& what) {
  std::fprintf(stderr, "gamedata: %s\n", what.c_str());
  return shell::kUnusable;
}

int report(const std::string& path, const Mistake& m) {
  return report(text_source::located(path, m));
}

// The output's bytes from the sources, or a status after a message.
int build(const Job& job, const std::vector<std::string>& texts, Bytes& out) {
  if (job.kind == "palette" || job.kind == "tiles") {
    const auto pal = parse_palette(texts[0]);
    if (!pal.value) return report(job.inputs[0], pal.mistake);
    if (job.kind == "palette") {
      out.assign(pal.value->rgb.begin(), pal.value->rgb.end());
      return shell::kDone;
    }
    const auto tiles = parse_tiles(*pal.value, texts[1]);
    if (!tiles.value) return report(job.inputs[1], tiles.mistake);
    out = *tiles.value;
    return shell::kDone;
  }
  const auto parsed = job.kind == "font" ? parse_font(texts[0]) : parse_map(texts[0]);
  if (!parsed.value) return report(job.inputs[0], parsed.mistake);
  out = *parsed.value;
  return shell::kDone;
}

}  // namespace

int run(const Job& job) {
  std::vector<std::string> texts;
  for (const auto& path : job.inputs) {
    std::string error;
    const auto bytes = shell::read_input(path, kMaxSourceBytes, error);
    if (!bytes) return report(error);
    texts.emplace_back(bytes->begin(), bytes->end());
  }
  for (const auto& path : job.inputs) {
    if (shell::same_file(job.output, path)) {
      report(job.output + ": is also an input; name another output");
      return shell::kBadUse;  // the command line contradicts itself, as in every tool
    }
  }
  Bytes out;
  if (const int status = build(job, texts, out); status != shell::kDone) return status;
  // Until here a stop signal ends the tool at once with nothing written (a FIFO input that
  // never ends must not hold Ctrl+C up); from here the one file is completed, or on a second
  // signal its temporary removed.
  shell::catch_stop_signals();
  std::string error;
  const bool written = shell::write_whole_file(job.output, out, error);
  if (const int signo = shell::stop_signal()) return shell::signal_status(signo);
  if (!written) return report(error);
  return shell::kDone;
}

}  // namespace gamedata
