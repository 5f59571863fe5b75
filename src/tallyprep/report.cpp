// The summary and the JSON report of a run.
#include "report.h"

#include "cliapp.h"

namespace tallyprep {
namespace {

// Turns the finished counts of a run into a text summary on a stream or into a JSON object. Each
// mode has one function for the text and one for the JSON, both fed from the same result, so the
// two agree. The text functions share this closing line, and the JSON functions build on the
// object from common(), which they return for the caller to write.
void print_noncoding(std::FILE* to, std::int64_t kept, std::int64_t too_short,
                     std::int64_t min_length) {
  std::fprintf(to, "non-coding stretches: %lld kept, %lld shorter than %lld nt skipped\n",
               static_cast<long long>(kept), static_cast<long long>(too_short),
               static_cast<long long>(min_length));
}

// Callers add the keys of their mode and "noncoding" to this object. nlohmann::json keeps object
// keys sorted by name, so the order of the assignments does not matter.
nlohmann::json common(const RunFacts& facts, const char* mode) {
  nlohmann::json report;
  report["program"] = cliapp::version_line("tallyprep");
  report["inputs"] = facts.inputs;
  report["genetic_code"] = facts.genetic_code;
  report["mode"] = mode;
  // A braced list whose elements are all pairs led by a string becomes an object, here with two
  // keys, not an array of arrays.
  report["outputs"] = {{"coding", facts.coding_path}, {"noncoding", facts.noncoding_path}};
  return report;
}

}  // namespace

void print_annotation_summary(std::FILE* to, const std::string& annotation_path,
                              const ExtractResult& result, const RunFacts& facts, bool verbose) {
  if (verbose) {
    for (const Skipped& k : result.skipped_features) {
      std::fprintf(to, "skipped CDS %s (%s line %zu): %s\n", k.header.c_str(),
                   annotation_path.c_str(), k.line, skip_reason_text(k.reason));
    }
  }
  std::int64_t skipped = 0;
  // The total is summed from the counts by reason: 3 of one and 2 of another give 5 skipped, and
  // the zero counts left out below do not change it.
  for (std::int64_t n : result.skipped) skipped += n;
  std::fprintf(to, "%s: %lld CDS read, %lld kept, %lld skipped\n", annotation_path.c_str(),
               static_cast<long long>(result.cds_read), static_cast<long long>(result.coding_kept),
               static_cast<long long>(skipped));
  // The index doubles as the enum value, so the lines come in the order of SkipReason.
  for (std::size_t r = 0; r < kSkipReasons; ++r) {
    if (result.skipped[r] > 0) {
      std::fprintf(to, "  %s: %lld\n", skip_reason_text(static_cast<SkipReason>(r)),
                   static_cast<long long>(result.skipped[r]));
    }
  }
  // The result does not carry the length limit, so facts.min_noncoding must be the value the
  // extraction ran with.
  print_noncoding(to, result.noncoding_kept, result.noncoding_short, facts.min_noncoding);
}

void print_orfs_summary(std::FILE* to, const std::string& genome_path,
                        const std::vector<SequenceRecord>& genome, const OrfOptions& options,
                        const OrfResult& result) {
  std::int64_t bases = 0;
  for (const SequenceRecord& r : genome) bases += static_cast<std::int64_t>(r.sequence.size());
  // The line is left open, since the refused count may follow before the newline. The kept ORFs no
  // longer include the refused ones: of 100 found with 60 kept and 4 refused, 36 were dropped for
  // overlap.
  std::fprintf(to,
               "%s: %zu sequences, %lld bases: %zu ORFs of at least %lld nt, %zu kept "
               "(longest first, at most %lld bases shared)",
               genome_path.c_str(), genome.size(), static_cast<long long>(bases),
               result.candidates.size(), static_cast<long long>(options.min_length),
               result.kept.size(), static_cast<long long>(options.max_overlap));
  if (result.refused > 0) {
    std::fprintf(to, ", %lld refused for a TAA or TAG read as sense",
                 static_cast<long long>(result.refused));
  }
  std::fprintf(to, "\n");
  print_noncoding(to, result.noncoding_kept, result.noncoding_short, options.min_noncoding);
}

nlohmann::json annotation_report(const RunFacts& facts, const ExtractResult& result) {
  nlohmann::json report = common(facts, "annotation");
  nlohmann::json reasons = nlohmann::json::object();
  // Unlike the text summary, this also enters the reasons with a count of 0, so the keys do not
  // vary with the input.
  for (std::size_t r = 0; r < kSkipReasons; ++r) {
    reasons[skip_reason_key(static_cast<SkipReason>(r))] = result.skipped[r];
  }
  report["cds"] = {{"read", result.cds_read}, {"kept", result.coding_kept}, {"skipped", reasons}};
  report["noncoding"] = {{"min_length", facts.min_noncoding},
                         {"kept", result.noncoding_kept},
                         {"too_short", result.noncoding_short}};
  return report;
}

nlohmann::json orfs_report(const RunFacts& facts, const OrfOptions& options,
                           const OrfResult& result) {
  nlohmann::json report = common(facts, "orfs");
  // "found" counts the candidates before overlaps are resolved, so it can exceed "kept" and
  // "refused" together.
  report["orfs"] = {{"min_length", options.min_length}, {"max_overlap", options.max_overlap},
                    {"start_codons", options.starts},   {"found", result.candidates.size()},
                    {"kept", result.kept.size()},       {"refused", result.refused}};
  report["noncoding"] = {{"min_length", options.min_noncoding},
                         {"kept", result.noncoding_kept},
                         {"too_short", result.noncoding_short}};
  return report;
}

}  // namespace tallyprep
