// The measures: exact AUC with ties, accuracies, length bins, fold statistics, the order choice.
#include "measures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using scoring::Outcome;

TEST(Auc, Cases) {
  struct Case {
    const char* name;
    std::vector<double> positives, negatives;
    double want;
  };
  const Case cases[] = {
      {"separated", {2, 3}, {0, 1}, 1.0},
      {"reversed", {0, 1}, {2, 3}, 0.0},
      {"all tied", {1, 1}, {1, 1, 1}, 0.5},
      {"one tie among four pairs", {1, 3}, {1, 0}, (1 * 0.5 + 1 + 1 + 1) / 4.0},
      {"interleaved", {1, 3, 5}, {2, 4, 6}, 3.0 / 9.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(scoring::auc(c.positives, c.negatives).value(), c.want);
  }
  EXPECT_FALSE(scoring::auc({}, std::vector<double>{1.0}));
}

TEST(Measure, AccuraciesAndLengthBins) {
  // Coding: right only when the best frame is direct 0 and positive.
  const std::vector<Outcome> coding = {
      {299, 0.2, 0}, {300, -0.1, 0}, {600, 0.3, 3}, {1199, 0.1, 0}, {1200, 0.4, 0}};
  // Non-coding: right when no frame is positive; a score of exactly 0 is not positive.
  const std::vector<Outcome> noncoding = {{10, -0.2, 4}, {450, 0.0, 1}, {5000, 0.05, 2}};
  const scoring::Measures all = scoring::measure(coding, noncoding);
  EXPECT_DOUBLE_EQ(all.coding_accuracy.value(), 3.0 / 5.0);
  EXPECT_DOUBLE_EQ(all.noncoding_accuracy.value(), 2.0 / 3.0);
  const auto bins = scoring::measure_by_length(coding, noncoding);
  const std::size_t want_coding[] = {1, 1, 2, 1}, want_noncoding[] = {1, 1, 0, 1};
  for (std::size_t b = 0; b < bins.size(); ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(bins[b].coding, want_coding[b]);
    EXPECT_EQ(bins[b].noncoding, want_noncoding[b]);
  }
  EXPECT_FALSE(bins[2].auc);  // no non-coding record of 600 to 1199 letters
  EXPECT_FALSE(bins[2].noncoding_accuracy);
  EXPECT_DOUBLE_EQ(bins[2].coding_accuracy.value(), 0.5);
}

// A label names the shortest and the longest length its bin holds, as the measures bin them.
TEST(LengthBins, LabelsNameTheLengthsInside) {
  const char* want[] = {"0-299", "300-599", "600-1199", "1200-"};
  ASSERT_EQ(std::size(want), scoring::kLengthBins.size());
  for (std::size_t b = 0; b < scoring::kLengthBins.size(); ++b) {
    SCOPED_TRACE(b);
    const scoring::LengthBin bin = scoring::kLengthBins[b];
    EXPECT_EQ(scoring::length_bin_label(bin), want[b]);
    // The first and, when there is one, the last length of the label fall into this bin.
    std::vector<Outcome> inside = {{bin.min, 0.1, 0}};
    if (bin.max != 0) inside.push_back({bin.max - 1, 0.1, 0});
    EXPECT_EQ(scoring::measure_by_length(inside, {})[b].coding, inside.size());
  }
}

TEST(Folds, MeanSdAndRecommendedOrder) {
  const scoring::MeanSd v = scoring::mean_sd(std::vector<double>{1, 2, 3, 4});
  EXPECT_DOUBLE_EQ(v.mean, 2.5);
  EXPECT_NEAR(v.sd, 1.2909944487358056, 1e-12);  // divisor n - 1
  struct Case {
    const char* name;
    std::vector<double> aucs;
    std::size_t want;
  };
  const Case cases[] = {
      {"clear best", {0.80, 0.90, 0.95, 0.94}, 2},
      {"lower order within the tolerance", {0.80, 0.9485, 0.95, 0.94}, 1},
      {"just outside the tolerance", {0.80, 0.9479, 0.95}, 2},
      {"ties go low", {0.9, 0.9, 0.9}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scoring::recommended_index(c.aucs), c.want);
  }
}

}  // namespace
