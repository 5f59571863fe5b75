// The measures of how well scores separate coding from non-coding records, by record length and
// over cross-validation folds; pure functions of plain vectors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace scoring {

// What the measures need of one scored record.
struct Outcome {
  std::int64_t length = 0;  // letters of the record
  double best_bits = 0.0;   // score of its best frame, bits per nucleotide
  int best = 0;             // its best frame, 0 for direct frame 0
};

// Area under the ROC curve of `positives` against `negatives`: the chance that a random positive
// scores above a random negative, ties counted half. nullopt when either side is empty.
std::optional<double> auc(std::span<const double> positives, std::span<const double> negatives);

struct Measures {
  std::size_t coding = 0;     // coding records measured
  std::size_t noncoding = 0;  // non-coding records measured
  std::optional<double> auc;  // best-frame score, coding against non-coding
  // Share of coding records whose best frame is direct frame 0, with a positive score.
  std::optional<double> coding_accuracy;
  // Share of non-coding records with no frame scoring above 0.
  std::optional<double> noncoding_accuracy;
};

Measures measure(std::span<const Outcome> coding, std::span<const Outcome> noncoding);

// The best-frame scores of `outcomes`, in their order.
std::vector<double> best_bits(std::span<const Outcome> outcomes);

// Record-length bins [min, max); the last has no upper bound (max 0).
struct LengthBin {
  std::int64_t min;
  std::int64_t max;
};
inline constexpr std::array<LengthBin, 4> kLengthBins = {
    {{0, 300}, {300, 600}, {600, 1200}, {1200, 0}}};

// The name of a bin wherever one is shown: its shortest and longest length, "0-299", or the
// shortest and a dash for the last bin, "1200-".
std::string length_bin_label(const LengthBin& bin);

// The measures of the records in each of kLengthBins.
std::array<Measures, kLengthBins.size()> measure_by_length(std::span<const Outcome> coding,
                                                           std::span<const Outcome> noncoding);

struct MeanSd {
  double mean = 0.0;
  double sd = 0.0;  // sample standard deviation (divisor n - 1); 0 for fewer than two values
};
MeanSd mean_sd(std::span<const double> values);

// Index of the recommended entry of `mean_aucs` (one per order, lowest order first): the first
// one whose mean AUC is within kAucTolerance of the highest, so that a higher order must earn
// its place. Requires a non-empty list.
inline constexpr double kAucTolerance = 0.002;
std::size_t recommended_index(std::span<const double> mean_aucs);

// Counts of `values` in `bins` equal bins spanning [lo, hi); values outside land in the end
// bins.
std::vector<std::size_t> histogram(std::span<const double> values, double lo, double hi,
                                   std::size_t bins);

}  // namespace scoring
