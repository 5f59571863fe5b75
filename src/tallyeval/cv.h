// Choosing the Markov order by cross-validation: both training sets split into folds, a model
// trained in memory on all folds but one for each order, scored on the fold left out.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "matrixfile.h"
#include "report.h"
#include "seqtally_core.h"

namespace tallyeval {

// The accepted records of both training files, in file order.
struct TrainingSets {
  std::vector<std::string> coding, noncoding;
};

// Fold of the i-th accepted record of a file: i mod folds, the same for both files and every
// order, so a run is repeatable and every fold holds records of both kinds when folds does not
// exceed either count.
inline std::size_t fold_of(std::size_t i, int folds) { return i % static_cast<std::size_t>(folds); }

struct CvSettings {
  int folds = 5;
  int min_order = 0, max_order = 8;
  int threads = 1;  // training and scoring jobs run at once; the result does not depend on it
};

struct CvOutcome {
  bool ok = false;  // false when a model could not be trained (out of memory)
  CvReport report;
  // The held-out outcomes of the recommended order: entry i is the i-th record of its set,
  // scored by the model of the folds other than fold_of(i). What report.pooled summarizes.
  std::vector<Outcome> held_out_coding, held_out_noncoding;
};

// Runs every (order, fold) job and gathers the measures. `sets` must hold at least `folds`
// records of each kind.
CvOutcome cross_validate(const TrainingSets& sets, const SetCounts& coding_counts,
                         const SetCounts& noncoding_counts, const CvSettings& settings);

}  // namespace tallyeval
