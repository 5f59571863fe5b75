// The window scan: one pass of the shared scorer along a sequence, sums kept at each window's
// edges, and each window's scores from a difference of sums.
#include "scan.h"

#include <cassert>
#include <vector>

namespace tallyscan {
namespace {

int mod3(std::int64_t x) { return static_cast<int>(((x % 3) + 3) % 3); }

// a - b + c, entry by entry.
tallyeval::PositionSums combine(const tallyeval::PositionSums& a, const tallyeval::PositionSums& b,
                                const tallyeval::PositionSums& c) {
  tallyeval::PositionSums out;
  for (int k = 0; k < 3; ++k) {
    for (int t = 0; t < 8; ++t) out.ratio[k][t] = a.ratio[k][t] - b.ratio[k][t] + c.ratio[k][t];
  }
  out.scored = a.scored - b.scored + c.scored;
  return out;
}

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

void scan_sequence(const Scorer& scorer, std::string_view sequence, const ScanSettings& settings,
                   const std::function<void(const WindowScores&)>& sink) {
  assert(settings.window >= 1 && settings.step >= 1);
  const char* s = sequence.data();
  const auto length = static_cast<std::int64_t>(sequence.size());
  const std::int64_t windows = window_count(settings, length);
  const std::int64_t m = scorer.order();
  const std::int64_t w = settings.window;
  const std::int64_t step = settings.step;
  WindowScores out;
  // A window [a, b) scored as a record differs from the sequence's running sums only in its
  // first m letters, where its chain starts afresh: those are scored on their own, and the rest
  // is the difference of the running sums at b and at a + m.
  auto emit = [&](std::int64_t a, const tallyeval::PositionSums& sums) {
    out.start = a;
    out.end = a + w;
    shown_interval(settings, a, out.shown_start, out.shown_end);
    out.scores = tallyeval::scores_of(
        genome_frames(tallyeval::record_totals(sums, a, a + w), a, a + w, length));
    sink(out);
  };
  auto first_word = [&](std::int64_t a, std::int64_t until) {
    tallyeval::PositionSums sums;
    tallyeval::ChainState fresh;
    scorer.add(s, static_cast<std::size_t>(a), static_cast<std::size_t>(until), fresh, sums);
    return sums;
  };
  if (w <= m) {  // no window reaches past its first word
    for (std::int64_t k = 0; k < windows; ++k) emit(k * step, first_word(k * step, k * step + w));
    return;
  }
  // Snapshots of the running sums at a + m of the windows under way, oldest first.
  const std::int64_t capacity = (w - m) / step + 2;
  std::vector<tallyeval::PositionSums> ring(static_cast<std::size_t>(std::min(capacity, windows)));
  const auto slots = static_cast<std::int64_t>(ring.size());
  tallyeval::PositionSums running;
  tallyeval::ChainState chain;
  std::int64_t at = 0;
  std::int64_t snapped = 0;  // windows whose snapshot is taken
  std::int64_t emitted = 0;
  while (emitted < windows) {
    const std::int64_t snap_at = snapped < windows ? snapped * step + m : length + 1;
    const std::int64_t emit_at = emitted * step + w;
    const std::int64_t next = std::min(snap_at, emit_at);
    scorer.add(s, static_cast<std::size_t>(at), static_cast<std::size_t>(next), chain, running);
    at = next;
    if (next == snap_at) {
      assert(snapped - emitted < slots);
      ring[static_cast<std::size_t>(snapped % slots)] = running;
      ++snapped;
    }
    if (next == emit_at) {
      const std::int64_t a = emitted * step;
      emit(a,
           combine(running, ring[static_cast<std::size_t>(emitted % slots)], first_word(a, a + m)));
      ++emitted;
    }
  }
}

}  // namespace tallyscan
