// FASTA input of the evaluator through the trainer's reader and screening rules.
#include "records.h"

#include "cliapp.h"
#include "seqio.h"

namespace tallyeval {

// The texts are string literals, so the returned pointer stays valid for the whole run and the
// caller frees nothing.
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
  // Reached only by a value that matches none of the cases above.
  return "";
}

// Records go to the callbacks one at a time while the file is still being read, so when a read
// fails midway, the earlier records have already been handed over and counted. A caller must check
// `status` before it uses what the callbacks gathered.
ReadResult read_set(const std::string& path, SetKind kind, int order,
                    const std::function<void(const RecordView&)>& accepted,
                    const std::function<void(const RecordView&, std::string_view)>& rejected) {
  ReadResult result;
  seqio::FastaReader reader;
  seqio::InputFile input;
  if (std::string why; !input.open(path, why)) {
    result.status = ReadStatus::kFailed;
    result.error = {path, 0, why, seqio::ReadError::Kind::kOpen};
    return result;
  }
  // Asked before release() hands the stream to the reader. Standard input is passed as not owned.
  const bool owned = !input.is_stdin();
  if (!reader.set_fasta_stream(input.release(), owned)) {
    result.status = ReadStatus::kFailed;
    result.error = {path, 0, "cannot be read", seqio::ReadError::Kind::kOpen};
    return result;
  }
  seqtally::FastaRecord record;
  for (std::size_t number = 0; reader.fetch_fasta(record); ++number) {
    if (number == 0) {
      // What the file holds shows in its first block, which the first record has taken.
      const seqio::Format format = seqio::sniff(reader.head());
      if (format == seqio::Format::kEmpty) {
        result.status = ReadStatus::kEmpty;
        return result;
      }
      if (format == seqio::Format::kProteinFasta) {
        result.status = ReadStatus::kProtein;
        return result;
      }
      cliapp::warn_unless_nucleotide_fasta(reader.head(), path);
    }
    // The view points into `record`, which the next fetch fills again, so a callback that keeps
    // the sequence must copy it.
    const RecordView view{number, record.header, record.sequence.data(), record.sequence.size()};
    const std::string_view sequence = record.sequence.view();
    const Verdict verdict = kind == SetKind::kCoding ? seqtally::screen_coding(sequence, order)
                                                     : seqtally::screen_noncoding(sequence, order);
    // A letter is scored in a run of A, C, G or T longer than the order, wherever it lies.
    const bool scorable =
        verdict == Verdict::kAccepted && seqtally::noncoding_has_window(sequence, order);
    // At order 2, ACNGT has only runs of two letters, so it goes to `rejected` even if the
    // screening takes it.
    if (scorable) {
      ++result.accepted;
      accepted(view);
    } else {
      ++result.rejected;
      rejected(view, verdict == Verdict::kAccepted ? kNothingToScore : verdict_text(verdict));
    }
  }
  // The loop ends the same way at the end of the file and on a failure; without this check a file
  // cut short would pass as complete.
  if (reader.failure() != seqio::ReaderFailure::kNone) {
    result.status = ReadStatus::kFailed;
    result.error = {path, 0, "", seqio::ReadError::Kind::kRead};
    switch (reader.failure()) {
      case seqio::ReaderFailure::kNoMemory:
        result.error.message = "out of memory";
        break;
      case seqio::ReaderFailure::kCorrupt:
        result.error.message = std::string(seqio::kCorruptGzip) + reader.failure_detail();
        break;
      default:
        result.error.message = "read error";
        break;
    }
    return result;
  }
  // With no record fetched, the checks inside the loop never ran, so `status` is still kOk here.
  if (result.accepted + result.rejected == 0) result.status = ReadStatus::kEmpty;
  return result;
}

}  // namespace tallyeval
