// From an annotated genome to training records: the usable CDS on their coding strand, and the
// stretches between occupied features on the direct strand.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "annotation.h"
#include "genetic_code.h"
#include "seqtally_core.h"

namespace annotation {

// Why a CDS is not kept, in the order the checks are made.
enum class SkipReason : std::uint8_t {
  kPartial,
  kPseudo,
  kUnusableLocation,  // another record, both strands, order(...), an uncertain base
  kOutside,           // a part beyond the end of its sequence
  kUnknownCode,       // /transl_table names a code not known here
  kNonAcgt,
  kLength,  // not a multiple of 3
  kNoStart,
  kNoStop,
  kInternalStop,
  kTooShort,  // below kMinCodingLength
  kCount,
};
constexpr std::size_t kSkipReasons = static_cast<std::size_t>(SkipReason::kCount);

// Text for messages ("no start codon") and key for the JSON report ("no_start").
const char* skip_reason_text(SkipReason reason);
const char* skip_reason_key(SkipReason reason);

// The trainer refuses coding records shorter than order + 7 at its highest order.
constexpr std::int64_t kMinCodingLength = seqtally::kMaxOrder + 7;
static_assert(kMinCodingLength == 22);  // the help and the man page say 22
// Headers stay far below the trainer's header capacity of 16,383 bytes.
constexpr std::size_t kMaxHeaderLength = 1000;

struct FastaEntry {
  std::string header;  // without '>'
  std::string sequence;
};

// Where the training records go as they are made: every coding record first, in the order of
// the features, then the non-coding ones, by sequence in input order and then by position.
// Each call gets one record whose header (without '>') and sequence last for the call only.
struct RecordSink {
  using Record = std::function<void(std::string_view header, std::string_view sequence)>;
  Record coding;
  Record noncoding;
};

struct ExtractOptions {
  int table = 11;                   // genetic code of CDS without /transl_table
  std::int64_t min_noncoding = 50;  // shortest non-coding stretch kept
};

struct Skipped {
  SkipReason reason = SkipReason::kPartial;
  std::string header;    // as the coding record would be headed (coding_header())
  std::size_t line = 0;  // line of the annotation file where the feature starts
};

struct ExtractResult {
  // The records, when extract_training_set() is called without a sink.
  std::vector<FastaEntry> coding;     // in the order of the features
  std::vector<FastaEntry> noncoding;  // by sequence in input order, then by position
  std::int64_t coding_kept = 0;       // records made, with or without a sink
  std::int64_t noncoding_kept = 0;
  std::int64_t cds_read = 0;
  std::array<std::int64_t, kSkipReasons> skipped{};
  std::vector<Skipped> skipped_features;  // in input order
  std::int64_t noncoding_short = 0;       // stretches between features shorter than the minimum
};

// Builds a training set from features handed over one at a time, in input order: each usable
// CDS goes to the sink at once, the non-coding stretches when every feature is in, so that no
// more than one record is held at a time. `genome`, `options`, `annotation_path`, `sink` and
// `result` must outlive the builder, and `genome` must be complete when the first feature comes.
class TrainingSetBuilder {
 public:
  TrainingSetBuilder(const std::vector<SequenceRecord>& genome, const ExtractOptions& options,
                     const std::string& annotation_path, const RecordSink& sink,
                     ExtractResult& result);

  // Screens one feature and notes the bases it occupies. False when it names a sequence that
  // `genome` lacks; `error` then names `annotation_path` and the feature's line.
  [[nodiscard]] bool add(const Feature& feature, ReadError& error);

  // Cuts the non-coding stretches between the features of every sequence; call it once, after
  // the last add().
  void finish();

 private:
  const std::vector<SequenceRecord>& genome_;
  const ExtractOptions& options_;
  const std::string& annotation_path_;
  const RecordSink& sink_;
  ExtractResult& result_;
  const GeneticCode* default_code_;
  std::unordered_map<std::string, std::size_t> index_;  // sequence name -> index; made at the
                                                        // first feature
  std::vector<std::vector<Span>> occupied_;             // by sequence
  std::string coding_;                                  // the CDS being assembled
};

// Screens every CDS of `annotation` and cuts the non-coding stretches, into `sink` or, without
// one, into result.coding and result.noncoding. False when a feature names a sequence that
// `annotation` lacks; `error` then names `annotation_path` and the feature's line.
[[nodiscard]] bool extract_training_set(const Annotation& annotation, const ExtractOptions& options,
                                        const std::string& annotation_path, ExtractResult& result,
                                        ReadError& error);
[[nodiscard]] bool extract_training_set(const Annotation& annotation, const ExtractOptions& options,
                                        const std::string& annotation_path, const RecordSink& sink,
                                        ExtractResult& result, ReadError& error);

// A sink that appends each record to `coding` and `noncoding`.
RecordSink collecting_sink(std::vector<FastaEntry>& coding, std::vector<FastaEntry>& noncoding);

// The checks a coding sequence (start to stop codon, coding strand, upper case) must pass:
// nullopt-like kCount when it passes, else the first reason it fails. A sequence that passes
// the checks of `code` must also pass the trainer's own screen at its highest order, so that
// seqtally takes every record at any order (TAA and TAG before the last codon fail it whatever
// the code).
SkipReason screen_coding(std::string_view sequence, const GeneticCode& code);

// "name seqid:location" or "seqid:location", cut to kMaxHeaderLength bytes.
std::string coding_header(const std::string& name, const std::string& seqid,
                          const std::string& location);

// Hands `out` the stretches of `sequence` between the occupied spans `occupied` (any order, may
// overlap, clamped to the sequence), leaving out what lies before the first and after the last
// span; counts those kept in `kept` and those shorter than `min_length` in `too_short`. Sorts
// `occupied`.
void cut_noncoding(const SequenceRecord& sequence, std::vector<Span>& occupied,
                   std::int64_t min_length, const RecordSink::Record& out, std::int64_t& kept,
                   std::int64_t& too_short);
// The same, appending the stretches to `out`.
void cut_noncoding(const SequenceRecord& sequence, std::vector<Span> occupied,
                   std::int64_t min_length, std::vector<FastaEntry>& out, std::int64_t& too_short);

}  // namespace annotation
