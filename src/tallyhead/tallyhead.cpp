// tallyhead: prints the name, author, order and note of the matrix files named on the command
// line. Standard error is discarded for the whole run, so the loader's texts never show.
#include <cstdio>
#include <cstdlib>

#include "matrixfile.h"

namespace {

constexpr int kExitUsage = 1;  // no argument
constexpr int kExitDone = 0;   // also when some files were not found or did not load
constexpr float kFloor = 1e-6f;

void print_summary(const matrixfile::MatrixModel& model, const char* resolved) {
  std::printf("%s:\n", resolved);
  if (model.name) std::printf("\tName   = %s\n", model.name.get());
  if (model.author) std::printf("\tAuthor = %s\n", model.author.get());
  std::printf("\tOrder  = %i\n", model.order);
  if (model.note) std::printf("\tNote   = %s\n", model.note.get());
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("USAGE: tallyhead <matrix-file> [<matrix-file2> ...]\n");
    return kExitUsage;
  }
  (void)std::freopen("/dev/null", "w", stderr);
  // Without memory for the list every name is only tried as it stands.
  matrixfile::Text pathlist = matrixfile::build_path_list(std::getenv("MATPATH"));
  for (int i = 1; i < argc; ++i) {
    matrixfile::Text path = matrixfile::find_matrix_file(argv[i], pathlist.get());
    if (!path) {
      std::printf("ERROR: matrix \"%s\" not found\n", argv[i]);
      continue;
    }
    if (matrixfile::MatrixPtr model{matrixfile::load_matrix(path.get(), kFloor)}) {
      print_summary(*model, path.get());
    }
  }
  return kExitDone;
}
