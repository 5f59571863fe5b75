// Assembling and screening CDS, and cutting the stretches between features.
#include "extract.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "location.h"
#include "nucleotides.h"

namespace annotation {

// Builds a training set from annotated sequences: screened coding sequences on one side, the
// stretches between features on the other. TrainingSetBuilder::add() takes one feature at a time,
// notes its spans as occupied and, for a CDS, joins the parts, screens them and either passes the
// bases to the sink or counts a SkipReason. finish() then runs cut_noncoding() over the spans
// gathered per sequence, so it must follow the last add(). SkipReason::kCount doubles as the mark
// of a CDS that passed. extract_training_set() drives this order over a whole Annotation.
const char* skip_reason_text(SkipReason reason) {
  switch (reason) {
    case SkipReason::kPartial:
      return "partial";
    case SkipReason::kPseudo:
      return "pseudogene";
    case SkipReason::kUnusableLocation:
      return "location not in this file or not joined";
    case SkipReason::kOutside:
      return "outside its sequence";
    case SkipReason::kUnknownCode:
      return "unknown genetic code";
    case SkipReason::kNonAcgt:
      return "letters other than A, C, G, T";
    case SkipReason::kLength:
      return "length not a multiple of 3";
    case SkipReason::kNoStart:
      return "no start codon";
    case SkipReason::kNoStop:
      return "no stop codon";
    case SkipReason::kInternalStop:
      return "internal stop codon";
    case SkipReason::kTooShort:
      return "shorter than 22 nt";
    case SkipReason::kCount:
      break;
  }
  return "?";
}

// Same reasons as skip_reason_text(), but as single words joined by underscores. Neither switch
// has a default, so a compiler that checks enum switches can point out a new SkipReason that lacks
// a case here.
const char* skip_reason_key(SkipReason reason) {
  switch (reason) {
    case SkipReason::kPartial:
      return "partial";
    case SkipReason::kPseudo:
      return "pseudogene";
    case SkipReason::kUnusableLocation:
      return "unusable_location";
    case SkipReason::kOutside:
      return "outside_sequence";
    case SkipReason::kUnknownCode:
      return "unknown_genetic_code";
    case SkipReason::kNonAcgt:
      return "non_acgt";
    case SkipReason::kLength:
      return "length_not_multiple_of_3";
    case SkipReason::kNoStart:
      return "no_start_codon";
    case SkipReason::kNoStop:
      return "no_stop_codon";
    case SkipReason::kInternalStop:
      return "internal_stop_codon";
    case SkipReason::kTooShort:
      return "too_short";
    case SkipReason::kCount:
      break;
  }
  return "?";
}

namespace {

// codon_index() of three bytes known to be A, C, G or T.
int codon_at(const char* s) {
  // The codon is read as a three-digit number in base 4, first base heaviest: digits 1, 2, 3 give
  // 16 + 8 + 3 = 27. A negative table entry would give a wrong or negative index, so
  // screen_coding() refuses other letters before it calls this.
  return kCodonBase[static_cast<unsigned char>(s[0])] * 16 +
         kCodonBase[static_cast<unsigned char>(s[1])] * 4 +
         kCodonBase[static_cast<unsigned char>(s[2])];
}

void append_number(std::string& out, std::int64_t n) {
  // The longest std::int64_t takes 20 characters with its sign, so to_chars() cannot run out of
  // room. It writes no terminating zero, hence the append up to end.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

}  // namespace

// Returns kCount for a sequence that passes, otherwise the first reason found. The order matters:
// the letter check guards the table lookups in codon_at(), and the length check makes the codon
// steps below end exactly at the last base.
SkipReason screen_coding(std::string_view s, const GeneticCode& code) {
  // Negative table entries set the sign bit; one pass without a branch a byte.
  int bad = 0;
  for (char c : s) bad |= kCodonBase[static_cast<unsigned char>(c)];
  if (bad < 0) return SkipReason::kNonAcgt;
  if (s.size() % 3 != 0) return SkipReason::kLength;
  // Only lengths 0 and 3 get here. An empty sequence has no start codon; a single codon cannot be
  // both start and stop, so it is reported as lacking the stop.
  if (s.size() < 6) return s.size() < 3 ? SkipReason::kNoStart : SkipReason::kNoStop;
  if (!code.start[codon_at(s.data())]) return SkipReason::kNoStart;
  if (!code.stop[codon_at(s.data() + s.size() - 3)]) return SkipReason::kNoStop;
  // The bound leaves out the last codon, which has to be a stop: with 9 bases, i takes the values
  // 0 and 3 but not 6.
  for (std::size_t i = 0; i + 3 < s.size(); i += 3) {
    if (code.stop[codon_at(s.data() + i)]) return SkipReason::kInternalStop;
  }
  // The sequence has passed the checks for its own genetic code; seqtally applies its own screen
  // as well and can still turn it down.
  switch (seqtally::screen_coding(s, seqtally::kMaxOrder)) {
    case seqtally::Verdict::kAccepted:
      return SkipReason::kCount;
    case seqtally::Verdict::kInternalStop:
      return SkipReason::kInternalStop;
    case seqtally::Verdict::kTooShort:
      return SkipReason::kTooShort;
    case seqtally::Verdict::kNullSequence:
    case seqtally::Verdict::kBadLength:
      break;
  }
  return SkipReason::kLength;  // not reached: the length was checked above
}

std::string coding_header(const std::string& name, const std::string& seqid,
                          const std::string& location) {
  // A named feature gives "name seqid:location", an unnamed one just "seqid:location".
  std::string header = name.empty() ? seqid + ":" + location : name + " " + seqid + ":" + location;
  if (header.size() > kMaxHeaderLength) {
    // The dots count towards the limit, so a shortened header is exactly kMaxHeaderLength long.
    header.resize(kMaxHeaderLength - 3);
    header += "...";
  }
  return header;
}

// Sweeps the occupied spans from left to right and writes the gaps between them. The spans are
// clamped and sorted in place, so the caller's vector changes. The two counters are added to, not
// reset, which lets finish() total them over all sequences.
void cut_noncoding(const SequenceRecord& sequence, std::vector<Span>& occupied,
                   std::int64_t min_length, const RecordSink::Record& out, std::int64_t& kept,
                   std::int64_t& too_short) {
  const auto length = static_cast<std::int64_t>(sequence.sequence.size());
  for (Span& s : occupied) {
    // Start is clamped first because it is the lower bound for end. On a sequence of 1000 bases,
    // -5..1200 becomes 0..1000 and 1100..1200 becomes the empty 1000..1000, so the substr() below
    // stays within the sequence.
    s.start = std::clamp<std::int64_t>(s.start, 0, length);
    s.end = std::clamp<std::int64_t>(s.end, s.start, length);
  }
  std::sort(occupied.begin(), occupied.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  const std::string_view bases = sequence.sequence;
  std::string header = sequence.name + ":";
  const std::size_t name_length = header.size();
  std::int64_t covered_to = -1;  // end of the occupied stretch so far; -1 before the first
  for (const Span& s : occupied) {
    // Spans 100..200, 150..180 and 250..300 leave one gap, 200..250. The bases before the first
    // span and after the last one are not written, since they do not lie between two features.
    if (covered_to >= 0 && s.start > covered_to) {
      std::int64_t gap = s.start - covered_to;
      if (gap >= min_length) {
        header.resize(name_length);
        // Spans are 0-based with an exclusive end, headers 1-based and inclusive: the gap 200..250
        // is written as "name:201-250".
        append_number(header, covered_to + 1);
        header += '-';
        append_number(header, s.start);
        // Both arguments are views, and the header buffer is overwritten at the next gap, so a
        // sink that keeps them must copy.
        out(header,
            bases.substr(static_cast<std::size_t>(covered_to), static_cast<std::size_t>(gap)));
        ++kept;
      } else {
        ++too_short;
      }
    }
    // Spans are sorted by start alone, so one may lie inside an earlier one; taking the maximum
    // keeps its smaller end from opening a false gap.
    covered_to = std::max(covered_to, s.end);
  }
}

// Takes the spans by value, so the caller's vector stays as it was, and collects copies of the
// stretches in a vector.
void cut_noncoding(const SequenceRecord& sequence, std::vector<Span> occupied,
                   std::int64_t min_length, std::vector<FastaEntry>& out, std::int64_t& too_short) {
  std::int64_t kept = 0;
  cut_noncoding(
      sequence, occupied, min_length,
      [&out](std::string_view header, std::string_view bases) {
        out.push_back({std::string(header), std::string(bases)});
      },
      kept, too_short);
}

// The sink refers to both vectors, so they must outlive it.
RecordSink collecting_sink(std::vector<FastaEntry>& coding, std::vector<FastaEntry>& noncoding) {
  return {[&coding](std::string_view header, std::string_view sequence) {
            coding.push_back({std::string(header), std::string(sequence)});
          },
          [&noncoding](std::string_view header, std::string_view sequence) {
            noncoding.push_back({std::string(header), std::string(sequence)});
          }};
}

// default_code_ may be null when options.table is unknown; add() checks for that and skips just
// those CDS that name no table of their own.
TrainingSetBuilder::TrainingSetBuilder(const std::vector<SequenceRecord>& genome,
                                       const ExtractOptions& options,
                                       const std::string& annotation_path, const RecordSink& sink,
                                       ExtractResult& result)
    : genome_(genome),
      options_(options),
      annotation_path_(annotation_path),
      sink_(sink),
      result_(result),
      default_code_(find_genetic_code(options.table)) {}

// False means that the feature names a sequence the genome lacks, which ends the extraction. A CDS
// that fails the screen is counted and still returns true.
bool TrainingSetBuilder::add(const Feature& f, ReadError& error) {
  if (f.type == FeatureType::kOther) return true;
  // The index is built at the first feature that matters rather than in the constructor. emplace()
  // keeps the first entry if a name occurs twice.
  if (occupied_.size() != genome_.size()) {
    occupied_.resize(genome_.size());
    for (std::size_t i = 0; i < genome_.size(); ++i) index_.emplace(genome_[i].name, i);
  }
  auto found = index_.find(f.seqid);
  if (found == index_.end()) {
    error = {annotation_path_, f.line, missing_sequence_message(f.seqid, genome_)};
    return false;
  }
  const SequenceRecord& record = genome_[found->second];
  const auto length = static_cast<std::int64_t>(record.sequence.size());
  std::vector<Span>& occupied = occupied_[found->second];
  // Spans are recorded before the screen, so a CDS that is skipped later still keeps its bases out
  // of the non-coding set. Spans that reach beyond the sequence are clamped in cut_noncoding().
  occupied.insert(occupied.end(), f.parts.begin(), f.parts.end());
  if (f.type != FeatureType::kCds) return true;

  ++result_.cds_read;
  SkipReason reason = SkipReason::kCount;
  // A transl_table of 0 means that the feature gives none.
  const GeneticCode* code = f.transl_table != 0 ? find_genetic_code(f.transl_table) : default_code_;
  bool outside = f.bad_location;
  for (const Span& s : f.parts) {
    if (s.start < 0 || s.end > length || s.start > s.end) outside = true;
  }
  // The first match is the one counted: a CDS that is both partial and a pseudogene goes down as
  // partial. The checks for outside spans and a null code must pass before the pointer arithmetic
  // and the *code below.
  if (f.partial_start || f.partial_end) {
    reason = SkipReason::kPartial;
  } else if (f.pseudo) {
    reason = SkipReason::kPseudo;
  } else if (f.unusable_location || f.order_location || f.parts.empty()) {
    reason = SkipReason::kUnusableLocation;
  } else if (outside) {
    reason = SkipReason::kOutside;
  } else if (code == nullptr) {
    reason = SkipReason::kUnknownCode;
  }
  std::string_view coding;
  if (reason == SkipReason::kCount) {
    coding_.clear();
    for (const Span& s : f.parts) {
      const char* from = record.sequence.data() + s.start;
      const char* to = record.sequence.data() + s.end;
      // Parts are joined in the order given. On the reverse strand each part is read from its end
      // and complemented, so "CAT" becomes "ATG"; the parts must therefore already stand in coding
      // order.
      if (!f.reverse) {
        coding_.append(from, to);
        continue;
      }
      // Letters other than A, C, G, T stay so, and the screen below refuses them.
      while (to != from) coding_.push_back(nucleotides::complement(*--to));
    }
    // The first complete codon begins codon_start - 1 bases into the CDS.
    coding = coding_;
    // codon_start 2 drops one base and 3 drops two. The minimum is needed because remove_prefix()
    // must not exceed the size of a very short CDS.
    coding.remove_prefix(std::min<std::size_t>(coding.size(), f.codon_start - 1));
    reason = screen_coding(coding, *code);
  }
  if (reason != SkipReason::kCount) {
    ++result_.skipped[static_cast<std::size_t>(reason)];
    result_.skipped_features.push_back(
        {reason, coding_header(f.name, f.seqid, format_location(f)), f.line});
    return true;
  }
  ++result_.coding_kept;
  // The view points into coding_, which the next CDS overwrites, so the sink has to use or copy it
  // during the call.
  sink_.coding(coding_header(f.name, f.seqid, format_location(f)), coding);
  return true;
}

// Runs once after the last add(), because a gap is known only when all spans of its sequence are
// in.
void TrainingSetBuilder::finish() {
  occupied_.resize(genome_.size());
  for (std::size_t i = 0; i < genome_.size(); ++i) {
    cut_noncoding(genome_[i], occupied_[i], options_.min_noncoding, sink_.noncoding,
                  result_.noncoding_kept, result_.noncoding_short);
    // Assigning a fresh vector frees the memory as each sequence is done, which clear() would not
    // do.
    occupied_[i] = std::vector<Span>();
  }
}

// CDS reach the sink while features are read, non-coding stretches after the last feature. On
// failure the sink may already have received some CDS.
bool extract_training_set(const Annotation& annotation, const ExtractOptions& options,
                          const std::string& annotation_path, const RecordSink& sink,
                          ExtractResult& result, ReadError& error) {
  TrainingSetBuilder builder(annotation.sequences, options, annotation_path, sink, result);
  for (const Feature& f : annotation.features) {
    if (!builder.add(f, error)) return false;
  }
  builder.finish();
  return true;
}

bool extract_training_set(const Annotation& annotation, const ExtractOptions& options,
                          const std::string& annotation_path, ExtractResult& result,
                          ReadError& error) {
  const RecordSink sink = collecting_sink(result.coding, result.noncoding);
  return extract_training_set(annotation, options, annotation_path, sink, result, error);
}

}  // namespace annotation
