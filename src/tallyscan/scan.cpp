// The window scan: one pass of the shared scorer along a sequence, sums kept at each window's
// edges, and each window's scores from a difference of sums.
#include "scan.h"

#include <cassert>
#include <vector>

namespace tallyscan {
namespace {

int mod3(std::int64_t x) { return static_cast<int>(((x % 3) + 3) % 3); }

}  // namespace

FrameTotals genome_frames(const FrameTotals& record, std::int64_t start, std::int64_t end,
                          std::int64_t length) {
  FrameTotals out;
  out.scored = record.scored;
  for (int f = 0; f < 3; ++f) {
    out.units[static_cast<std::size_t>(mod3(start + f))] =
        record.units[static_cast<std::size_t>(f)];
    out.units[static_cast<std::size_t>(3 + mod3(length - end + f))] =
        record.units[static_cast<std::size_t>(3 + f)];
  }
  return out;
}

int genome_frame(bool complementary, std::int64_t first, std::int64_t length) {
  return complementary ? 3 + mod3(length - 1 - first) : mod3(first);
}

void shown_interval(const ScanSettings& settings, std::int64_t start, std::int64_t& shown_start,
                    std::int64_t& shown_end) {
  if (settings.step <= settings.window) {
    shown_start = start + (settings.window - settings.step) / 2;
    shown_end = shown_start + settings.step;
  } else {
    shown_start = start;
    shown_end = start + settings.window;
  }
}

std::int64_t window_count(const ScanSettings& settings, std::int64_t length) {
  if (length < settings.window) return 0;
  return (length - settings.window) / settings.step + 1;
}

namespace {

constexpr std::size_t kBatch = 256;    // windows handed over at a time
constexpr std::int64_t kChunk = 2048;  // letters whose running sums are taken at a time

}  // namespace

WindowScanner::WindowScanner(const Scorer& scorer, const ScanSettings& settings)
    : scorer_(scorer), settings_(settings), chunk_(static_cast<std::size_t>(kChunk)) {
  assert(settings.window >= 1 && settings.step >= 1);
  batch_.reserve(kBatch);
}

void WindowScanner::scan(std::string_view sequence,
                         const std::function<void(std::span<const WindowScores>)>& sink) {
  const char* s = sequence.data();
  const auto length = static_cast<std::int64_t>(sequence.size());
  const std::int64_t windows = window_count(settings_, length);
  if (windows == 0) return;
  const std::int64_t m = scorer_.order();
  const std::int64_t w = settings_.window;
  const std::int64_t step = settings_.step;
  // A window [a, b) scored as a record differs from the sequence's running sums only in its
  // first m letters, where its chain starts afresh: its sums are those of its first word on its
  // own plus the difference of the running sums at b and at a + m (or nothing but the first word
  // when it is no longer than one).
  const std::int64_t rest = std::min(m, w);
  batch_.clear();
  auto emit = [&](std::int64_t a, tallyeval::SequenceSums& sums) {
    if (w >= m) scorer_.add_first_word(s, static_cast<std::size_t>(a), length, sums);
    WindowScores& out = batch_.emplace_back();
    out.start = a;
    out.end = a + w;
    shown_interval(settings_, a, out.shown_start, out.shown_end);
    out.scores = tallyeval::scores_of(tallyeval::sequence_totals(sums));
    if (batch_.size() == kBatch) {
      sink(batch_);
      batch_.clear();
    }
  };
  // The running sums come a chunk of letters at a time; those at a + rest wait in a ring until
  // their window's end comes.
  const auto slots = static_cast<std::size_t>(std::min((w - rest) / step + 2, windows));
  if (ring_.size() < slots) ring_.resize(slots);
  tallyeval::SequenceSums running, before, sums;
  tallyeval::ChainState chain;
  std::int64_t started = 0;  // windows whose running sums at a + rest are kept
  std::int64_t ended = 0;
  for (std::int64_t from = 0; ended < windows; from += kChunk) {
    const std::int64_t to = std::min(length, from + kChunk);
    before = running;
    scorer_.running_sums(s, static_cast<std::size_t>(from), static_cast<std::size_t>(to), length,
                         chain, running, chunk_.data());
    // The running sums at position p, from <= p <= to: those after letter p - 1.
    auto at = [&](std::int64_t p) -> const tallyeval::SequenceSums& {
      return p == from ? before : chunk_[static_cast<std::size_t>(p - from - 1)];
    };
    for (;;) {
      const std::int64_t start_at = started < windows ? started * step + rest : length + 1;
      const std::int64_t end_at = ended < windows ? ended * step + w : length + 1;
      if (std::min(start_at, end_at) > to) break;
      if (start_at <= end_at) {
        ring_[static_cast<std::size_t>(started++) % slots] = at(start_at);
        continue;
      }
      const tallyeval::SequenceSums& kept = ring_[static_cast<std::size_t>(ended) % slots];
      const tallyeval::SequenceSums& after = at(end_at);
      for (int j = 0; j < 8; ++j) sums.v[j] = after.v[j] - kept.v[j];
      emit(ended++ * step, sums);
    }
  }
  if (!batch_.empty()) sink(batch_);
}

}  // namespace tallyscan
