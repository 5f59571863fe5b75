// Windows along a sequence, each scored in six frames exactly as the evaluator scores the window
// as a record, with the frames named in the sequence's own coordinates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "scoring.h"

namespace tallyscan {

using scoring::FrameScores;
using scoring::FrameTotals;
using scoring::kFrames;
using scoring::Scorer;

// Genome frames, in kFrameNames order (d0 d1 d2 c0 c1 c2), 0-based positions p of a sequence of
// length L: direct frame g holds the codons whose first base lies at a p with p mod 3 = g;
// complementary frame g the codons of genes on the other strand whose first base (the highest
// position of the codon) lies at a p with (L - 1 - p) mod 3 = g.
//
// The frames of the record [start, end) of a sequence of `length` letters, as the evaluator
// numbers them (from the record's start, and from its end), renamed as genome frames: direct f
// is genome frame (start + f) mod 3, complementary f is (length - end + f) mod 3. Only the
// order changes: each sum is the record's own.
FrameTotals genome_frames(const FrameTotals& record, std::int64_t start, std::int64_t end,
                          std::int64_t length);

// The genome frame, 0 to 5 in kFrameNames order, of a codon whose first base lies at `first` (the
// lowest of its positions on the direct strand, the highest on the complementary one).
int genome_frame(bool complementary, std::int64_t first, std::int64_t length);

struct ScanSettings {
  std::int64_t window = 0;  // letters of a window, at least 1
  std::int64_t step = 0;    // letters from one window's start to the next, at least 1
};

// One window and its sums. Scores come from them through scoring::scores_of(), where a
// consumer needs them; whether the best is above 0 through scoring::best_is_positive().
struct WindowScores {
  std::int64_t start = 0;  // the window [start, end), 0-based
  std::int64_t end = 0;
  // The interval the window's value is shown on: `step` letters around the window's centre
  // (the window itself when windows do not overlap), so that the intervals of consecutive
  // windows tile the sequence without overlapping.
  std::int64_t shown_start = 0;
  std::int64_t shown_end = 0;
  FrameTotals totals;  // in genome frames; totals.scored == 0 when no letter could be scored
};

// The interval a window starting at `start` is shown on.
void shown_interval(const ScanSettings& settings, std::int64_t start, std::int64_t& shown_start,
                    std::int64_t& shown_end);

// Windows of a sequence of `length` letters: those starting at 0, step, 2 step, ... that end
// within it. None when the sequence is shorter than a window.
std::int64_t window_count(const ScanSettings& settings, std::int64_t length);

// Windows of a sequence with a letter scored, and those of them whose best frame is above 0
// (scoring::best_is_positive()).
struct WindowCounts {
  std::int64_t scored = 0;
  std::int64_t positive = 0;
};

// Scores the windows of one sequence after another. Each window's sums are exactly those of
// Scorer::score() on the window's letters, renamed to genome frames, so that its scores are bit
// for bit the same; the work is one pass over the sequence whatever the overlap, with the sums
// taken where windows start and end. Memory: the sums at the start of each window under way
// (window / step of them) and a batch of windows, kept from one sequence to the next.
class WindowScanner {
 public:
  WindowScanner(const Scorer& scorer, const ScanSettings& settings);
  // Scores every window of `sequence` and hands them to `sink` in order, a few hundred at a
  // time. Returns how many were scored and how many have their best frame above 0, counted as
  // the scorer writes them.
  WindowCounts scan(std::string_view sequence,
                    const std::function<void(std::span<const WindowScores>)>& sink);

 private:
  const Scorer& scorer_;
  ScanSettings settings_;
  std::vector<scoring::SequenceSums> ring_;  // what the windows under way are measured from
  std::vector<WindowScores> batch_;          // a batch, its sums written by the scorer
};

}  // namespace tallyscan
