// Which frame's track stands highest over each annotated gene, and the share of genes whose own
// frame it is, overall and by length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "genes.h"
#include "measures.h"
#include "scan.h"

namespace tallyscan {

// What the tracks say about one gene.
struct GeneOutcome {
  std::int64_t length = 0;
  int frame = 0;         // the gene's own genome frame
  int best = 0;          // the frame of the highest mean track over it; the first one on a tie
  bool covered = false;  // a track value lies over at least one of its letters
};

// Means of the six tracks over the genes of one sequence, fed the windows of a scan in order.
// A gene's mean track in a frame is the mean of the values shown over its letters (each letter
// takes the value of the interval it lies in; letters without one do not count).
class GeneTally {
 public:
  // `genes` by start, as GeneSet holds them; borrowed until finish().
  explicit GeneTally(std::span<const Gene> genes);
  // One window, in order of position; windows without a scored letter carry no value.
  void add(const WindowScores& window);
  // Appends the outcome of every gene, in the order given.
  void finish(std::vector<GeneOutcome>& out);

 private:
  struct Sums {
    std::array<double, kFrames> weighted{};  // value times letters, by frame
    std::int64_t letters = 0;                // letters with a value
  };
  std::span<const Gene> genes_;
  std::vector<Sums> sums_;           // one per gene
  std::vector<std::size_t> active_;  // genes that later intervals may still reach
  std::size_t next_ = 0;             // first gene not yet active
};

// A share of genes whose highest track is their own frame.
struct FrameShare {
  std::size_t genes = 0;
  std::size_t own = 0;
  std::optional<double> share;  // own / genes; absent when there are none
};

struct Verdict {
  // The genes of at least kMinVerdictLength letters with a track over them.
  FrameShare all;
  // Of those whose best frame is another: on the gene's own strand, and on the other one.
  std::size_t same_strand = 0, other_strand = 0;
  // Genes of every length with a track over them, by tallyeval's length bins.
  std::array<FrameShare, scoring::kLengthBins.size()> by_length{};
  std::size_t not_covered = 0;  // genes of any length without a track value over them
};

inline constexpr std::int64_t kMinVerdictLength = 300;

Verdict summarize(std::span<const GeneOutcome> outcomes);

}  // namespace tallyscan
