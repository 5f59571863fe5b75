// Screening of training records and training on sequences held in memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "seqmanip.h"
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

std::size_t longest(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  std::size_t n = 0;
  for (auto list : {a, b}) {
    for (const std::string_view s : list) n = std::max(n, s.size());
  }
  return n;
}

}  // namespace

std::optional<TrainSummary> train_from_memory(CountTables& tables, int order,
                                              std::span<const std::string_view> coding,
                                              std::span<const std::string_view> noncoding) {
  CountTables fresh;
  if (!init_counts(fresh, order)) return std::nullopt;
  TrainSummary summary;
  // Counting leaves a sequence reverse-complemented, so each one is counted in a copy; one
  // buffer, grown to the longest sequence, serves them all.
  std::vector<char> scratch;
  try {
    scratch.reserve(longest(coding, noncoding));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  for (const std::string_view s : coding) {
    if (screen_coding(s, order) != Verdict::kAccepted) {
      ++summary.coding_rejected;
      continue;
    }
    ++summary.coding_accepted;
    // The first and the last codon take no part in the counts.
    summary.coding_length += static_cast<std::int64_t>(s.size()) - 6;
    scratch.assign(s.begin(), s.end());
    count_coding(fresh, scratch.data(), scratch.size(), order);
  }
  for (const std::string_view s : noncoding) {
    if (screen_noncoding(s, order) != Verdict::kAccepted) {
      ++summary.noncoding_rejected;
      continue;
    }
    ++summary.noncoding_accepted;
    summary.noncoding_length += static_cast<std::int64_t>(s.size());
    scratch.assign(s.begin(), s.end());
    count_noncoding(fresh, scratch.data(), scratch.size(), order);
  }
  calculate_probabilities(fresh);
  tables = std::move(fresh);
  return summary;
}

}  // namespace seqtally
