// The command line of every program, through CLI11. This is the one file that includes CLI11:
// its header alone takes most of a minute to compile, once here instead of once per program.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cliapp.h"
#include "genetic_code.h"

namespace cliapp {
namespace {

// The help opens with the usage lines and the description; CLI11's generic synopsis is left
// out.
class UsageFormatter : public CLI::Formatter {
 public:
  explicit UsageFormatter(std::string usage) : usage_(std::move(usage)) {}
  std::string make_description(const CLI::App* app) const override {
    return usage_ + "\n" + app->get_description() + "\n";
  }
  std::string make_usage(const CLI::App*, std::string) const override { return ""; }

 private:
  std::string usage_;
};

// Adapts a Check to CLI11, which takes an empty result as a good value and any other text as the
// reason for a validation error, which parse() then reports. The empty description adds nothing to
// the help.
CLI::Validator validator(CommandLine::Check check) {
  return CLI::Validator([check = std::move(check)](std::string& value) { return check(value); },
                        "");
}

// An empty text would name no file, no region, no prefix.
CLI::Validator not_empty() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        return value.empty() ? "an empty value names nothing" : "";
      },
      "");
}

bool is_long(const std::string& arg) { return arg.size() > 2 && arg[0] == '-' && arg[1] == '-'; }
// A lone "-" is neither short nor long, so it counts as an ordinary word.
bool is_short(const std::string& arg) { return arg.size() > 1 && arg[0] == '-' && arg[1] != '-'; }

}  // namespace

// Holds the CLI11 parser beside this class's own records: note() fills short_flags and with_value
// as options are declared, and joined_flags() reads them before CLI11 runs. `program` must stay
// declared before `app`, which is built from it.
struct CommandLine::Impl {
  std::string program;
  std::string usage;
  CLI::App app;
  std::optional<std::string> fixed_help;
  std::optional<std::string> fixed_usage;
  bool separate_short_flags = false;
  bool positionals_at_end = false;
  std::set<char> short_flags;        // letters of the short flags ("-x")
  std::set<std::string> with_value;  // every name of an option that takes a value

  Impl(std::string name, std::string usage_lines, std::string description)
      : program(std::move(name)),
        usage(std::move(usage_lines)),
        app(std::move(description), program) {
    app.formatter(std::make_shared<UsageFormatter>(usage));
    app.set_help_flag("-h,--help", "Print this help message and exit");
    app.set_version_flag("-V,--version", version_line(program));
  }

  // Remembers which names take a value and which letters are flags, for the checks made
  // before CLI11 sees the arguments.
  void note(const std::string& names, bool takes_value) {
    // For "-o,--output" the first round takes "-o" and sets `from` to 3. The second takes
    // "--output" and sets `from` to 12, past the length of 11, which ends the loop. Names are kept
    // as written, so a space after a comma would become part of the name.
    std::size_t from = 0;
    while (from <= names.size()) {
      std::size_t comma = names.find(',', from);
      if (comma == std::string::npos) comma = names.size();
      const std::string name = names.substr(from, comma - from);
      if (takes_value) {
        with_value.insert(name);
      } else if (name.size() == 2 && name[0] == '-') {
        short_flags.insert(name[1]);
      }
      from = comma + 1;
    }
  }

