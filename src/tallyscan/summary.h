// What tallyscan prints: the scan in a few lines and, with an annotation, the verdict on the
// genes, as text or as JSON.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "genes.h"
#include "scan.h"
#include "verdict.h"

namespace tallyscan {

struct AnnotationSummary {
  std::string path;
  std::size_t cds = 0, genes = 0, pseudo = 0, joined = 0, bad_location = 0;  // as in GeneSet
  Verdict verdict;
};

struct ScanSummary {
  std::string model;  // the path the model was loaded from
  int order = 0;
  ScanSettings settings;
  std::string genome;
  std::int64_t sequences = 0;
  std::int64_t letters = 0;
  std::int64_t short_sequences = 0;  // sequences shorter than a window
  std::int64_t windows = 0;          // windows with a scored letter
  std::int64_t positive = 0;         // of those, windows whose best frame scores above 0
  std::optional<AnnotationSummary> annotation;
};

std::string summary_text(const ScanSummary& summary);

// Keys: model, order, window, step, genome {path, sequences, letters, short_sequences, windows,
// positive_windows}, and with an annotation: annotation {path, cds, genes, pseudogenes, joined,
// outside}, min_length, genes, own_frame, share, same_strand, other_strand, not_covered,
// by_length [{min, max, label, genes, own_frame, share}].
nlohmann::ordered_json summary_json(const ScanSummary& summary);

}  // namespace tallyscan
