// Scoring of whole files.
#include "evaluate.h"

namespace tallyeval {

// Scores each record inside the callback handed to read_set, so a record's letters need not
// outlive that call; only its length and best result are kept.
SetResult score_set(const Scorer& scorer, const std::string& path, SetKind kind,
                    const ScoredSink& scored, const RejectedSink& rejected) {
  SetResult result;
  result.read = read_set(
      path, kind, scorer.order(),
      [&](const RecordView& record) {
        const FrameScores scores = scorer.score(record.sequence, record.length);
        result.outcomes.push_back(
            {static_cast<std::int64_t>(record.length), scores.best_bits(), scores.best});
        // An empty sink is allowed: the outcome is already stored.
        if (scored) scored(record.header, record.length, scores);
      },
      rejected);
  return result;
}

}  // namespace tallyeval
