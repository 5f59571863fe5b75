// Screening of training records and training on sequences held in memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "nucleotides.h"
#include "screen.h"
#include "seqtally_core.h"

namespace seqtally {

Verdict screen_coding(std::string_view sequence, int order) {
  if (sequence.empty()) return Verdict::kNullSequence;
  if (has_internal_stop(sequence.data(), sequence.size(), true)) return Verdict::kInternalStop;
  if (sequence.size() < static_cast<std::size_t>(order) + 7) return Verdict::kTooShort;
  if (sequence.size() % 3 != 0) return Verdict::kBadLength;
  return Verdict::kAccepted;
}

Verdict screen_noncoding(std::string_view sequence, int order) {
  if (sequence.empty()) return Verdict::kNullSequence;
  if (sequence.size() < static_cast<std::size_t>(order) + 1) return Verdict::kTooShort;
  return Verdict::kAccepted;
}

namespace {

// Whether s[from, to) holds k letters in a row that have a nucleotide code.
bool has_window(std::string_view s, std::size_t from, std::size_t to, int k) {
  std::size_t run = 0;
  for (std::size_t i = from; i < to && i < s.size(); ++i) {
    run = nucleotides::kBaseIndex[static_cast<unsigned char>(s[i])] < 0 ? 0 : run + 1;
    if (run >= static_cast<std::size_t>(k)) return true;
  }
  return false;
}

}  // namespace

bool coding_has_window(std::string_view sequence, int order) {
  // The first and the last codon take no part; the complementary strand has a window exactly
  // when the direct one has.
  return sequence.size() > 6 && has_window(sequence, 3, sequence.size() - 3, order + 1);
}

bool noncoding_has_window(std::string_view sequence, int order) {
  return has_window(sequence, 0, sequence.size(), order + 1);
}

PassResult train_pass(const RecordSource& next, PassKind kind, CountTables& tables, int order,
                      const VerdictSink& rejected) {
  const bool coding = kind == PassKind::kCoding;
  PassResult result;
  FastaRecord record;
  while (next(record)) {
    ++result.records;
    const std::string_view sequence = record.sequence.view();
    const Verdict verdict =
        coding ? screen_coding(sequence, order) : screen_noncoding(sequence, order);
    if (verdict != Verdict::kAccepted) {
      ++result.ignored;
      if (rejected) rejected(record, verdict);
      continue;
    }
    // Records of letters without a code are accepted but count nothing; once one window is
    // known the test is skipped.
    if (!result.windows) {
      result.windows =
          coding ? coding_has_window(sequence, order) : noncoding_has_window(sequence, order);
    }
    if (coding) {
      // The first and the last codon take no part in the counts.
      result.length += static_cast<std::int64_t>(sequence.size()) - 6;
      count_coding(tables, record, order);
    } else {
      result.length += static_cast<std::int64_t>(sequence.size());
      count_noncoding(tables, record, order);
    }
  }
  return result;
}

std::optional<TrainSummary> train_from_memory(CountTables& tables, int order,
                                              std::span<const std::string_view> coding,
                                              std::span<const std::string_view> noncoding) {
  CountTables fresh;
  if (!init_counts(fresh, order)) return std::nullopt;
  TrainSummary summary;
  // Counting leaves a sequence reverse-complemented, so each one is counted in a copy: the
  // record's storage, grown to the longest sequence, serves them all.
  bool no_memory = false;
  auto from = [&no_memory](std::span<const std::string_view> list) {
    return [list, &no_memory, i = std::size_t{0}](FastaRecord& record) mutable {
      if (i == list.size()) return false;
      const std::string_view s = list[i++];
      record.sequence.reset();
      if (!record.sequence.reserve_extra(s.size())) {
        no_memory = true;
        return false;
      }
      std::copy(s.begin(), s.end(), record.sequence.tail());
      record.sequence.commit(s.size());
      return true;
    };
  };
  const PassResult c = train_pass(from(coding), PassKind::kCoding, fresh, order, nullptr);
  const PassResult n = train_pass(from(noncoding), PassKind::kNoncoding, fresh, order, nullptr);
  if (no_memory) return std::nullopt;
  summary.coding_accepted = c.records - c.ignored;
  summary.coding_rejected = c.ignored;
  summary.coding_length = c.length;
  summary.noncoding_accepted = n.records - n.ignored;
  summary.noncoding_rejected = n.ignored;
  summary.noncoding_length = n.length;
  calculate_probabilities(fresh);
  tables = std::move(fresh);
  return summary;
}

}  // namespace seqtally
