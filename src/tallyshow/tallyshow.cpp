// tallyshow: prints every probability of the matrix files named on the command line.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "matrixfile.h"
#include "seqtally_version.h"
#include "show.h"

namespace {

constexpr int kExitDone = 0;     // every name shown; also --help and --version
constexpr int kExitFailure = 1;  // bad arguments, no memory for the directory list, a name not
                                 // found or not loaded, or standard output not written
constexpr float kFloor = 1e-6f;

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
  CLI::App app("tallyshow");
  app.set_help_flag("-h,--help");
  app.set_version_flag("-V,--version", "");
  app.add_flag("--tsv", o.tsv);
  app.add_option("files", o.files);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(kHelp, stdout);
    return kExitDone;
  } catch (const CLI::CallForVersion&) {
    std::printf("tallyshow %s\n", seqtally::kVersionText);
    return kExitDone;
  } catch (const CLI::ParseError&) {
    std::fputs(kUsage, stderr);
    return kExitFailure;
  }
  if (o.files.empty()) {  // only options: as without any argument
    std::fputs(kUsage, stdout);
    return kExitFailure;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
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
    if (!ok || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "ERROR: could not write standard output: %s\n", std::strerror(errno));
      output_lost = true;
    }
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
        matrixfile::load_matrix_from_stream(file.get(), path.get(), kFloor)};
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
  return failed || output_lost ? kExitFailure : kExitDone;
}