  // "-xq" where x is a flag: wrong when short flags must stand alone. The words after the
  // first file name are file names when they must come last.
  std::optional<std::string> joined_flags(const std::vector<std::string>& args) const {
    // With flags -x and -q and an option -o that takes a value, "-xq" is returned. "-oxq" passes,
    // since it is -o with the value "xq", and so does "-o -xq", since the word after -o is skipped
    // as its value.
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg == "--") return std::nullopt;
      if (is_long(arg)) {
        // "--name=value" carries its value with it, so only the form without "=" uses up the next
        // word.
        if (arg.find('=') == std::string::npos && with_value.count(arg) != 0) ++i;
        continue;
      }
      if (is_short(arg)) {
        if (arg.size() == 2) {
          if (with_value.count(arg) != 0) ++i;
          continue;
        }
        if (short_flags.count(arg[1]) != 0) return arg;
        continue;
      }
      // Without positionals_at_end, options may still follow a file name and the scan goes on.
      if (positionals_at_end) return std::nullopt;
    }
    return std::nullopt;
  }

  int wrong(const std::string& what) const {
    // A fixed usage text replaces the whole message, so `what` is not shown.
    if (fixed_usage) {
      std::fputs(fixed_usage->c_str(), stderr);
    } else {
      // The usage text follows the ERROR line with nothing added between it and the last line, so
      // it must bring its own line feeds.
      std::fprintf(stderr, "ERROR: %s\n%sRun '%s --help' for all options.\n", what.c_str(),
                   usage.c_str(), program.c_str());
    }
    return kExitFailure;
  }
};

CommandLine::CommandLine(std::string program, std::string usage, std::string description)
    : impl_(std::make_unique<Impl>(std::move(program), std::move(usage), std::move(description))) {}

// Defined here because Impl is complete only in this file, and the unique_ptr needs the complete
// type to delete it.
CommandLine::~CommandLine() = default;

// CLI11 keeps a reference to `value` and writes to it during parse(), so the variable must live at
// least that long. The same holds for the variables given to option() and positionals().
void CommandLine::flag(const std::string& names, bool& value, const std::string& help) {
  impl_->note(names, false);
  impl_->app.add_flag(names, value, help);
}

void CommandLine::option(const std::string& names, std::string& value, const std::string& type,
                         const std::string& help) {
  impl_->note(names, true);
  impl_->app.add_option(names, value, help)->type_name(type)->check(not_empty());
}

void CommandLine::option(const std::string& names, std::optional<std::string>& value,
                         const std::string& type, const std::string& help) {
  impl_->note(names, true);
  // The callback runs only when the option is given, so a `value` that starts as nullopt still
  // tells "not given" after parse().
  impl_->app
      .add_option_function<std::string>(
          names, [&value](const std::string& text) { value = text; }, help)
      ->type_name(type);
}

void CommandLine::option(const std::string& names, int& value, const std::string& type,
                         const std::string& help, Check check) {
  impl_->note(names, true);
  CLI::Option* o = impl_->app.add_option(names, value, help)->type_name(type);
  // Records what `value` holds at this moment as the default shown in the help, so the variable
  // must be set before this call.
  o->capture_default_str();
  // A check left out is an empty std::function, which would throw if called.
  if (check) o->check(validator(std::move(check)));
}

void CommandLine::option(const std::string& names, std::optional<int>& value,
                         const std::string& type, const std::string& help, Check check) {
  impl_->note(names, true);
  CLI::Option* o = impl_->app
                       .add_option_function<int>(
                           names, [&value](const int& number) { value = number; }, help)
                       ->type_name(type);
  if (check) o->check(validator(std::move(check)));
}

void CommandLine::option(const std::string& names, std::int64_t& value, const std::string& type,
                         const std::string& help, Check check) {
  impl_->note(names, true);
  CLI::Option* o = impl_->app.add_option(names, value, help)->type_name(type);
  o->capture_default_str();
  if (check) o->check(validator(std::move(check)));
}

void CommandLine::option(const std::string& names, std::vector<std::string>& values, char delimiter,
                         const std::string& type, const std::string& help) {
  impl_->note(names, true);
  // One word a time, so that the file names after the option stay file names; the option may
  // be given again for more items.
  impl_->app.add_option(names, values, help)
      ->type_name(type)
      ->delimiter(delimiter)
      ->allow_extra_args(false)
      ->capture_default_str();
}

void CommandLine::positionals(std::vector<std::string>& values, const std::string& type,
                              const std::string& help) {
  // The name has no leading dash, which makes this a positional for CLI11. Being a vector, it
  // takes any number of words.
  impl_->app.add_option("files", values, help)->type_name(type);
}

