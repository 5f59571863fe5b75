// tallyshow: prints every probability of the matrix files named on the command line.
#include <cstdio>
#include <cstdlib>

#include "matrixfile.h"
#include "show.h"

namespace {

constexpr int kExitUsage = 1;  // no argument, or no memory for the directory list
constexpr int kExitDone = 0;   // also when some files were not found or did not load
constexpr float kFloor = 1e-6f;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("USAGE: tallyshow <matrix-file> [ <matrix-file2> ...]\n");
    return kExitUsage;
  }
  matrixfile::Text pathlist = matrixfile::build_path_list(std::getenv("MATPATH"));
  if (!pathlist) {
    std::perror(argv[0]);
    return kExitUsage;
  }
  for (int i = 1; i < argc; ++i) {
    matrixfile::Text path = matrixfile::find_matrix_file(argv[i], pathlist.get());
    if (!path) {
      std::fprintf(stderr, "ERROR: %s not found.\n", argv[i]);
      continue;
    }
    if (matrixfile::MatrixPtr model{matrixfile::load_matrix(path.get(), kFloor)}) {
      tallyshow::print_model(*model, path.get(), stdout);
    }
  }
  return kExitDone;
}
