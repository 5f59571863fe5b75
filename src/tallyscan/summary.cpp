// Text and JSON forms of a scan's summary.
#include "summary.h"

#include <cinttypes>
#include <cstdio>

#include "cliapp.h"

namespace tallyscan {
namespace {

using cliapp::format_text;

// An absent share prints as "-", which keeps it apart from a true 0.0000; the table column stays
// filled.
std::string share_text(const std::optional<double>& share) {
  return share ? format_text("%.4f", *share) : std::string("-");
}

// The JSON counterpart of share_text(): null for an absent value, and the unrounded number
// otherwise.
nlohmann::ordered_json optional_json(const std::optional<double>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string summary_text(const ScanSummary& s) {
  std::string out = format_text("model       %s, order %d\n", s.model.c_str(), s.order);
  out += format_text("genome      %s: %" PRId64 " sequences, %" PRId64 " letters", s.genome.c_str(),
                     s.sequences, s.letters);
  // This continues the genome line, which is left open until the "\n" that starts the windows
  // line.
  if (s.short_sequences > 0) {
    out += format_text(" (%" PRId64 " shorter than a window)", s.short_sequences);
  }
  out += format_text("\nwindows     %" PRId64 " of %" PRId64 " letters every %" PRId64, s.windows,
                     s.settings.window, s.settings.step);
  // Guards the division when no window was scored. With 3 positive windows of 8 the text shows
  // 0.3750.
  if (s.windows > 0) {
    out += format_text("; best frame above 0 in %.4f of them",
                       static_cast<double>(s.positive) / static_cast<double>(s.windows));
  }
  out += '\n';
  // Everything further down comes from the annotation, so without one the text ends after the
  // windows line.
  if (!s.annotation) return out;
  const AnnotationSummary& a = *s.annotation;
  const Verdict& v = a.verdict;
  out += format_text(
      "annotation  %s: %zu CDS, %zu compared (left out: %zu pseudogenes, %zu of "
      "several parts, %zu outside their sequence)\n",
      a.path.c_str(), a.cds, a.genes, a.pseudo, a.joined, a.bad_location);
  out += format_text("\ngenes of at least %" PRId64
                     " nt: %zu; highest mean track in their own frame: "
                     "%zu (%s)\n",
                     kMinVerdictLength, v.all.genes, v.all.own, share_text(v.all.share).c_str());
  // The genes that missed their own frame, split by strand. The difference is unsigned, so it
  // relies on `own` never exceeding `genes`.
  out += format_text(
      "of the other %zu, %zu in another frame of their strand, %zu on the other "
      "strand\n",
      v.all.genes - v.all.own, v.same_strand, v.other_strand);
  if (v.not_covered > 0)
    out += format_text("genes without a window over them: %zu\n", v.not_covered);
  // The column widths here must match those of the rows below, or the table no longer lines up.
  out += format_text("\n%-10s %7s %10s %8s\n", "length", "genes", "own frame", "share");
  // by_length runs parallel to kLengthBins: entry b of one belongs to bin b of the other, so both
  // must keep the same order and size.
  for (std::size_t b = 0; b < scoring::kLengthBins.size(); ++b) {
    const FrameShare& row = v.by_length[b];
    out += format_text("%-10s %7zu %10zu %8s\n",
                       scoring::length_bin_label(scoring::kLengthBins[b]).c_str(), row.genes,
                       row.own, share_text(row.share).c_str());
  }
  return out;
}

// ordered_json keeps keys in the order they are inserted, so moving an assignment changes the
// order of the output.
nlohmann::ordered_json summary_json(const ScanSummary& s) {
  nlohmann::ordered_json j;
  j["model"] = s.model;
  j["order"] = s.order;
  j["window"] = s.settings.window;
  j["step"] = s.settings.step;
  nlohmann::ordered_json genome;
  genome["path"] = s.genome;
  genome["sequences"] = s.sequences;
  genome["letters"] = s.letters;
  genome["short_sequences"] = s.short_sequences;
  genome["windows"] = s.windows;
  genome["positive_windows"] = s.positive;
  j["genome"] = std::move(genome);
  // Without an annotation the keys below are missing altogether, not null, so a reader has to test
  // for their presence.
  if (!s.annotation) return j;
  const AnnotationSummary& a = *s.annotation;
  const Verdict& v = a.verdict;
  nlohmann::ordered_json annotation;
  annotation["path"] = a.path;
  annotation["cds"] = a.cds;
  annotation["genes"] = a.genes;
  annotation["pseudogenes"] = a.pseudo;
  annotation["joined"] = a.joined;
  annotation["outside"] = a.bad_location;
  j["annotation"] = std::move(annotation);
  // Gives the shortest gene length the verdict covers, so the counts after it can be read without
  // the text form.
  j["min_length"] = kMinVerdictLength;
  j["genes"] = v.all.genes;
  j["own_frame"] = v.all.own;
  j["share"] = optional_json(v.all.share);
  j["same_strand"] = v.same_strand;
  j["other_strand"] = v.other_strand;
  // Written even when 0, unlike the text form, which leaves that line out.
  j["not_covered"] = v.not_covered;
  nlohmann::ordered_json bins = nlohmann::ordered_json::array();
  for (std::size_t b = 0; b < scoring::kLengthBins.size(); ++b) {
    const scoring::LengthBin& bin = scoring::kLengthBins[b];
    nlohmann::ordered_json row;
    row["min"] = bin.min;
    // A maximum of 0 marks a bin without an upper limit and becomes null, so it cannot be read as
    // a real length.
    row["max"] = bin.max == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(bin.max);
    row["label"] = scoring::length_bin_label(bin);
    row["genes"] = v.by_length[b].genes;
    row["own_frame"] = v.by_length[b].own;
    row["share"] = optional_json(v.by_length[b].share);
    bins.push_back(std::move(row));
  }
  j["by_length"] = std::move(bins);
  return j;
}

}  // namespace tallyscan
