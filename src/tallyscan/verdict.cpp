// Mean tracks over genes, streamed along the windows of a sequence, and their summary.
#include "verdict.h"

#include <algorithm>

namespace tallyscan {

GeneTally::GeneTally(std::span<const Gene> genes) : genes_(genes), sums_(genes.size()) {}

void GeneTally::add(const WindowScores& window) {
  if (window.totals.scored == 0) return;
  const scoring::FrameScores scores = scoring::scores_of(window.totals);
  const std::int64_t x = window.shown_start;
  const std::int64_t y = window.shown_end;
  // Intervals come in order and never overlap, so a gene that starts before this one ends is
  // reached now or never again once it ends.
  while (next_ < genes_.size() && genes_[next_].start < y) active_.push_back(next_++);
  for (std::size_t g : active_) {
    const std::int64_t overlap = std::min(genes_[g].end, y) - std::max(genes_[g].start, x);
    if (overlap <= 0) continue;
    Sums& s = sums_[g];
    for (std::size_t f = 0; f < kFrames; ++f) {
      s.weighted[f] += scores.bits[f] * static_cast<double>(overlap);
    }
    s.letters += overlap;
  }
  std::erase_if(active_, [&](std::size_t g) { return genes_[g].end <= y; });
}

void GeneTally::finish(std::vector<GeneOutcome>& out) {
  for (std::size_t g = 0; g < genes_.size(); ++g) {
    const Sums& s = sums_[g];
    GeneOutcome o;
    o.length = genes_[g].length();
    o.frame = genes_[g].frame;
    o.covered = s.letters > 0;
    // Every frame's mean has the same divisor, so the highest sum is the highest mean.
    for (int f = 1; f < kFrames; ++f) {
      if (s.weighted[static_cast<std::size_t>(f)] > s.weighted[static_cast<std::size_t>(o.best)]) {
        o.best = f;
      }
    }
    out.push_back(o);
  }
}

namespace {

void count(FrameShare& share, bool own) {
  ++share.genes;
  if (own) ++share.own;
}

void finish_share(FrameShare& share) {
  if (share.genes > 0) {
    share.share = static_cast<double>(share.own) / static_cast<double>(share.genes);
  }
}

}  // namespace

Verdict summarize(std::span<const GeneOutcome> outcomes) {
  Verdict v;
  for (const GeneOutcome& o : outcomes) {
    if (!o.covered) {
      ++v.not_covered;
      continue;
    }
    const bool own = o.best == o.frame;
    for (std::size_t b = 0; b < scoring::kLengthBins.size(); ++b) {
      const scoring::LengthBin& bin = scoring::kLengthBins[b];
      if (o.length >= bin.min && (bin.max == 0 || o.length < bin.max)) count(v.by_length[b], own);
    }
    if (o.length < kMinVerdictLength) continue;
    count(v.all, own);
    if (!own) ((o.best < 3) == (o.frame < 3) ? v.same_strand : v.other_strand) += 1;
  }
  finish_share(v.all);
  for (FrameShare& s : v.by_length) finish_share(s);
  return v;
}

}  // namespace tallyscan
