// tallyhead: prints the name, author, order and note of the matrix files named on the command
// line. Standard error is discarded for the whole run, so the loader's texts never show.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "matrixfile.h"

namespace {

constexpr int kExitDone = 0;     // every name summarised
constexpr int kExitFailure = 1;  // no argument, a name not found or not loaded, or standard
                                 // output not written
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
    return kExitFailure;
  }
  // Standard error is silenced for the loader's texts; a failure to write standard output has
  // nowhere else to be told, so it keeps the original stream.
  std::FILE* messages = nullptr;
  if (int fd = dup(STDERR_FILENO); fd >= 0) messages = fdopen(fd, "w");
  (void)std::freopen("/dev/null", "w", stderr);
  // Without memory for the list every name is only tried as it stands.
  matrixfile::Text pathlist = matrixfile::build_path_list(std::getenv("MATPATH"));
  bool failed = false;
  int write_error = 0;  // errno of the first failed write to standard output
  for (int i = 1; i < argc; ++i) {
    matrixfile::Text path = matrixfile::find_matrix_file(argv[i], pathlist.get());
    if (!path) {
      std::printf("ERROR: matrix \"%s\" not found\n", argv[i]);
      failed = true;
    } else if (matrixfile::MatrixPtr model{matrixfile::load_matrix(path.get(), kFloor)}) {
      print_summary(*model, path.get());
    } else {
      failed = true;
    }
    // Flushed name by name, so that a failure is caught while its reason is still in errno.
    if (write_error == 0 && std::fflush(stdout) != 0) write_error = errno != 0 ? errno : EIO;
  }
  if (write_error != 0) {
    if (messages != nullptr) {
      std::fprintf(messages, "ERROR: could not write standard output: %s\n",
                   std::strerror(write_error));
    }
    failed = true;
  }
  if (messages != nullptr) std::fclose(messages);
  return failed ? kExitFailure : kExitDone;
}