void CommandLine::exclusive(const std::string& a, const std::string& b) {
  // get_option() throws for a name it does not know, so both options must be declared before this
  // call.
  impl_->app.get_option(a)->excludes(impl_->app.get_option(b));
}

void CommandLine::positionals_at_end() {
  // Set in two places that must agree: joined_flags() stops at the first file name by this one,
  // CLI11 by its own. Without this one, a later file named "-xq" could be refused as joined flags.
  impl_->positionals_at_end = true;
  impl_->app.positionals_at_end();
}

void CommandLine::footer(std::string text) { impl_->app.footer(std::move(text)); }

void CommandLine::separate_short_flags() { impl_->separate_short_flags = true; }

void CommandLine::fixed_help(std::string text) { impl_->fixed_help = std::move(text); }

void CommandLine::fixed_usage(std::string text) { impl_->fixed_usage = std::move(text); }

std::optional<int> CommandLine::parse(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parse(std::move(args));
}

std::optional<int> CommandLine::parse(std::vector<std::string> args) {
  if (impl_->separate_short_flags) {
    // Must run before CLI11, which would itself split "-xq" into -x and -q. The whole command line
    // is looked at first, so "--help -xq" is a usage error, not a request for help.
    if (std::optional<std::string> joined = impl_->joined_flags(args)) {
      return impl_->wrong("short options must be given one by one, not as " + *joined);
    }
  }
  std::reverse(args.begin(), args.end());  // CLI11 takes the last argument first
  // The help and version exceptions derive from ParseError, so they are caught ahead of it;
  // otherwise --help would be reported as a wrong command line.
  try {
    impl_->app.parse(args);
  } catch (const CLI::CallForHelp&) {
    std::fputs(help().c_str(), stdout);
    return kExitOk;
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", version_line(impl_->program).c_str());
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    return impl_->wrong(e.what());
  }
  return std::nullopt;
}

bool CommandLine::given(const std::string& name) const {
  // Counts appearances on the command line, so an option given with its default value still counts
  // as given. The option must have been declared, or get_option() throws.
  return impl_->app.get_option(name)->count() > 0;
}

int CommandLine::usage_error(const std::string& what) const { return impl_->wrong(what); }

std::string CommandLine::help() const {
  if (impl_->fixed_help) return *impl_->fixed_help;
  return impl_->app.help();
}

CommandLine::Check whole_number_between(std::int64_t lo, std::int64_t hi) {
  // The limits are captured by value because the returned function outlives this call.
  return [lo, hi](const std::string& text) -> std::string {
    std::int64_t n = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, n);
    // `stop == end` refuses trailing text such as "12x"; `ec` refuses an empty text and numbers
    // that do not fit 64 bits. from_chars skips no spaces and takes no "+". For 1 to 64, "64"
    // passes, while "65" and "+5" fail.
    if (ec == std::errc() && stop == end && n >= lo && n <= hi) return "";
    return "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
           ", not '" + text + "'";
  };
}

CommandLine::Check whole_number_at_least(std::int64_t lo) {
  return [lo](const std::string& text) -> std::string {
    std::int64_t n = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, n);
    // There is no upper limit but that of the type: a number too large for 64 bits sets `ec` and
    // gets the same message.
    if (ec == std::errc() && stop == end && n >= lo) return "";
    return "must be a whole number of at least " + std::to_string(lo) + ", not '" + text + "'";
  };
}

CommandLine::Check known_genetic_code() {
  return [](const std::string& text) -> std::string {
    int code = 0;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(text.data(), end, code);
    // The lookup comes last, so it sees only a text that was a whole number to its end. A text
    // like "1x" gets the same message as an unknown number.
    if (ec == std::errc() && stop == end && nucleotides::find_genetic_code(code) != nullptr) {
      return "";
    }
    return "unknown genetic code " + text + " (known: " + nucleotides::known_genetic_codes() + ")";
  };
}

}  // namespace cliapp
