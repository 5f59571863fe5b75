// Charts of the evaluator, drawn with cairo as SVG or PNG: the score distributions of one model,
// and the cross-validation measures against the order above the held-out score distributions of
// the recommended order. The numbers come in ready-made; titles and axis ranges are computed
// here without drawing.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "measures.h"
#include "pictures.h"  // PlotFormat, plot_format

namespace tallyeval {

using pictures::plot_format;
using pictures::PlotFormat;
using scoring::histogram;
using scoring::MeanSd;

// The longest file name a title shows whole, in characters.
inline constexpr std::size_t kMaxTitleName = 32;

// A file as a title names it: the last component of `path`, each byte that is not part of
// valid UTF-8 or is a control character shown as '?', and a name of more than kMaxTitleName
// characters cut in its middle to that many, an ellipsis marking the cut, so that its start
// and its ending (the extension) stay. Always valid UTF-8.
std::string title_name(std::string_view path);

// "m.mat (order 3) on coding.fa / noncoding.fa", the names as title_name() gives them.
std::string model_title(std::string_view model, int order, std::string_view coding,
                        std::string_view noncoding);
// "5-fold cross-validation of coding.fa / noncoding.fa".
std::string cv_title(int folds, std::string_view coding, std::string_view noncoding);

// Best-frame scores (bits per nucleotide) of coding and non-coding records.
struct ScoreSets {
  std::span<const double> coding, noncoding;
};

// Histograms of the two sets on one axis, as shares of each set so that sets of different
// sizes compare. Returns false when drawing or writing to `out` failed.
bool plot_scores(std::FILE* out, PlotFormat format, const ScoreSets& scores,
                 const std::string& title);

// AUC, coding accuracy and non-coding accuracy against the order, each point the mean over the
// folds with a bar of one standard deviation either side; the recommended order is marked.
// `orders` is ascending and every other span has one entry per order.
struct OrderSeries {
  std::span<const int> orders;
  std::span<const MeanSd> auc, coding_accuracy, noncoding_accuracy;
  int recommended = 0;
};

// The order axis of a chart of orders `first` to `last`: half an order beyond each, widened
// evenly to at least kMinOrderSpan so that one or two orders are not drawn across the whole
// width. The chart has ticks at the measured orders only, so no order below 0 is labelled.
inline constexpr double kMinOrderSpan = 5.0;
struct OrderRange {
  double lo, hi;
};
OrderRange order_range(int first, int last);

// Two panels, one above the other: the measures of `series` against the order, and the
// histograms of `held_out`, the held-out scores of the recommended order. False when `series`
// is empty, or drawing or writing to `out` failed.
bool plot_cross_validation(std::FILE* out, PlotFormat format, const OrderSeries& series,
                           const ScoreSets& held_out, const std::string& title);

}  // namespace tallyeval
