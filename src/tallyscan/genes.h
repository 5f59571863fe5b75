// The annotated genes a scan is held against: the CDS of an annotation (GenBank, EMBL or GFF3,
// read by tallyprep's readers), each with the genome frame of its codons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tallyscan {

struct Gene {
  std::string name;        // ID, locus_tag or gene; may be empty
  std::int64_t start = 0;  // [start, end) on the sequence, 0-based
  std::int64_t end = 0;
  int frame = 0;  // genome frame of its codons, 0 to 5 in kFrameNames order
  std::int64_t length() const { return end - start; }
};

struct AnnotatedSequence {
  std::string name;
  std::int64_t length = 0;  // letters of the annotation's own sequence
  std::vector<Gene> genes;  // by start, then end
};

// What an annotation gave.
struct GeneSet {
  std::vector<AnnotatedSequence> sequences;  // in the annotation's order
  std::size_t cds = 0;                       // CDS features read
  // CDS left out: pseudogenes, CDS of several parts (joins, frameshifts), and CDS whose location
  // lies outside the sequence or cannot be assembled from the file.
  std::size_t pseudo = 0, joined = 0, bad_location = 0;
  std::size_t genes() const;  // CDS kept
};

enum class GeneReadStatus {
  kOk,
  kFailed,      // the annotation is malformed, cannot be opened or is not an annotation
  kUnreadable,  // reading stopped part way: a read error, damaged or truncated gzip data
};

// Reads the annotation at `path`, told apart by content as tallyprep does. A GFF3 file without
// a ##FASTA section takes its sequences from `genome_path` when it is not null (the annotation's
// coordinates are checked against them); the caller passes null when the genome cannot be read a
// second time. On failure `why` says what went wrong, naming the file and line.
GeneReadStatus read_genes(const std::string& path, const std::string* genome_path, GeneSet& out,
                          std::string& why);

// The genes of a CDS on a sequence of `length` letters: its frame from its first complete codon
// (codon_start on its strand). Exposed for tests.
int cds_frame(bool reverse, std::int64_t start, std::int64_t end, int codon_start,
              std::int64_t length);

}  // namespace tallyscan
