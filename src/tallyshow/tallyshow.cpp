// tallyshow: prints every probability of the matrix files named on the command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cliapp.h"
#include "matrixfile.h"
#include "show.h"

namespace {

// Every name shown: kExitOk. Bad arguments, no memory for the directory list, a name not found
// or not loaded, standard output not written: kExitFailure.
using cliapp::kExitFailure;
using cliapp::kExitOk;

constexpr char kUsage[] = "USAGE: tallyshow <matrix-file> [ <matrix-file2> ...]\n";

constexpr char kHelp[] =
    "Usage: tallyshow [options] <matrix-file> [<matrix-file> ...]\n"
    "\n"
    "Prints every probability of transition-matrix files: the file, name, author and order,\n"
    "then the transitions of the direct and the complementary strand and the initial\n"
    "probabilities of both, for coding frames 0, 1, 2 and non-coding DNA. Names that do not\n"
    "begin with / are looked up along MATPATH, the installation's matrix directory and the\n"
    "current directory.\n"
    "\n"
    "Options:\n"
    "  --tsv            tab-separated values instead: one header row (section, strand,\n"
    "                   context, next, frame0, frame1, frame2, noncoding), then one row per\n"
    "                   probability, each as the float it is (%.9g)\n"
    "  -h, --help       this help\n"
    "  -V, --version    the version\n"
    "  --               ends the options, so that a file named -x can be shown\n"
    "\n"
    "Example:\n"
    "  tallyshow --tsv model.mat > model.tsv\n";

struct Options {
  bool tsv = false;
  std::vector<std::string> files;
};

// Parses the command line; an exit status when the run ends here (help, version, usage).
std::optional<int> parse_command_line(int argc, char** argv, Options& o) {
  if (argc < 2) {
    std::fputs(kUsage, stdout);
    return kExitFailure;
  }
  cliapp::CommandLine cli("tallyshow", "", "");
  cli.fixed_help(kHelp);
  cli.fixed_usage(kUsage);
  cli.flag("--tsv", o.tsv, "");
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
  return tallyshow::show_files(options.files, options.tsv);
}

}  // namespace

int main(int argc, char** argv) { return cliapp::run_program("tallyshow", argc, argv, run); }
