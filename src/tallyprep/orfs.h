// A self-training set from a bare genome: long open reading frames on both strands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "annotation.h"
#include "extract.h"
#include "genetic_code.h"
#include "genome.h"
#include "location.h"
#include "nucleotides.h"

namespace tallyprep {

// tallyprep speaks the annotation library's vocabulary.
using annotation::coding_header;
using annotation::codon_index;
using annotation::collecting_sink;
using annotation::cut_noncoding;
using annotation::ExtractOptions;
using annotation::ExtractResult;
using annotation::FastaEntry;
using annotation::Feature;
using annotation::FeatureSink;
using annotation::find_genetic_code;
using annotation::format_location;
using annotation::GeneticCode;
using annotation::GenomeInput;
using annotation::kCodonBase;
using annotation::kMinCodingLength;
using annotation::kSkipReasons;
using annotation::ReadError;
using annotation::RecordSink;
using annotation::screen_coding;
using annotation::SequenceRecord;
using annotation::Skipped;
using annotation::SkipReason;
using annotation::Span;
using annotation::TrainingSetBuilder;
using nucleotides::reverse_complement;

struct OrfOptions {
  int table = 11;                   // genetic code: its stop codons end ORFs
  std::int64_t min_length = 300;    // shortest ORF kept, start and stop codon included
  std::int64_t max_overlap = 20;    // bases a kept ORF may share with a longer kept one; below
                                    // min_length
  std::int64_t min_noncoding = 50;  // shortest non-coding stretch kept
  std::vector<std::string> starts = {"ATG", "GTG", "TTG"};  // codons that begin an ORF
};

// An ORF on one sequence: [start, end) on the direct strand, stop codon included.
struct Orf {
  std::size_t sequence = 0;  // index into the genome
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool reverse = false;
  std::int64_t length() const { return end - start; }
};

struct OrfResult {
  std::vector<Orf> candidates;  // every ORF of at least min_length, before overlaps are resolved
  std::vector<Orf> kept;        // the coding records: by sequence, then by start
  // The records, when find_long_orfs() is called without a sink.
  std::vector<FastaEntry> coding;
  std::vector<FastaEntry> noncoding;
  std::int64_t noncoding_kept = 0;  // records made, with or without a sink
  std::int64_t noncoding_short = 0;
  std::int64_t refused = 0;  // ORFs the trainer's screen would refuse (a TAA/TAG read as sense)
};

// Every ORF runs from the first start codon after an in-frame stop to the next in-frame stop
// (an ORF needs both stops, so none hangs over a sequence end); a codon with a letter other than
// A, C, G, T ends the search in its frame until the next stop. Among ORFs of at least min_length
// the longest are kept first, each as long as it shares at most max_overlap bases with those
// kept before it. Non-coding stretches lie outside every candidate on either strand, as
// cut_noncoding() cuts them. The records go to `sink` as they are made or, without one, to
// result.coding and result.noncoding. False when the options are unusable (an unknown table, a
// start codon that is none, an overlap not below min_length), with the reason in `error`.
[[nodiscard]] bool find_long_orfs(const std::vector<SequenceRecord>& genome,
                                  const OrfOptions& options, OrfResult& result, std::string& error);
[[nodiscard]] bool find_long_orfs(const std::vector<SequenceRecord>& genome,
                                  const OrfOptions& options, const RecordSink& sink,
                                  OrfResult& result, std::string& error);

}  // namespace tallyprep
