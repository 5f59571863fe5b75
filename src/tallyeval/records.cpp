// FASTA input of the evaluator through the trainer's reader and screening rules.
#include "records.h"

#include "cliapp.h"

namespace tallyeval {

// The return after the switch covers a value outside the listed enumerators.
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
    case Verdict::kBadLength:
      return "sequence length not a multiple of 3";
  }
  return "";
}

// Streams the records in file order, handing each to exactly one of the two callbacks. The
// sequence pointer in the view refers to `record`, which the next fetch reuses, so a callback must
// copy any bases it wants to keep.
ReadResult read_set(const std::string& path, SetKind kind, int order,
                    const std::function<void(const RecordView&)>& accepted,
                    const std::function<void(const RecordView&, Verdict)>& rejected) {
  ReadResult result;
  seqtally::FastaReader reader;
  cliapp::InputFile input;
  if (std::string why; !input.open(path, why)) {
    result.status = ReadStatus::kCannotOpen;
    result.detail = why;
    return result;
  }
  // Asked before release() gives the stream away; standard input is passed on as not owned by the
  // reader.
  const bool owned = !input.is_stdin();
  if (!reader.set_fasta_stream(input.release(), owned)) {
    result.status = ReadStatus::kCannotOpen;
    return result;
  }
  seqtally::FastaRecord record;
  // `number` counts rejected records too: if the second of three is rejected, the accepted ones
  // are numbered 0 and 2.
  for (std::size_t number = 0; reader.fetch_fasta(record); ++number) {
    if (number == 0) cliapp::warn_unless_nucleotide_fasta(reader.head(), path);
    const RecordView view{number, record.header, record.sequence.data(), record.sequence.size()};
    const Verdict verdict = kind == SetKind::kCoding ? seqtally::screen_coding(record, order)
                                                     : seqtally::screen_noncoding(record, order);
    if (verdict == Verdict::kAccepted) {
      ++result.accepted;
      accepted(view);
    } else {
      ++result.rejected;
      rejected(view, verdict);
    }
  }
  // Input without a single record never reached the check inside the loop, so it is made here
  // instead.
  if (result.accepted + result.rejected == 0) cliapp::warn_unless_nucleotide_fasta(reader.head(), path);
  // The loop ends the same way at the end of input and on a failure; only failure() tells them
  // apart. Records read before a failure have already gone to the callbacks and stay counted, so a
  // caller must look at the status before relying on them.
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
