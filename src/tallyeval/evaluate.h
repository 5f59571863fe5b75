// Scoring whole FASTA files against one model.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "measures.h"
#include "records.h"
#include "report.h"
#include "scoring.h"

namespace tallyeval {

// Receives each scored record: its header, length and scores.
using ScoredSink =
    std::function<void(std::string_view header, std::size_t length, const FrameScores& scores)>;
// Receives each rejected record with the reason.
using RejectedSink = std::function<void(const RecordView& record, std::string_view reason)>;

struct SetResult {
  ReadResult read;
  std::vector<Outcome> outcomes;  // one per scored record, in file order
};

// Reads the FASTA file at `path`, screens every record as the trainer does at the scorer's
// order and scores the accepted ones.
SetResult score_set(const Scorer& scorer, const std::string& path, SetKind kind,
                    const ScoredSink& scored, const RejectedSink& rejected);

}  // namespace tallyeval
