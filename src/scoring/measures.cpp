// Rank-based AUC, accuracies, length bins, fold statistics and histograms.
#include "measures.h"

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace scoring {

// Ranks positives against a sorted copy of the negatives to get the AUC, and builds the other
// statistics around it. measure() pulls the best-frame scores out of the outcomes, counts the
// correct calls and passes both score lists to auc(); measure_by_length() filters the records bin
// by bin and runs measure() on each subset. The remaining functions work on plain numbers and keep
// no state between calls, so call order does not matter. Empty input gives nullopt or zeros,
// except in recommended_index(), which needs at least one entry.
std::optional<double> auc(std::span<const double> positives, std::span<const double> negatives) {
  if (positives.empty() || negatives.empty()) return std::nullopt;
  std::vector<double> sorted(negatives.begin(), negatives.end());
  std::sort(sorted.begin(), sorted.end());
  // Twice the number of (positive, negative) pairs won, so that ties add 1 and the sum stays
  // an exact integer.
  std::uint64_t twice_won = 0;
  for (double p : positives) {
    // With sorted negatives {1, 2, 2, 3} and p = 2, one lies below and two tie, adding 2 * 1 + 2 =
    // 4 of a possible 8, an AUC of 0.5.
    const auto below = std::lower_bound(sorted.begin(), sorted.end(), p);
    const auto not_above = std::upper_bound(below, sorted.end(), p);
    twice_won += 2 * static_cast<std::uint64_t>(below - sorted.begin()) +
                 static_cast<std::uint64_t>(not_above - below);
  }
  return static_cast<double>(twice_won) /
         (2.0 * static_cast<double>(positives.size()) * static_cast<double>(sorted.size()));
}

Measures measure(std::span<const Outcome> coding, std::span<const Outcome> noncoding) {
  Measures m;
  m.coding = coding.size();
  m.noncoding = noncoding.size();
  std::vector<double> positives, negatives;
  positives.reserve(coding.size());
  negatives.reserve(noncoding.size());
  std::size_t right = 0;
  for (const Outcome& o : coding) {
    positives.push_back(o.best_bits);
    if (o.best == 0 && o.best_bits > 0.0) ++right;
  }
  // An empty side keeps nullopt, which tells "nothing measured" apart from an accuracy of 0.
  if (!coding.empty()) m.coding_accuracy = static_cast<double>(right) / coding.size();
  right = 0;
  for (const Outcome& o : noncoding) {
    negatives.push_back(o.best_bits);
    // A score of exactly 0 counts as non-coding here and as a miss for a coding record above, so
    // the two tests never both claim a record.
    if (o.best_bits <= 0.0) ++right;
  }
  if (!noncoding.empty()) m.noncoding_accuracy = static_cast<double>(right) / noncoding.size();
  m.auc = auc(positives, negatives);
  return m;
}

std::vector<double> best_bits(std::span<const Outcome> outcomes) {
  std::vector<double> bits;
  bits.reserve(outcomes.size());
  for (const Outcome& o : outcomes) bits.push_back(o.best_bits);
  return bits;
}

std::string length_bin_label(const LengthBin& bin) {
  char buf[48];
  if (bin.max == 0) {
    std::snprintf(buf, sizeof buf, "%" PRId64 "-", bin.min);
  } else {
    // `max` is exclusive, so {300, 600} reads "300-599".
    std::snprintf(buf, sizeof buf, "%" PRId64 "-%" PRId64, bin.min, bin.max - 1);
  }
  return buf;
}

std::array<Measures, kLengthBins.size()> measure_by_length(std::span<const Outcome> coding,
                                                           std::span<const Outcome> noncoding) {
  std::array<Measures, kLengthBins.size()> result;
  for (std::size_t b = 0; b < kLengthBins.size(); ++b) {
    const LengthBin bin = kLengthBins[b];
    // A record of 300 letters falls in the second bin only, since the lower bound is inclusive and
    // the upper is not.
    auto inside = [bin](const Outcome& o) {
      return o.length >= bin.min && (bin.max == 0 || o.length < bin.max);
    };
    std::vector<Outcome> c, n;
    std::copy_if(coding.begin(), coding.end(), std::back_inserter(c), inside);
    std::copy_if(noncoding.begin(), noncoding.end(), std::back_inserter(n), inside);
    result[b] = measure(c, n);
  }
  return result;
}

MeanSd mean_sd(std::span<const double> values) {
  MeanSd r;
  if (values.empty()) return r;
  double sum = 0.0;
  for (double v : values) sum += v;
  r.mean = sum / static_cast<double>(values.size());
  // Returning here keeps sd at 0 and avoids dividing by n - 1 = 0.
  if (values.size() < 2) return r;
  double squares = 0.0;
  for (double v : values) squares += (v - r.mean) * (v - r.mean);
  r.sd = std::sqrt(squares / static_cast<double>(values.size() - 1));
  return r;
}

std::size_t recommended_index(std::span<const double> mean_aucs) {
  assert(!mean_aucs.empty());
  const double best = *std::max_element(mean_aucs.begin(), mean_aucs.end());
  // The scan stops at the highest entry at the latest. For {0.950, 0.969, 0.970} the bar is 0.968,
  // so index 1 wins over the higher index 2.
  std::size_t i = 0;
  while (mean_aucs[i] < best - kAucTolerance) ++i;
  return i;
}

std::vector<std::size_t> histogram(std::span<const double> values, double lo, double hi,
                                   std::size_t bins) {
  std::vector<std::size_t> counts(bins, 0);
  if (bins == 0) return counts;
  const double width = (hi - lo) / static_cast<double>(bins);
  for (double v : values) {
    double slot = width > 0.0 ? std::floor((v - lo) / width) : 0.0;
    // Clamping comes before the cast because a negative double cannot be converted to an unsigned
    // index. With 4 bins over [0, 1), 0.6 gives slot 2, 1.0 gives 4 and is pulled back to 3, and
    // -0.1 gives -1 and goes to 0.
    slot = std::clamp(slot, 0.0, static_cast<double>(bins - 1));
    ++counts[static_cast<std::size_t>(slot)];
  }
  return counts;
}

}  // namespace scoring
