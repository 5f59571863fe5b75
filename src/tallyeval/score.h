// Six-frame scoring of a sequence against a loaded model: the log-likelihood ratio of coding DNA
// in each reading frame against non-coding DNA of the same strand, in bits per nucleotide.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "matrixfile.h"
#include "matrixfile_format.h"

namespace tallyeval {

// The highest order a model may have to be scored: the highest the loader reads from XDR.
inline constexpr int kMaxScoredOrder = matrixfile::kMaxXdrOrder;

// Frames in the order they are reported: direct 0, 1, 2, then complementary 0, 1, 2.
//
// Direct frame f: the record read as it stands, its codons starting f letters from its start
// (a gene given from start to stop codon is direct frame 0).
// Complementary frame f: a gene on the other strand, whose codons start f letters from the
// record's end when read on the reverse complement (the reverse complement of a gene is
// complementary frame 0). The complementary tables hold what the opposite strand of genes looks
// like read 5' to 3', so they read the record as it stands, as the direct tables do.
inline constexpr int kFrames = 6;
inline constexpr const char* kFrameNames[kFrames] = {"d0", "d1", "d2", "c0", "c1", "c2"};

struct FrameScores {
  std::array<double, kFrames> bits{};  // bits per scored nucleotide; 0 when none was scored
  std::int64_t scored = 0;  // nucleotides that took part: letters of words of order + 1 or more
                            // A, C, G, T or U in a row
  int best = 0;             // frame of the highest score; the first one on a tie
  double best_bits() const { return bits[static_cast<std::size_t>(best)]; }
};

// Log2 ratios of coding against non-coding probabilities for one table index: entries 0 to 2
// the direct coding tables of frames 0 to 2 against the direct non-coding table, entries 4 to 6
// the complementary ones; 3 and 7 are padding, so one entry fills half a cache line and a
// window's six ratios come with one memory access.
struct alignas(32) RatioEntry {
  float v[8];
};

class Scorer {
 public:
  // Builds the ratio tables of `model`, which must have an order of 0 to kMaxScoredOrder and
  // the prepared tables load_matrix() gives. The scaling of the prepared values is the same
  // for coding and non-coding tables of one kind, so it cancels in every ratio.
  explicit Scorer(const matrixfile::MatrixModel& model);

  int order() const { return order_; }
  // False when a ratio is not a finite number (a table held NaN or infinity).
  bool finite() const { return finite_; }

  // Scores the n letters at s. Each run of A, C, G, T or U (either case) of at least `order`
  // letters is a chain: its first word of `order` letters is scored with the initial tables
  // of the frame of its start, every following letter with the transition tables of the frame
  // of the window that ends at it (a window belongs to the frame of its first letter). Any
  // other letter ends the chain. Allocates nothing.
  FrameScores score(const char* s, std::size_t n) const;

 private:
  // Table memory: large tables get huge pages, since scoring reads them at random.
  struct TableDeleter {
    std::size_t bytes;
    void operator()(RatioEntry* p) const;
  };
  using TablePtr = std::unique_ptr<RatioEntry[], TableDeleter>;
  static TablePtr allocate(std::size_t entries);

  int order_ = 0;
  bool finite_ = true;
  TablePtr transitions_;  // 4^(order + 1) entries, by window index
  TablePtr initials_;     // 4^order entries, by word index
};

}  // namespace tallyeval
