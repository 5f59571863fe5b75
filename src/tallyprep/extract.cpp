// Assembling and screening CDS, and cutting the stretches between features.
#include "extract.h"

#include <algorithm>
#include <unordered_map>

#include "location.h"

namespace tallyprep {

// Turns the features of an annotated genome into training sequences: screened coding sequences and
// the stretches between features. One walk over the features notes the spans of those that are not
// kOther and builds the CDS among them; a CDS that fails a test is counted and listed with its
// reason. The stretches are cut only after that walk, because they depend on the spans of the
// whole sequence. SkipReason::kCount stands for "no reason to skip" from the first test to the
// last.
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

// A reason needs a case here as well as in skip_reason_text, or it comes out as "?".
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

// Returns the first fault found, or kCount when the sequence passes; later tests rely on the
// earlier ones.
SkipReason screen_coding(std::string_view s, const GeneticCode& code) {
  // Has to come first: codon_index gives -1 for any other letter, and its result is used directly
  // as an array index below.
  if (s.find_first_not_of("ACGT") != std::string_view::npos) return SkipReason::kNonAcgt;
  if (s.size() % 3 != 0) return SkipReason::kLength;
  // Only lengths 0 and 3 get here: an empty sequence has no start, and a lone codon has no room
  // for a separate stop.
  if (s.size() < 6) return s.size() < 3 ? SkipReason::kNoStart : SkipReason::kNoStop;
  if (!code.start[codon_index(s.substr(0, 3))]) return SkipReason::kNoStart;
  if (!code.stop[codon_index(s.substr(s.size() - 3))]) return SkipReason::kNoStop;
  // The bound leaves out the last codon, already known to be a stop: with 9 letters, i takes 0 and
  // 3 but not 6.
  for (std::size_t i = 0; i + 3 < s.size(); i += 3) {
    if (code.stop[codon_index(s.substr(i, 3))]) return SkipReason::kInternalStop;
  }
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

// Works in place: "AACG" is reversed to "GCAA", then becomes "CGTT". Whatever is not an upper-case
// A, C, G or T turns into N.
void reverse_complement(std::string& s) {
  std::reverse(s.begin(), s.end());
  for (char& c : s) {
    switch (c) {
      case 'A':
        c = 'T';
        break;
      case 'C':
        c = 'G';
        break;
      case 'G':
        c = 'C';
        break;
      case 'T':
        c = 'A';
        break;
      default:
        c = 'N';
    }
  }
}

// Without a name the header is the place alone. One that is too long is cut so that it measures
// exactly kMaxHeaderLength, dots included.
std::string coding_header(const std::string& name, const std::string& seqid,
                          const std::string& location) {
  std::string header = name.empty() ? seqid + ":" + location : name + " " + seqid + ":" + location;
  if (header.size() > kMaxHeaderLength) {
    header.resize(kMaxHeaderLength - 3);
    header += "...";
  }
  return header;
}

// Emits only gaps with an occupied stretch on both sides: the ends of a sequence before its first
// and after its last span are left out, and one without spans gives nothing.
void cut_noncoding(const SequenceRecord& sequence, std::vector<Span> occupied,
                   std::int64_t min_length, std::vector<FastaEntry>& out, std::int64_t& too_short) {
  const auto length = static_cast<std::int64_t>(sequence.sequence.size());
  for (Span& s : occupied) {
    // The start is clamped first because it is the lower bound for the end: [8, 5) becomes the
    // empty [8, 8).
    s.start = std::clamp<std::int64_t>(s.start, 0, length);
    s.end = std::clamp<std::int64_t>(s.end, s.start, length);
  }
  std::sort(occupied.begin(), occupied.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::int64_t covered_to = -1;  // end of the occupied stretch so far; -1 before the first
  for (const Span& s : occupied) {
    // With [0, 10), [5, 20) and [30, 40), the second span opens no gap and the third finds
    // covered_to at 20: a gap of 10, headed 21-30 as the header counts from 1.
    if (covered_to >= 0 && s.start > covered_to) {
      std::int64_t gap = s.start - covered_to;
      if (gap >= min_length) {
        out.push_back(
            {sequence.name + ":" + std::to_string(covered_to + 1) + "-" + std::to_string(s.start),
             sequence.sequence.substr(covered_to, gap)});
      } else {
        ++too_short;
      }
    }
    // Without the maximum, a span nested in an earlier one would move the end back and report
    // occupied bases as a gap.
    covered_to = std::max(covered_to, s.end);
  }
}

// Adds to the counts and lists in `result` without clearing them. On false, `result` keeps what
// was gathered before the failing feature.
bool extract_training_set(const Annotation& annotation, const ExtractOptions& options,
                          const std::string& annotation_path, ExtractResult& result,
                          ReadError& error) {
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < annotation.sequences.size(); ++i) {
    index.emplace(annotation.sequences[i].name, i);
  }
  std::vector<std::vector<Span>> occupied(annotation.sequences.size());
  const GeneticCode* default_code = find_genetic_code(options.table);

  for (std::size_t fi = 0; fi < annotation.features.size(); ++fi) {
    const Feature& f = annotation.features[fi];
    if (f.type == FeatureType::kOther) continue;
    auto found = index.find(f.seqid);
    if (found == index.end()) {
      error = {annotation_path, f.line, missing_sequence_message(f.seqid, annotation.sequences)};
      return false;
    }
    const SequenceRecord& record = annotation.sequences[found->second];
    const auto length = static_cast<std::int64_t>(record.sequence.size());
    // Noted before any CDS test, so that a skipped CDS, like a gene or an RNA, still keeps its
    // bases out of the noncoding stretches.
    for (const Span& s : f.parts) occupied[found->second].push_back(s);
    if (f.type != FeatureType::kCds) continue;

    ++result.cds_read;
    SkipReason reason = SkipReason::kCount;
    const GeneticCode* code =
        f.transl_table != 0 ? find_genetic_code(f.transl_table) : default_code;
    bool outside = f.bad_location;
    for (const Span& s : f.parts) {
      if (s.start < 0 || s.end > length || s.start > s.end) outside = true;
    }
    // The first reason that applies wins, so a CDS is counted under one reason only. Passing this
    // chain also ensures that the substr calls stay inside the record and that `code` is not null.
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
    std::string coding;
    if (reason == SkipReason::kCount) {
      for (const Span& s : f.parts) {
        std::string part = record.sequence.substr(s.start, s.end - s.start);
        // Parts of a reverse feature come in descending order, so turning each one by itself and
        // appending gives the strand's reading order: "GGG" then "AAA" becomes "CCCTTT".
        if (f.reverse) reverse_complement(part);
        coding += part;
      }
      // The first complete codon begins codon_start - 1 bases into the CDS.
      coding.erase(0, std::min<std::size_t>(coding.size(), f.codon_start - 1));
      // Letters other than A, C, G, T turned into N by the reverse complement are found here too.
      reason = screen_coding(coding, *code);
    }
    if (reason != SkipReason::kCount) {
      ++result.skipped[static_cast<std::size_t>(reason)];
      result.skipped_features.push_back({fi, reason});
      continue;
    }
    result.coding.push_back(
        {coding_header(f.name, f.seqid, format_location(f)), std::move(coding)});
  }

  for (std::size_t i = 0; i < annotation.sequences.size(); ++i) {
    cut_noncoding(annotation.sequences[i], std::move(occupied[i]), options.min_noncoding,
                  result.noncoding, result.noncoding_short);
  }
  return true;
}

}  // namespace tallyprep
