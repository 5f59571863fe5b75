// Reading the coding and non-coding FASTA files of an evaluation: screening every record as
// the trainer does and handing over the accepted ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "seqtally_core.h"

namespace tallyeval {

enum class SetKind { kCoding, kNoncoding };

using seqtally::Verdict;

// Why a record is rejected, as the trainer words it; "" for kAccepted.
const char* verdict_text(Verdict verdict);

enum class ReadStatus {
  kOk,
  kCannotOpen,  // the file does not exist or cannot be opened
  kReadFailed,  // reading failed part-way, or compressed input is damaged
};

struct ReadResult {
  ReadStatus status = ReadStatus::kOk;
  std::string detail;  // for kReadFailed: what went wrong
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

// Reads every record of the FASTA file (plain or gzip) at `path`, screens it at `order`, and
// calls `accepted` or `rejected` (with the verdict) for each, in file order.
ReadResult read_set(const std::string& path, SetKind kind, int order,
                    const std::function<void(const RecordView&)>& accepted,
                    const std::function<void(const RecordView&, Verdict)>& rejected);

}  // namespace tallyeval
