// What the evaluator prints: the summary of one model and the cross-validation table, as text
// and as JSON, and the rows of the per-record table.
#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "measures.h"
#include "scoring.h"

namespace tallyeval {

// The evaluator reports the scorer's frames and the measures' figures.
using scoring::best_bits;
using scoring::FrameScores;
using scoring::histogram;
using scoring::kFrameNames;
using scoring::kFrames;
using scoring::kLengthBins;
using scoring::kMaxScoredOrder;
using scoring::LengthBin;
using scoring::mean_sd;
using scoring::MeanSd;
using scoring::measure;
using scoring::measure_by_length;
using scoring::Measures;
using scoring::Outcome;
using scoring::recommended_index;
using scoring::Scorer;
using scoring::train_model;
using scoring::TrainedModel;

struct SetCounts {
  std::size_t scored = 0;
  std::size_t rejected = 0;
};

struct Summary {
  SetCounts coding, noncoding;
  Measures all;
  std::array<Measures, kLengthBins.size()> by_length;
};

struct ModelReport {
  std::string model;  // the path the model was loaded from
  int order = 0;
  Summary summary;
};

struct OrderResult {
  int order = 0;
  MeanSd auc, coding_accuracy, noncoding_accuracy;  // over the folds
  std::vector<Measures> by_fold;  // the held-out records of each fold, fold 0 first
};

struct CvReport {
  int folds = 0;
  std::vector<OrderResult> orders;  // lowest order first
  std::size_t recommended = 0;      // index into orders
  // The held-out scores of the recommended order, every record scored once by the model of
  // the folds it was not part of.
  Summary pooled;
};

Summary summarize(const SetCounts& coding, const SetCounts& noncoding,
                  std::span<const Outcome> coding_outcomes,
                  std::span<const Outcome> noncoding_outcomes);

std::string model_text(const ModelReport& report);
std::string cv_text(const CvReport& report);

// Keys: model, order, records, auc, coding_accuracy, noncoding_accuracy, by_length.
nlohmann::ordered_json model_json(const ModelReport& report);
// Keys: records, folds, orders, recommended_order, auc, coding_accuracy, noncoding_accuracy,
// by_length (the last four of the recommended order's held-out scores).
nlohmann::ordered_json cv_json(const CvReport& report);

// The per-record table: a header row, then one row per scored record. Tabs and other control
// bytes of a header become spaces, so every row has the same columns.
std::string tsv_header();
std::string tsv_row(std::string_view file, std::string_view header, std::size_t length,
                    const FrameScores& scores);

}  // namespace tallyeval
