// A run of tallyprep: what its command line asks for, and the run itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallyprep {

struct Settings {
  std::vector<std::string> inputs;  // an annotation, or a FASTA genome and a GFF3 annotation
  std::string prefix;               // -o as given: a prefix or a folder
  bool orfs = false;
  int table = 11;
  std::int64_t min_noncoding = 50;
  std::int64_t min_orf = 300;
  std::int64_t max_overlap = 20;
  std::vector<std::string> starts = {"ATG", "GTG", "TTG"};  // upper case
  std::string report;                                       // --report FILE; empty for none
  bool verbose = false;
  bool quiet = false;  // no progress line
};

// Reads the inputs and writes the two training files (and the report) that `settings` asks
// for; returns the exit status. Every message goes to standard error.
int run(const Settings& settings);

}  // namespace tallyprep
