// A run of tallyscan: what its command line asks for, and the run itself.
#pragma once

#include <cstdint>
#include <string>

namespace tallyscan {

// Windows that show the frame of bacterial genes clearly: see the man page.
inline constexpr std::int64_t kDefaultWindow = 120;
inline constexpr std::int64_t kDefaultStep = 12;

struct Options {
  std::string model;   // a name along MATPATH, or a path (with a '/')
  std::string genome;  // FASTA, GenBank, EMBL or GFF3 with its sequences; "-" standard input
  std::string prefix;  // -o: the tracks' prefix; empty for none
  bool bigwig = false;
  std::int64_t window = kDefaultWindow;
  std::int64_t step = kDefaultStep;
  std::string plot;        // the picture of `region`; empty for none
  std::string region;      // SEQ:START-END, checked by parse_region()
  std::string annotation;  // GenBank, EMBL or GFF3 of the genome; empty for none
  int table = 11;          // a known genetic code
  bool json = false;
};

// Scores the genome and writes what `options` asks for; returns the exit status. Every message
// goes to standard error, the summary to standard output.
int run(const Options& options);

}  // namespace tallyscan
