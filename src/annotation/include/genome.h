// Genomes as programs take them: each input opened once ("-", a pipe and a FIFO as well as a
// file), its format told by its first bytes, its reader chosen from a table keyed by that format.
// A genome is FASTA, a GenBank or EMBL flat file, or GFF3 with a ##FASTA section, plain or gzip;
// its FASTA is read by the rules of genomes (seqio.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "annotation.h"
#include "seqio.h"

namespace annotation {

struct GenomeInput {
  std::string name;  // as given; "-" is standard input
  LineReader lines;  // nothing taken from it yet
  Format format = Format::kUnknownText;
};

// Opens `name` and tells its format. False with `error` (kind kOpen: "cannot open"; kRead:
// "cannot read") when it cannot be opened or read, or (kind kContent) holds nothing.
[[nodiscard]] bool open_genome_input(const std::string& name, GenomeInput& input, ReadError& error);

// Reads the genome from the inputs, each read once: an annotation alone (GenBank, EMBL, GFF3
// with a ##FASTA section), or a FASTA genome and a GFF3 annotation in either order. The
// sequences go to `genome`, the features to `each_feature` in input order once `genome` is
// complete. With `sequences_only` (--orfs), one input of any of these formats gives its
// sequences and no features. `annotation_name` is the name of the input that holds the
// features, set before the first feature is handed over. What the readers pass over (an empty
// FASTA record) goes to `notice`. False with `error` when a reader or `each_feature` fails, or
// the formats make no annotated genome (kind kContent, line 0; the file is empty when the
// message names no single input).
[[nodiscard]] bool read_genome_inputs(std::vector<GenomeInput>& inputs, bool sequences_only,
                                      std::vector<SequenceRecord>& genome,
                                      const FeatureSink& each_feature, std::string& annotation_name,
                                      ReadError& error, const NoticeSink& notice = {});

// The sequences of one genome, one at a time, so that a program holds one sequence while it
// works on it (GFF3 alone is read whole first: its sequences come after its features). Any
// format a genome may have; FASTA by the rules of genomes.
class GenomeReader {
 public:
  enum class Status { kSequence, kEnd, kError };

  GenomeReader();
  ~GenomeReader();
  GenomeReader(const GenomeReader&) = delete;
  GenomeReader& operator=(const GenomeReader&) = delete;

  // Opens `name` and tells its format. False with `error` when it cannot be opened or read, or
  // is no genome (the message says what it looks like). What the reader passes over goes to
  // `notice`.
  [[nodiscard]] bool open(const std::string& name, ReadError& error, NoticeSink notice = {});
  // What the input holds; known once open() succeeded.
  Format format() const;
  // The lines read, for a progress line (set_progress) or the bytes read so far.
  LineReader& lines();

  // The next sequence into `record` (kSequence), kEnd after the last, kError with `error`.
  // A genome without any sequence is an error at its end ("the genome holds no sequence").
  [[nodiscard]] Status next(SequenceRecord& record, ReadError& error);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Reads the sequences of the genome `name` alone, of any format a genome may have, into
// `genome` (circular as a flat file's records say). False with `error` when it cannot be opened
// or read, holds no sequence, or is not a genome (protein FASTA, FASTQ, ...: the message says
// what it looks like).
[[nodiscard]] bool read_genome(const std::string& name, std::vector<SequenceRecord>& genome,
                               ReadError& error, const NoticeSink& notice = {});

}  // namespace annotation
