// tallyhead: prints the name, author, order and note of the matrix files named on the command
// line. The loader's texts on standard error never show.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cliapp.h"
#include "summary.h"

namespace {

// Every name summarised: kExitOk. Bad arguments, a name not found or not loaded, standard
// output not written: kExitFailure.
using cliapp::kExitFailure;
using cliapp::kExitOk;

constexpr char kUsage[] = "USAGE: tallyhead <matrix-file> [<matrix-file2> ...]\n";

constexpr char kHelp[] =
    "Usage: tallyhead [options] <matrix-file> [<matrix-file> ...]\n"
    "\n"
    "Prints the name, author, order and notes of transition-matrix files. Names that do not\n"
    "begin with / are looked up along MATPATH, the installation's matrix directory and the\n"
    "current directory.\n"
    "\n"
    "Options:\n"
    "  --all            also the copyright notice (Rights), the creation date (Date) and the\n"
    "                   program that wrote the file (Maker)\n"
    "  --json           one JSON object per file (JSON Lines): path, encoding, order, name,\n"
    "                   author, copyright, date, creator, notes, custom_codon_table\n"
    "  -h, --help       this help\n"
    "  -V, --version    the version\n"
    "  --               ends the options, so that a file named -x can be shown\n"
    "\n"
    "Example:\n"
    "  tallyhead --json models/*.mat | jq -r .name\n";

struct Options {
  bool all = false;
  bool json = false;
  std::vector<std::string> files;
};

// Parses the command line; an exit status when the run ends here (help, version, usage).
std::optional<int> parse_command_line(int argc, char** argv, Options& o) {
  if (argc < 2) {
    std::fputs(kUsage, stdout);
    return kExitFailure;
  }
  cliapp::CommandLine cli("tallyhead", "", "");
  cli.fixed_help(kHelp);
  cli.fixed_usage(kUsage);
  cli.flag("--all", o.all, "");
  cli.flag("--json", o.json, "");
  cli.positionals(o.files, "FILE", "");
  if (std::optional<int> status = cli.parse(argc, argv)) return status;
  if (o.files.empty()) {  // only options: as without any argument
    std::fputs(kUsage, stdout);
    return kExitFailure;
  }
  return std::nullopt;
}

int run(int argc, char** argv) {
  Options options;
  if (std::optional<int> status = parse_command_line(argc, argv, options)) return *status;
  return tallyhead::summarize_files(options.files, options.json, options.all);
}

}  // namespace

int main(int argc, char** argv) { return cliapp::run_program("tallyhead", argc, argv, run); }
