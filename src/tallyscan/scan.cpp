// The window scan: one pass of the shared scorer along a sequence, sums kept at each window's
// edges, and each window's scores from a difference of sums.
#include "scan.h"

#include <algorithm>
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

// Windows handed over at a time, and whose ends one call of the scorer reaches.
constexpr std::int64_t kBatch = 256;

}  // namespace

WindowScanner::WindowScanner(const Scorer& scorer, const ScanSettings& settings)
    : scorer_(scorer),
      settings_(settings),
      ends_(static_cast<std::size_t>(kBatch)),
      batch_(static_cast<std::size_t>(kBatch)) {
  assert(settings.window >= 1 && settings.step >= 1);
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
  // Fills in batch_ the place of windows [first, last), and hands them over after `sums` has
  // given each its totals.
  std::int64_t shown_start = 0, shown_end = 0;  // of the window at 0; the others' are shifted
  shown_interval(settings_, 0, shown_start, shown_end);
  auto hand_over = [&](std::int64_t first, std::int64_t last, auto&& sums) {
    for (std::int64_t k = first; k < last; ++k) {
      WindowScores& out = batch_[static_cast<std::size_t>(k - first)];
      out.start = k * step;
      out.end = out.start + w;
      out.shown_start = out.start + shown_start;
      out.shown_end = out.start + shown_end;
      sums(k, out.totals);
    }
    sink(std::span<const WindowScores>(batch_.data(), static_cast<std::size_t>(last - first)));
  };
  if (w < m) {
    // No window holds a word of the model, so none has a letter scored.
    for (std::int64_t k = 0; k < windows; k += kBatch) {
      hand_over(k, std::min(windows, k + kBatch),
                [](std::int64_t, FrameTotals& totals) { totals = FrameTotals{}; });
    }
    return;
  }
  // The window [a, a + w) is measured from a record-start mark at a + m to a record-end mark at
  // a + w; both kinds come every `step` letters. A batch reaches the ends of kBatch windows and
  // the starts before the last of them. Starts wait in a ring until their window's batch is done:
  // those of the windows under way, (w - m) / step + 1 at most, and those a batch adds.
  const std::int64_t lead = (w - m) / step;  // starts of later windows before a window's end
  const auto slots = static_cast<std::size_t>(std::min(lead + 2 + kBatch, windows));
  if (ring_.size() < slots) ring_.resize(slots);
  if (marks_.size() < slots + static_cast<std::size_t>(kBatch)) {
    marks_.resize(slots + static_cast<std::size_t>(kBatch));
  }
  tallyeval::SequenceSums running;
  tallyeval::ChainState chain;
  std::int64_t started = 0;    // windows whose start mark has been placed
  std::size_t start_slot = 0;  // the ring's slot of window `started`
  std::size_t end_slot = 0;    // the ring's slot of the first window of a batch
  std::size_t from = 0;        // the letters before it have been scored
  for (std::int64_t ended = 0; ended < windows;) {
    const std::int64_t last = std::min(windows, ended + kBatch);
    std::size_t n_marks = 0;
    for (std::int64_t k = ended; k < last; ++k) {
      // The starts that come before the end of window k, a start first where they meet.
      for (const std::int64_t upto = std::min(windows, k + lead + 1); started < upto; ++started) {
        marks_[n_marks++] = {static_cast<std::size_t>(started * step + m), true,
                             &ring_[start_slot]};
        if (++start_slot == slots) start_slot = 0;
      }
      marks_[n_marks++] = {static_cast<std::size_t>(k * step + w), false,
                           &ends_[static_cast<std::size_t>(k - ended)]};
    }
    const std::size_t to = marks_[n_marks - 1].at;
    scorer_.sums_at(s, from, to, length, chain, running,
                    std::span<const tallyeval::SumsMark>(marks_.data(), n_marks));
    from = to;
    hand_over(ended, last, [&](std::int64_t k, FrameTotals& totals) {
      const tallyeval::SequenceSums& after = ends_[static_cast<std::size_t>(k - ended)];
      const tallyeval::SequenceSums& before = ring_[end_slot];
      if (++end_slot == slots) end_slot = 0;
      for (std::size_t f = 0; f < kFrames; ++f) totals.units[f] = after.v[f] - before.v[f];
      totals.scored = after.v[6] - before.v[6];
    });
    ended = last;
  }
}

}  // namespace tallyscan
