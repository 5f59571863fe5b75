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
    : scorer_(scorer), settings_(settings), batch_(static_cast<std::size_t>(kBatch)) {
  assert(settings.window >= 1 && settings.step >= 1);
}

WindowCounts WindowScanner::scan(std::string_view sequence,
                                 const std::function<void(std::span<const WindowScores>)>& sink) {
  const char* s = sequence.data();
  const auto length = static_cast<std::int64_t>(sequence.size());
  const std::int64_t windows = window_count(settings_, length);
  if (windows == 0) return {};
  const std::int64_t m = scorer_.order();
  const std::int64_t w = settings_.window;
  const std::int64_t step = settings_.step;
  std::int64_t shown_start = 0, shown_end = 0;  // of the window at 0; the others' are shifted
  shown_interval(settings_, 0, shown_start, shown_end);
  // Places window k in slot `slot` of batch_, all but its sums.
  auto place = [&](std::int64_t k, std::size_t slot) -> WindowScores& {
    WindowScores& out = batch_[slot];
    out.start = k * step;
    out.end = out.start + w;
    out.shown_start = out.start + shown_start;
    out.shown_end = out.start + shown_end;
    return out;
  };
  if (w < m) {
    // No window holds a word of the model, so none has a letter scored.
    for (std::int64_t k = 0; k < windows; k += kBatch) {
      const std::int64_t last = std::min(windows, k + kBatch);
      for (std::int64_t j = k; j < last; ++j) {
        place(j, static_cast<std::size_t>(j - k)).totals = FrameTotals{};
      }
      sink(std::span<const WindowScores>(batch_.data(), static_cast<std::size_t>(last - k)));
    }
    return {};
  }
  // The sums at the starts of the windows under way wait in the ring: (w - m) / step + 1 when a
  // window ends, and the start that may come next.
  const auto slots = static_cast<std::size_t>(std::min((w - m) / step + 2, windows));
  if (ring_.size() < slots) ring_.resize(slots);
  scoring::WindowWalk walk;
  walk.window = static_cast<std::size_t>(w);
  walk.step = static_cast<std::size_t>(step);
  walk.windows = windows;
  walk.ring = std::span(ring_.data(), slots);
  for (std::int64_t k = 0; k < windows; k += kBatch) {
    const std::int64_t last = std::min(windows, k + kBatch);
    for (std::int64_t j = k; j < last; ++j) place(j, static_cast<std::size_t>(j - k));
    scorer_.window_sums(s, length, walk, last, &batch_[0].totals, sizeof(WindowScores));
    sink(std::span<const WindowScores>(batch_.data(), static_cast<std::size_t>(last - k)));
  }
  return {walk.scored_windows, walk.positive_windows};
}

}  // namespace tallyscan
