// tallyshow: prints every probability of the matrix files named on the command line.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "matrixfile.h"
#include "show.h"

namespace {

constexpr int kExitDone = 0;     // every name shown
constexpr int kExitFailure = 1;  // no argument, no memory for the directory list, a name not
                                 // found or not loaded, or standard output not written
constexpr float kFloor = 1e-6f;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("USAGE: tallyshow <matrix-file> [ <matrix-file2> ...]\n");
    return kExitFailure;
  }
  matrixfile::Text pathlist = matrixfile::build_path_list(std::getenv("MATPATH"));
  if (!pathlist) {
    std::perror(argv[0]);
    return kExitFailure;
  }
  bool failed = false;
  bool output_lost = false;  // once standard output failed, nothing more is written to it
  for (int i = 1; i < argc; ++i) {
    matrixfile::Text path = matrixfile::find_matrix_file(argv[i], pathlist.get());
    if (!path) {
      std::fprintf(stderr, "ERROR: %s not found.\n", argv[i]);
      failed = true;
      continue;
    }
    matrixfile::MatrixPtr model{matrixfile::load_matrix(path.get(), kFloor)};
    if (!model) {
      failed = true;
      continue;
    }
    if (output_lost) continue;
    // Flushed file by file, so that a failure is told while its reason is still in errno.
    if (!tallyshow::print_model(*model, path.get(), stdout) || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "ERROR: could not write standard output: %s\n", std::strerror(errno));
      output_lost = true;
    }
  }
  return failed || output_lost ? kExitFailure : kExitDone;
}
