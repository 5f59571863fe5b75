// Annotated genomes: the sequences of a genome and the features placed on them, in the order of
// the input, as every reader of this library hands them over (GenBank and EMBL in flatfile.h,
// GFF3 in gff3.h, a genome of any of these formats or FASTA in genome.h); CDS extraction in
// extract.h, the GFF3 writer in gff3_writer.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "genetic_code.h"
#include "seqio.h"

namespace annotation {

// The vocabulary of sequence input and genetic codes that the readers speak.
using nucleotides::codon_index;
using nucleotides::find_genetic_code;
using nucleotides::GeneticCode;
using nucleotides::kCodonBase;
using seqio::Format;
using seqio::LineReader;
using seqio::NoticeSink;
using seqio::ReadError;
using seqio::SequenceRecord;

// A stretch of one sequence: 0-based, half-open [start, end), on the direct strand.
struct Span {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

enum class FeatureType : std::uint8_t {
  kCds,
  kGene,
  kRna,         // any RNA feature (rRNA, tRNA, ncRNA, tmRNA, misc_RNA, ...)
  kPseudogene,  // a pseudogene feature of its own (GenBank/EMBL "gene" with /pseudo counts as
                // kGene)
  kOther,       // anything else; never occupies sequence, never kept
};

struct Feature {
  FeatureType type = FeatureType::kOther;
  std::string seqid;  // the sequence it lies on: GFF3 column 1, GenBank/EMBL ACCESSION.VERSION
                      // (the LOCUS / ID name when there is no version)
  std::vector<Span> parts;      // in the order they are read on the feature's strand: ascending on
                                // the direct strand, descending on the complementary strand
  bool reverse = false;         // on the complementary strand
  bool partial_start = false;   // the 5' end (on its strand) is not the real start ('<', partial)
  bool partial_end = false;     // the 3' end is not the real end ('>')
  bool pseudo = false;          // /pseudo, /pseudogene, a pseudogene parent, pseudo=true
  int codon_start = 1;          // 1 to 3: first base of the first complete codon (GFF3 phase + 1)
  int transl_table = 0;         // genetic code named by the feature; 0 when not given
  bool order_location = false;  // GenBank order(...): parts need not be joined
  bool bad_location = false;    // a part lies outside its sequence
  bool unusable_location = false;  // cannot be assembled from this file: a part on another
                                   // record (ACCESSION:...), parts on both strands, or an
                                   // uncertain base (102.110); such parts are left out of `parts`
  std::string name;                // ID, locus_tag or gene, the first that exists; may be empty
  std::string location;            // the location as the input writes it, for messages; output
                                   // headers show the parts, "1-10,20-40(+)", for every format
  std::size_t line = 0;            // line of the annotation file where the feature starts
};

struct Annotation {
  std::vector<SequenceRecord> sequences;  // in input order
  std::vector<Feature> features;          // in input order
};

// Takes each feature as a reader makes it, in input order, once the genome is complete; it may
// move from the feature. False stops the reader, which then returns false with the `error` the
// sink set.
using FeatureSink = std::function<bool(Feature& feature, ReadError& error)>;

// The kind of a GenBank/EMBL feature key or a GFF3 type: "CDS", "gene", "pseudogene", any
// name ending in "RNA" (rRNA, tRNA, tmRNA, ncRNA, misc_RNA, ...), else kOther.
FeatureType feature_type(std::string_view key);

// The message for a feature on a sequence `name` that `genome` lacks, without file and line:
// 'the genome has no sequence "X"; it has: a, b, c, d, e and 70 more' (at most
// kNamesShown names, in genome order; "it has none" for an empty genome).
std::string missing_sequence_message(std::string_view name,
                                     const std::vector<SequenceRecord>& genome);
constexpr std::size_t kNamesShown = 5;

}  // namespace annotation
