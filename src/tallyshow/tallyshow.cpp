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
  matrixfile::Text pathlist = matrixfile::build_path_list(std::getenv("MATPATH"));
  if (!pathlist) {
    std::perror(argv[0]);
    return kExitFailure;
  }
  bool failed = false;
  bool output_lost = false;  // once standard output failed, nothing more is written to it
  auto written = [&output_lost](bool ok) {
    // Flushed file by file, so that a failure is told while its reason is still in errno.
    if (!ok) cliapp::report_stdout_failure(errno);
    if (!ok || !cliapp::flush_stdout()) output_lost = true;
  };
  bool header_due = options.tsv;  // the one header row comes with the first file shown
  for (const std::string& name : options.files) {
    auto [path, file] = matrixfile::open_matrix_file(name.c_str(), pathlist.get());
    if (!path) {
      std::fprintf(stderr, "ERROR: %s not found.\n", name.c_str());
      failed = true;
      continue;
    }
    matrixfile::MatrixPtr model{
        matrixfile::load_matrix_from_stream(file.get(), path.get(), matrixfile::kProbabilityFloor)};
    if (!model) {
      failed = true;
      continue;
    }
    if (output_lost) continue;
    if (options.tsv) {
      bool ok = !header_due || tallyshow::print_tsv_header(stdout);
      header_due = false;
      written(ok && tallyshow::print_model_tsv(*model, stdout));
    } else {
      written(tallyshow::print_model(*model, path.get(), stdout));
    }
  }
  return failed || output_lost ? kExitFailure : kExitOk;
}

}  // namespace

int main(int argc, char** argv) { return cliapp::run_program("tallyshow", argc, argv, run); }
