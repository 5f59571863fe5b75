// Reading the coding and non-coding FASTA files of an evaluation: the trainer's reader and
// screening, so that the evaluator sees the records the trainer would train on, and the
// accepted ones handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "seqio.h"
#include "seqtally_core.h"

namespace tallyeval {

enum class SetKind { kCoding, kNoncoding };

using seqtally::Verdict;

// Why a record is rejected, as the trainer words it; "" for kAccepted.
const char* verdict_text(Verdict verdict);
// Why an accepted record is rejected all the same: no letter of it could be scored (all N, say).
inline constexpr char kNothingToScore[] = "no run of A, C, G or T long enough to score";

enum class ReadStatus {
  kOk,
  kFailed,   // the file could not be opened or read, or holds no nucleotide FASTA: `error`
  kProtein,  // the file holds protein FASTA
  kEmpty,    // the file holds nothing
};

struct ReadResult {
  ReadStatus status = ReadStatus::kOk;
  seqio::ReadError error;  // for kFailed
  std::size_t accepted = 0;
  std::size_t rejected = 0;
};

// One record as handed to the callbacks. `sequence` may be changed in place by the callee.
struct RecordView {
  std::size_t number;  // position of the record in its file, from 0, rejected ones counted
  std::string_view header;
  char* sequence;  // null when rejected for having none
  std::size_t length;
};

// Reads every record of the FASTA file (plain or gzip) at `path`, screens it at `order` and
// calls `accepted`, or `rejected` with the reason, for each, in file order. A record the
// screening takes that has no letter a model of `order` would score is rejected
// (kNothingToScore). A file that is empty or holds protein FASTA is read no further.
ReadResult read_set(const std::string& path, SetKind kind, int order,
                    const std::function<void(const RecordView&)>& accepted,
                    const std::function<void(const RecordView&, std::string_view)>& rejected);

}  // namespace tallyeval
