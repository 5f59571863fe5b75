// FASTA input of the evaluator through the trainer's reader and screening rules.
#include "records.h"

#include "parse.h"
#include "seqmanip.h"

namespace tallyeval {

const char* verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::kAccepted:
      return "";
    case Verdict::kNullSequence:
      return "null sequence";
    case Verdict::kInternalStop:
      return "sequence contains internal in-frame non-terminal stop";
    case Verdict::kTooShort:
      return "sequence too short";
    case Verdict::kLength:
      return "sequence length not a multiple of 3";
  }
  return "";
}

Verdict screen(SetKind kind, const char* sequence, std::size_t length, int order) {
  if (sequence == nullptr) return Verdict::kNullSequence;
  const auto m = static_cast<std::size_t>(order);
  if (kind == SetKind::kNoncoding) return length < m + 1 ? Verdict::kTooShort : Verdict::kAccepted;
  // The stop test comes first, as in the trainer: it decides for a record that fails several.
  if (seqtally::has_internal_stop(sequence, length, true)) return Verdict::kInternalStop;
  if (length < m + 7) return Verdict::kTooShort;
  if (length % 3 != 0) return Verdict::kLength;
  return Verdict::kAccepted;
}

ReadResult read_set(const std::string& path, SetKind kind, int order,
                    const std::function<void(const RecordView&)>& accepted,
                    const std::function<void(const RecordView&, Verdict)>& rejected) {
  ReadResult result;
  seqtally::FastaReader reader;
  if (!reader.set_fasta_db(path.c_str())) {
    result.status = ReadStatus::kCannotOpen;
    return result;
  }
  seqtally::FastaRecord record;
  for (std::size_t number = 0; reader.fetch_fasta(record); ++number) {
    const RecordView view{number, record.header, record.sequence.data(), record.sequence.size()};
    const Verdict verdict = screen(kind, view.sequence, view.length, order);
    if (verdict == Verdict::kAccepted) {
      ++result.accepted;
      accepted(view);
    } else {
      ++result.rejected;
      rejected(view, verdict);
    }
  }
  switch (reader.failure()) {
    case seqtally::ReaderFailure::kNone:
      break;
    case seqtally::ReaderFailure::kNoMemory:
      result.status = ReadStatus::kReadFailed;
      result.detail = "out of memory";
      break;
    case seqtally::ReaderFailure::kCorrupt:
      result.status = ReadStatus::kReadFailed;
      result.detail =
          std::string("compressed input is corrupt or truncated: ") + reader.failure_detail();
      break;
    case seqtally::ReaderFailure::kRead:
      result.status = ReadStatus::kReadFailed;
      result.detail = "read error";
      break;
  }
  return result;
}

}  // namespace tallyeval
