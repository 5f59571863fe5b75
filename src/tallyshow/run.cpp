// The viewer's run: every name resolved along the search path, loaded and shown in turn.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cliapp.h"
#include "show.h"

namespace tallyshow {

using cliapp::kExitFailure;
using cliapp::kExitOk;

int show_files(const std::vector<std::string>& files, bool tsv) {
  matrixfile::Text pathlist = matrixfile::build_path_list(std::getenv("MATPATH"));
  if (!pathlist) {
    std::perror("tallyshow");
    return kExitFailure;
  }
  bool failed = false;
  bool output_lost = false;  // once standard output failed, nothing more is written to it
  auto written = [&output_lost](bool ok) {
    // Flushed file by file, so that a failure is told while its reason is still in errno.
    if (!ok) cliapp::report_stdout_failure(errno);
    if (!ok || !cliapp::flush_stdout()) output_lost = true;
  };
  bool header_due = tsv;  // the one header row comes with the first file shown
  for (const std::string& name : files) {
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
    if (tsv) {
      bool ok = !header_due || print_tsv_header(stdout);
      header_due = false;
      written(ok && print_model_tsv(*model, stdout));
    } else {
      written(print_model(*model, path.get(), stdout));
    }
  }
  return failed || output_lost ? kExitFailure : kExitOk;
}

}  // namespace tallyshow
