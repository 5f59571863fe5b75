// The trainer's run: the checks made before any input is read, one training pass over the
// coding and one over the non-coding file, the estimate, the header texts and the matrix file.
#pragma once

#include <optional>
#include <string>

namespace seqtally {

// What the command line asks for.
struct TrainerRun {
  std::string coding_path, noncoding_path;  // "-" is standard input
  std::string order_text;                   // as typed
  std::string output_path;                  // "-" is standard output
  bool no_note = false;                     // -x
  bool batch = false;                       // no prompts, standard input not read
  bool quiet = false;                       // no progress line
  std::optional<std::string> name, author, copyright, notes, notes_file;
};

// Runs the trainer and returns the exit status; every message goes to standard error (the
// prompts and "done." to standard output, or to standard error when the matrix file goes there).
int train_and_write(const TrainerRun& run);

}  // namespace seqtally
