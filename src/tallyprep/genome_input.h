// The inputs of a tallyprep run: each opened once ("-", a pipe and a FIFO as well as a file),
// its format told by its first bytes, and its reader chosen from a table keyed by that format.
#pragma once

#include <string>
#include <vector>

#include "annotation.h"
#include "input.h"

namespace tallyprep {

struct GenomeInput {
  std::string name;  // as given; "-" is standard input
  LineReader lines;  // nothing taken from it yet
  InputFormat format = InputFormat::kUnknown;
};

// Opens `name` and tells its format. False with `error` (kind kOpen: "cannot open"; kRead:
// "cannot read") when it cannot be opened or read, or (kind kContent) holds nothing.
[[nodiscard]] bool open_genome_input(const std::string& name, GenomeInput& input, ReadError& error);

// Reads the genome from the inputs, each read once: an annotation alone (GenBank, EMBL, GFF3
// with a ##FASTA section), or a FASTA genome and a GFF3 annotation in either order. The
// sequences go to `genome`, the features to `each_feature` in input order once `genome` is
// complete. With `sequences_only` (--orfs), one input of any of these formats gives its
// sequences and no features. `annotation_name` is the name of the input that holds the
// features, set before the first feature is handed over. False with `error` when a reader or
// `each_feature` fails, or the formats make no annotated genome (kind kContent, line 0; the file
// is empty when the message names no single input).
[[nodiscard]] bool read_genome_inputs(std::vector<GenomeInput>& inputs, bool sequences_only,
                                      std::vector<SequenceRecord>& genome,
                                      const FeatureSink& each_feature, std::string& annotation_name,
                                      ReadError& error);

}  // namespace tallyprep
