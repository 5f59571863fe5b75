// What every annotation reader of tallyprep hands over: the sequences of a genome and the
// features placed on them, in the order of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyprep {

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

struct SequenceRecord {
  std::string name;       // first word of the FASTA header, GFF3 seqid, GenBank/EMBL record name
  std::string sequence;   // letters as read, upper case
  bool circular = false;  // GenBank "circular" in LOCUS, EMBL "circular" topology
};

struct Annotation {
  std::vector<SequenceRecord> sequences;  // in input order
  std::vector<Feature> features;          // in input order
};

// Why a reader stopped: the file, the line (0 when no line is at fault: the file could not be
// opened or read, which `kind` tells) and the text of the message.
struct ReadError {
  enum class Kind : std::uint8_t {
    kContent,  // the file was read, and what it holds is at fault
    kOpen,     // the file could not be opened: it does not exist, or may not be read
    kRead,     // reading stopped part way: an I/O error, or damaged or truncated gzip data
  };
  std::string file;
  std::size_t line = 0;
  std::string message;
  Kind kind = Kind::kContent;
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

}  // namespace tallyprep
