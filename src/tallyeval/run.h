// A run of tallyeval: what its command line asks for, and the two kinds of run.
#pragma once

#include <optional>
#include <string>

namespace tallyeval {

struct Options {
  std::string model;      // the model to score with; empty with --cv
  std::string coding;     // FASTA of coding records; "-" standard input
  std::string noncoding;  // FASTA of non-coding records
  std::string tsv;        // --tsv FILE, empty for none
  std::string plot;       // --plot FILE (.svg or .png), empty for none
  bool json = false;
  std::optional<int> folds;  // --cv K: cross-validate instead of scoring `model`
  int min_order = 0, max_order = 8;
  int threads = 1;
  bool verbose = false;
};

// Scores the two files with the model, or cross-validates the orders with --cv, and writes
// what `options` asks for; returns the exit status. The report goes to standard output, every
// message to standard error.
int run(const Options& options);

}  // namespace tallyeval
