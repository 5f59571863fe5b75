// Text, JSON and TSV forms of the evaluator's results.
#include "report.h"

#include <cstdio>

namespace tallyeval {
namespace {

// Turns evaluation results into strings and JSON values for the caller to write out. summarize()
// joins record counts and measures into a Summary, and the text and JSON forms both read it
// through shared helpers, so they draw on the same fields. Text is laid out by the printf-style
// formatter below, which runs snprintf once to learn the length and again to fill the string, so
// argument types must match their conversions. The TSV functions stand apart from Summary: the
// header and each row must list the same columns in the same order.
std::string format(const char* fmt, auto... args) {
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string s(static_cast<std::size_t>(n), '\0');
  // The extra byte is for the terminating null, which lands on the one the string keeps past its
  // end.
  std::snprintf(s.data(), s.size() + 1, fmt, args...);
  return s;
}

// A missing value becomes a dash padded to the same width, so later columns stay in line.
std::string value_or_dash(const std::optional<double>& v, int width) {
  return v ? format("%*.4f", width, *v) : format("%*s", width, "-");
}

std::string measures_row(const std::string& label, const Measures& m) {
  return format("%-10s %7zu %11zu ", label.c_str(), m.coding, m.noncoding) +
         value_or_dash(m.coding_accuracy, 12) + " " + value_or_dash(m.noncoding_accuracy, 16) +
         " " + value_or_dash(m.auc, 7) + "\n";
}

std::string counts_text(const Summary& s) {
  return format("coding      %zu records scored, %zu rejected\n", s.coding.scored,
                s.coding.rejected) +
         format("non-coding  %zu records scored, %zu rejected\n", s.noncoding.scored,
                s.noncoding.rejected);
}

std::string measures_text(const Summary& s) {
  // The titles are spaced by hand to the widths in measures_row(): label, space and first count
  // take 10 + 1 + 7 = 18 characters, as "length      coding" does. Change both together.
  std::string out = "length      coding  non-coding  coding acc.  non-coding acc.     AUC\n";
  out += measures_row("all", s.all);
  for (std::size_t b = 0; b < kLengthBins.size(); ++b) {
    out += measures_row(length_bin_label(kLengthBins[b]), s.by_length[b]);
  }
  return out;
}

nlohmann::ordered_json optional_json(const std::optional<double>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

void add_summary(nlohmann::ordered_json& j, const Summary& s) {
  // A braced list made up of pairs that start with a string becomes a JSON object, not an array.
  j["records"] = {
      {"coding", {{"scored", s.coding.scored}, {"rejected", s.coding.rejected}}},
      {"noncoding", {{"scored", s.noncoding.scored}, {"rejected", s.noncoding.rejected}}}};
}

void add_measures(nlohmann::ordered_json& j, const Summary& s) {
  j["auc"] = optional_json(s.all.auc);
  j["coding_accuracy"] = optional_json(s.all.coding_accuracy);
  j["noncoding_accuracy"] = optional_json(s.all.noncoding_accuracy);
  nlohmann::ordered_json bins = nlohmann::ordered_json::array();
  for (std::size_t b = 0; b < kLengthBins.size(); ++b) {
    const Measures& m = s.by_length[b];
    nlohmann::ordered_json bin;
    bin["min"] = kLengthBins[b].min;
    // A max of 0 is written as null, so that readers do not take it for a bound of 0.
    bin["max"] = kLengthBins[b].max == 0 ? nlohmann::ordered_json(nullptr)
                                         : nlohmann::ordered_json(kLengthBins[b].max);
    bin["coding"] = m.coding;
    bin["noncoding"] = m.noncoding;
    bin["auc"] = optional_json(m.auc);
    bin["coding_accuracy"] = optional_json(m.coding_accuracy);
    bin["noncoding_accuracy"] = optional_json(m.noncoding_accuracy);
    bins.push_back(std::move(bin));
  }
  j["by_length"] = std::move(bins);
}

nlohmann::ordered_json mean_sd_json(const MeanSd& v) { return {{"mean", v.mean}, {"sd", v.sd}}; }

}  // namespace

// The counts are copied as given and not compared with the sizes of the outcome spans.
Summary summarize(const SetCounts& coding, const SetCounts& noncoding,
                  std::span<const Outcome> coding_outcomes,
                  std::span<const Outcome> noncoding_outcomes) {
  Summary s;
  s.coding = coding;
  s.noncoding = noncoding;
  s.all = measure(coding_outcomes, noncoding_outcomes);
  s.by_length = measure_by_length(coding_outcomes, noncoding_outcomes);
  return s;
}

std::string model_text(const ModelReport& report) {
  return format("model       %s, order %d\n", report.model.c_str(), report.order) +
         counts_text(report.summary) + "\n" + measures_text(report.summary);
}

std::string cv_text(const CvReport& report) {
  // `recommended` in the report is an index: with orders 2, 3, 4 and index 1, the order printed is
  // 3. `orders` must therefore not be empty.
  const int recommended = report.orders[report.recommended].order;
  std::string out = format("folds       %d (accepted record i of each file in fold i mod %d)\n",
                           report.folds, report.folds) +
                    counts_text(report.pooled) + "\n";
  out += "order  AUC mean      sd  coding acc.      sd  non-coding acc.      sd\n";
  for (const OrderResult& o : report.orders) {
    out += format("%5d %9.4f %7.4f %12.4f %7.4f %16.4f %7.4f\n", o.order, o.auc.mean, o.auc.sd,
                  o.coding_accuracy.mean, o.coding_accuracy.sd, o.noncoding_accuracy.mean,
                  o.noncoding_accuracy.sd);
  }
  out += format("recommended order: %d\n\n", recommended);
  out += format(
      "held-out scores of order %d, every record scored by the model of the other "
      "folds:\n",
      recommended);
  // These figures come from the pooled records, so they need not equal the means over folds above.
  return out + measures_text(report.pooled);
}

nlohmann::ordered_json model_json(const ModelReport& report) {
  // Keys come out in the order they are first assigned, so moving these statements changes the
  // output.
  nlohmann::ordered_json j;
  j["model"] = report.model;
  j["order"] = report.order;
  add_summary(j, report.summary);
  add_measures(j, report.summary);
  return j;
}

nlohmann::ordered_json cv_json(const CvReport& report) {
  nlohmann::ordered_json j;
  add_summary(j, report.pooled);
  j["folds"] = report.folds;
  nlohmann::ordered_json orders = nlohmann::ordered_json::array();
  for (const OrderResult& o : report.orders) {
    orders.push_back({{"order", o.order},
                      {"auc", mean_sd_json(o.auc)},
                      {"coding_accuracy", mean_sd_json(o.coding_accuracy)},
                      {"noncoding_accuracy", mean_sd_json(o.noncoding_accuracy)}});
  }
  j["orders"] = std::move(orders);
  j["recommended_order"] = report.orders[report.recommended].order;
  add_measures(j, report.pooled);
  return j;
}

std::string tsv_header() {
  std::string out = "file\theader\tlength";
  // Frame columns follow kFrameNames, and tsv_row() writes `scores.bits` by the same index.
  for (const char* name : kFrameNames) out += std::string("\t") + name;
  return out + "\tbest\n";
}

std::string tsv_row(std::string_view file, std::string_view header, std::size_t length,
                    const FrameScores& scores) {
  std::string out;
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would compare as
  // negative and turn into spaces.
  auto field = [&out](std::string_view text) {
    for (char c : text) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  };
  field(file);
  out += '\t';
  field(header);
  out += format("\t%zu", length);
  for (double bits : scores.bits) out += format("\t%.6f", bits);
  out += '\t';
  // `best` is a frame index; on a tie scores_of() keeps the lowest.
  out += kFrameNames[scores.best];
  out += '\n';
  return out;
}

}  // namespace tallyeval
