// rolinfo: what a ROL song holds, read through the music library on the modelled PC: header,
// per-voice tracks, the instruments it names and whether a bank holds them, the song's length as
// the player computes it, and with --events every event in the order the player takes them.
// --json gives the same facts (docs/formats.md). The length reads as rolplay shows it.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/files.h"
#include "shell/options.h"
#include "shell/status.h"
#include "song_tools/music_files.h"
#include "song_tools/rolinfo_report.h"

namespace {

// Notes go to standard error and do not change the exit status, so the report on standard output
// can be piped on.
void say(const std::string& line) {
  std::fprintf(stderr, "rolinfo: %s\n", line.c_str());
}

// Returns the status so that a caller can report and leave in one statement.
int fail(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "rolinfo: %s: %s\n", shell::escaped(file).c_str(), what.c_str());
  return shell::kUnusable;
}

// Writes the report to standard output; every write error counts.
bool write_out(const std::string& text, std::string& error) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than offered, as on a pipe, so the loop goes on from where it
    // stopped.
    const ssize_t wrote = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A return of zero sets no errno, so it is reported as a full device rather than with a stale
    // error.
    if (wrote <= 0) {
      error =
          "standard output: cannot be written: " + shell::errno_text(wrote < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) try {
  CLI::App app{"Tells what a ROL song holds.", "rolinfo"};
  std::string song;
  std::string bank;
  bool json = false;
  bool events = false;
  app.add_option("SONG", song, "the ROL song")->required();
  app.add_option("--bank", bank,
                 "the BNK bank that is asked for the instruments (default: SONG's name .BNK, "
                 "else STANDARD.BNK, beside the song)");
  app.add_flag("--json", json, "the same facts as JSON");
  app.add_flag("--events", events, "every event in the order the player takes them");
  if (const auto status = shell::parse(app, argc, argv)) return *status;

  if (const auto problem = music_files::song_file_problem(song)) return fail(song, *problem);
  if (!bank.empty()) {
    if (const auto problem = music_files::bank_problem(bank)) return fail(bank, *problem);
  }
  const auto song_file = music_files::input(song);
  if (!song_file) return fail(song, "not found");
  auto bank_file = bank.empty() ? std::nullopt : music_files::input(bank);
  if (!bank.empty() && !bank_file) return fail(bank, "not found");
  if (bank.empty()) {
    // rolplay's choice: the song's own bank, then STANDARD.BNK beside it, then the installed one.
    // Without any, the instruments are told without a bank.
    std::vector<music_files::Skipped> skipped;
    bank_file = music_files::choose_bank(song, skipped);
    if (!bank_file) {
      for (const auto& skip : skipped) {
        if (skip.present) say(skip.text + "; the instruments are told without a bank");
      }
    } else {
      for (const auto& skip : skipped) {
        if (skip.present) say(skip.text + "; using " + shell::escaped(bank_file->shown.string()));
      }
      if (bank_file->installed) {
        say("no bank beside the song; using " + bank_file->fallback);
      }
      bank = bank_file->shown.string();
    }
  }
  rolinfo::Inputs in{song, *song_file, std::nullopt, bank_file};
  if (bank_file) in.bank = bank;
  rolinfo::Problem problem;
  const auto info = rolinfo::collect(in, events, problem);
  if (!info) return fail(problem.file, problem.what);
  const auto format = json     ? rolinfo::Format::json
                      : events ? rolinfo::Format::events
                               : rolinfo::Format::text;
  const std::string text = rolinfo::report_text(in, *info, format, events);
  std::string error;
  if (!write_out(text, error)) {
    std::fprintf(stderr, "rolinfo: %s\n", error.c_str());
    return shell::kUnusable;
  }
  return shell::kDone;
} catch (...) {
  return shell::unexpected_failure("rolinfo");
}
