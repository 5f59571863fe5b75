// A run of tallyfind: what its command line asks for, and the run itself.
#pragma once

#include <string>

namespace tallyfind {

struct Options {
  std::string genome;      // FASTA, GenBank, EMBL or GFF3 with its sequences; "-" standard input
  std::string model;       // -m: a model to use; empty to train one on the genome
  std::string save_model;  // --save-model: where the model trained goes; empty for nowhere
  std::string prefix;      // -o: PREFIX.gff3, .faa, .fna; empty for GFF3 on standard output
  int table = 11;          // a known genetic code
  int threads = 1;         // at least 1
  bool closed = false;     // no gene may run off an edge
  bool circular = false;   // every sequence is circular
  bool json = false;       // the summary as JSON on standard output (needs `prefix`)
  bool quiet = false;      // no summary on standard error
};

// Finds the genes of the genome and writes what `options` asks for; returns the exit status.
// Messages and the summary go to standard error, the GFF3 (or the JSON summary) to standard
// output.
int run(const Options& options);

}  // namespace tallyfind
