#include "shell/options.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "shell/status.h"

namespace shell {

namespace {

// The value of an option's text as a number, or nothing when it is not wholly one.
std::optional<double> as_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

// A validator whose `problem` returns what is wrong with a finite value, or nothing.
CLI::Validator checked(const std::string& description, std::function<std::string(double)> problem) {
  return CLI::Validator(
      [description, problem = std::move(problem)](std::string& input) -> std::string {
        const auto value = as_number(input);
        if (!value || !std::isfinite(*value)) return description + ", not '" + input + "'";
        const std::string wrong = problem(*value);
        return wrong.empty() ? wrong : wrong + ", not '" + input + "'";
      },
      description);
}

// The message of a CLI11 error, in one line without CLI11's own wording where ours is clearer.
std::string short_message(const CLI::ParseError& e) {
  std::string text = e.what();
  // "--rate: 1 required INT:from 8000 to 192000 missing": the option without its value.
  const auto colon = text.find(": ");
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr && colon != std::string::npos &&
      text.size() > 8 && text.compare(text.size() - 8, 8, " missing") == 0) {
    return text.substr(0, colon) + ": needs a value";
  }
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The first argument that looks like an option the app does not know, for a command line that
// both lacks a required argument and has a mistyped option: the option is the better report.
std::optional<std::string> unknown_option(CLI::App& app, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-' || as_number(arg)) {
      // An app of subcommands names its subcommand first.
      const auto named = app.get_subcommands([&](CLI::App* sub) { return sub->check_name(arg); });
      const bool commands = !app.get_subcommands([](CLI::App*) { return true; }).empty();
      if (i == 1 && commands && named.empty()) {
        return "command " + arg;
      }
      continue;
    }
    if (arg[1] == '-') {
      arg = arg.substr(0, arg.find('='));
    } else {
      arg = arg.substr(0, 2);
    }
    if (app.get_option_no_throw(arg) == nullptr && arg != "-h" && arg != "--help") {
      return "option " + arg;
    }
  }
  return std::nullopt;
}

// The edits (a letter added, dropped, changed, or two beside each other swapped) between `a`
// and `b`.
std::size_t edits_between(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

// The long option of `apps` nearest to `typed` (an option none of them knows), when one alone is
// near: a short name within one edit, a longer one within two.
std::optional<std::string> near_option(const std::vector<const CLI::App*>& apps,
                                       const std::string& typed) {
  std::string word = typed;
  while (!word.empty() && word.front() == '-') word.erase(word.begin());
  if (word.empty()) return std::nullopt;
  const std::size_t reach = word.size() <= 4 ? 1 : 2;
  std::size_t best = reach + 1;
  std::vector<std::string> nearest;
  for (const CLI::App* app : apps) {
    for (const CLI::Option* option : app->get_options()) {
      for (const std::string& name : option->get_lnames()) {
        const std::size_t edits = edits_between(word, name);
        if (edits < best) {
          best = edits;
          nearest.clear();
        }
        if (edits == best && std::find(nearest.begin(), nearest.end(), name) == nearest.end()) {
          nearest.push_back(name);
        }
      }
    }
  }
  if (nearest.size() != 1) return std::nullopt;
  return "--" + nearest.front();
}

// "; did you mean --bank?" for the first option on the command line that the app does not know,
// when one option is near it; else nothing.
std::string suggestion(CLI::App& app, int argc, const char* const* argv) {
  std::vector<const CLI::App*> apps = {&app};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-' || as_number(arg)) {
      // Past a subcommand's name, its options are the ones meant.
      const auto named = app.get_subcommands([&](CLI::App* sub) { return sub->check_name(arg); });
      if (!named.empty()) apps = {&app, named.front()};
      continue;
    }
    const std::string name = arg.substr(0, arg.find('='));
    const bool known = std::any_of(apps.begin(), apps.end(), [&](const CLI::App* a) {
      return a->get_option_no_throw(name.size() > 2 && name[1] != '-' ? name.substr(0, 2) : name) !=
             nullptr;
    });
    if (known || name == "-h" || name == "--help") continue;
    const auto near = near_option(apps, name);
    return near ? "; did you mean " + *near + "?" : std::string{};
  }
  return {};
}

}  // namespace

std::string number_text(double value) {
  char text[32];
  if (value == std::floor(value) && std::fabs(value) < 1e6) {
    std::snprintf(text, sizeof text, "%.0f", value);  // 604800, not 6.048e+05
    return text;
  }
  // Six digits at least, so that a million reads "1e+06", as %g writes it.
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

CLI::Validator range(double low, double high) {
  const std::string text = "from " + number_text(low) + " to " + number_text(high);
  return checked(text, [=](double v) { return v >= low && v <= high ? "" : text; });
}

CLI::Validator at_least(double low, double high) {
  const std::string text = number_text(low) + " or more";
  return checked(text, [=](double v) {
    if (v < low) return text;  // NOLINT(performance-no-automatic-move): the check runs again
    return v > high ? "at most " + number_text(high) : std::string{};
  });
}

CLI::Validator above(double low, double high) {
  const std::string text = "more than " + number_text(low);
  return checked(text, [=](double v) {
    if (v <= low) return text;  // NOLINT(performance-no-automatic-move): the check runs again
    return v > high ? "at most " + number_text(high) : std::string{};
  });
}

CLI::Validator whole_number(double limit) {
  return CLI::Validator(
      [limit](std::string& input) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(input.c_str(), &end);
        if (input.empty() || *end != '\0' || !(std::fabs(value) < limit)) return "";
        if (value != std::floor(value)) return "a whole number, not '" + input + "'";
        input = std::to_string(static_cast<long long>(value));
        return "";
      },
      "");
}

std::optional<int> parse(CLI::App& app, int argc, const char* const* argv) {
  signal(SIGPIPE, SIG_IGN);  // a reader gone is a write error, which each program reports
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return kDone;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return kDone;
  } catch (const CLI::RequiredError& e) {
    const auto unknown = unknown_option(app, argc, argv);
    std::fprintf(stderr, "%s: %s%s (see --help)\n", app.get_name().c_str(),
                 unknown ? ("unknown " + *unknown).c_str() : short_message(e).c_str(),
                 unknown ? suggestion(app, argc, argv).c_str() : "");
    return kBadUse;
  } catch (const CLI::ParseError& e) {
    const bool extras = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr;
    std::fprintf(stderr, "%s: %s%s (see --help)\n", app.get_name().c_str(),
                 short_message(e).c_str(), extras ? suggestion(app, argc, argv).c_str() : "");
    return kBadUse;
  }
  return std::nullopt;
}

}  // namespace shell
