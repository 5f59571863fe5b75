// Charts of the evaluator, drawn with cairo as SVG or PNG: the score distributions of one model
// and the cross-validation measures against the order. The numbers come in ready-made.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "stats.h"

namespace tallyeval {

enum class PlotFormat { kSvg, kPng };

// The format named by the extension of `path` (".svg" or ".png", any case); nullopt otherwise.
std::optional<PlotFormat> plot_format(const std::string& path);

// Histograms of the best-frame scores (bits per nucleotide) of coding and non-coding records,
// on one axis. Returns false when drawing or writing to `out` failed.
bool plot_scores(std::FILE* out, PlotFormat format, std::span<const double> coding,
                 std::span<const double> noncoding, const std::string& title);

// AUC, coding accuracy and non-coding accuracy against the order, each point the mean over the
// folds with a bar of one standard deviation either side; the recommended order is marked.
struct OrderSeries {
  std::span<const int> orders;
  std::span<const MeanSd> auc, coding_accuracy, noncoding_accuracy;
  int recommended = 0;
};
bool plot_orders(std::FILE* out, PlotFormat format, const OrderSeries& series,
                 const std::string& title);

}  // namespace tallyeval
