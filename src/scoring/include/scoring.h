// Scoring DNA with a model: the model found and loaded (or trained in memory) for scoring, and
// the six-frame log-likelihood ratio of coding DNA in each reading frame against non-coding DNA
// of the same strand, in bits per nucleotide. Records are scored whole; windows of a genome and
// the stretches of a sequence through the same sums, so that a window's scores equal those of
// the window scored as a record, exactly.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "matrixfile.h"
#include "matrixfile_format.h"
#include "seqtally_core.h"

namespace scoring {

// ---- The model -----------------------------------------------------------------------------

// The highest order a model may have to be scored: the highest the loader reads from XDR.
inline constexpr int kMaxScoredOrder = matrixfile::kMaxXdrOrder;

enum class LoadStatus {
  kOk,
  kNotFound,      // no file of that name along the search path
  kNotLoadable,   // the loader refused the file; `reason` says why when it can
  kOrderTooHigh,  // a known order above kMaxScoredOrder (`order` tells which), loaded or not
};

struct LoadedModel {
  LoadStatus status = LoadStatus::kNotFound;
  matrixfile::MatrixPtr model;  // present when kOk
  std::string path;             // the resolved path, when found
  int order = 0;                // the model's order, when known
  std::string reason;           // why the loader refused the file, when it said; else ""
};

// Finds the model `name` and loads it with the floor every program uses, opening the file once.
// A name with a '/' is a path, taken as it stands, as a shell takes a command; any other name is
// looked up along `pathlist` (see matrixfile::build_path_list). The loader writes no message:
// the caller reports the outcome in one line, load_failure_text().
LoadedModel load_model(const std::string& name, const char* pathlist);

// The one line that tells why `loaded` (asked for as `name`) cannot be scored, without
// "ERROR: "; "" for kOk.
std::string load_failure_text(const LoadedModel& loaded, const std::string& name);

// A model trained in memory, as the file the trainer would write and as the loader prepares it.
struct TrainedModel {
  std::string bytes;            // the matrix file
  matrixfile::MatrixPtr model;  // loaded from `bytes` with the floor every program uses
};

// Trains at `order` on the sequences, with the trainer's screening, counting and estimation,
// writes the matrix file with `texts` into memory and loads it back. nullopt when memory runs
// out or the written file does not load.
std::optional<TrainedModel> train_model(int order, std::span<const std::string_view> coding,
                                        std::span<const std::string_view> noncoding,
                                        const seqtally::HeaderTexts& texts);

// ---- Frames and sums -----------------------------------------------------------------------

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

// Log ratios are fixed-point numbers of kRatioUnitsPerBit units a bit, summed in 64-bit integers:
// sums of any parts of a sequence, added in any order, equal the sum of the whole exactly, so a
// score depends on the letters scored only, never on where a sum was split. A unit is 2^-20 bits
// (about a millionth): each ratio, and so each score, is within half a unit (5e-7 bits) of its
// exact value, and 32-bit sums of a few dozen entries cannot overflow, so the scoring loop adds in
// 32 bits and widens rarely.
inline constexpr int kRatioFractionBits = 20;
inline constexpr double kRatioUnitsPerBit = double(std::int64_t{1} << kRatioFractionBits);
// Ratios of this many bits or more are refused (see Scorer::finite()); probabilities of at least
// the loader's floor of 1e-6 give at most 20.
inline constexpr int kMaxRatioBits = 64;

struct FrameScores {
  std::array<double, kFrames> bits{};  // bits per scored nucleotide; 0 when none was scored
  std::int64_t scored = 0;  // nucleotides that took part: letters of words of order + 1 or more
                            // A, C, G, T or U in a row
  int best = 0;             // frame of the highest score; the first one on a tie
  double best_bits() const { return bits[static_cast<std::size_t>(best)]; }
};

// Ratio sums in units, one per frame in kFrameNames order, with the nucleotides
// that took part. The frames are those of the record they describe.
struct FrameTotals {
  std::array<std::int64_t, kFrames> units{};
  std::int64_t scored = 0;
};

// The scores of `totals`: each sum over the nucleotides scored, and the best frame. Every
// program turns sums into scores here, so equal sums give equal scores to the last bit.
FrameScores scores_of(const FrameTotals& totals);

// scores_of(totals).best_bits() > 0 with a letter scored, without the scores: a score has the
// sign of its sum, so the best score is above 0 exactly when some sum is.
inline bool best_is_positive(const FrameTotals& totals) {
  const auto& u = totals.units;
  const std::int64_t high =
      std::max(std::max(std::max(u[0], u[1]), std::max(u[2], u[3])), std::max(u[4], u[5]));
  return (totals.scored > 0) & (high > 0);
}

// Ratio sums of a stretch of a sequence by where each window or initial word starts.
// ratio[c][t] sums the entries of table t (0 to 2 the direct coding frames 0 to 2 against the
// direct non-coding table, 4 to 6 the complementary ones; 3 the letters scored, 7 stays 0) of
// the windows and words starting at positions p with p mod 3 = c, positions counted from the
// start of the sequence the Scorer was given.
struct PositionSums {
  std::int64_t ratio[3][8] = {};
  std::int64_t scored = 0;
};

// The frame sums of the record [start, end) of a sequence from the PositionSums of its letters:
// direct frame f of the record reads a window starting at p with the table of frame
// (p - start - f) mod 3, complementary frame f with the table of (p + f - end) mod 3.
FrameTotals record_totals(const PositionSums& sums, std::int64_t start, std::int64_t end);

// Sums of a sequence from its first letter on, in the frames of the whole sequence read as one
// record: v[0] to v[5] the ratios of frames d0 to c2, v[6] the letters scored, v[7] 0. The frame
// sums of a record [a, b) of the sequence are those of the record's own frames, renamed: record
// frame d f is sequence frame d (a + f) mod 3, record frame c f is sequence frame
// c (length - b + f) mod 3.
struct alignas(64) SequenceSums {
  std::int64_t v[8] = {};
};

// The sums a record's scores come from, in the frames of the sequence.
FrameTotals sequence_totals(const SequenceSums& sums);

// Where a chain stands between two calls of Scorer::add() or Scorer::window_sums(): a fresh state
// begins a record.
struct ChainState {
  std::uint64_t word = 0;  // codes of the chain's latest letters, two bits each, latest lowest
  int letters = 0;         // letters of the chain so far, counted up to the order
};

// Fixed-point log2 ratios of coding against non-coding probabilities for one table index, in
// the table order of PositionSums::ratio, with the letters the entry scores in v[3] (1 for a
// window, the order for an initial word); one entry fills half a cache line, so a window's six
// ratios come with one memory access.
struct alignas(32) RatioEntry {
  std::int32_t v[8];
};

// The windows [k step, k step + window) of a sequence for k = 0 to windows - 1, and where
// Scorer::window_sums() stands in them. A window [a, b) is measured from the running sums at
// a + order less its first word (its chain starts afresh at a, which changes its first `order`
// letters only) to the running sums at b; the sums at the starts of the windows under way wait in
// `ring`. Windows up to Scorer::narrow_window_limit() keep their sums in 32 bits, wrapping: the
// ring then holds them in the first half of each slot, `running` in the low 32 bits of its lanes.
struct WindowWalk {
  std::size_t window = 0;  // at least the scorer's order
  std::size_t step = 0;    // at least 1
  std::int64_t windows = 0;
  // At least min(windows, (window - order) / step + 2) slots; borrowed.
  std::span<SequenceSums> ring;
  // Where the walk stands, fresh at the start of a sequence.
  std::int64_t started = 0;  // windows whose start sums are in the ring
  std::int64_t ended = 0;    // windows whose sums have been written
  std::size_t letters = 0;   // letters passed
  ChainState chain;
  SequenceSums running;
  // Of the windows written: those with a letter scored, and those whose best frame is above 0
  // (best_is_positive()), counted as they are written.
  std::int64_t scored_windows = 0;
  std::int64_t positive_windows = 0;
};

class Scorer {
 public:
  // Builds the ratio tables of `model`, which must have an order of 0 to kMaxScoredOrder and
  // the prepared tables load_matrix() gives. The scaling of the prepared values is the same
  // for coding and non-coding tables of one kind, so it cancels in every ratio.
  explicit Scorer(const matrixfile::MatrixModel& model);

  int order() const { return order_; }
  // False when a ratio is not a finite number (a table held NaN or infinity) or lies beyond
  // kMaxRatioBits; such a model cannot be scored.
  bool finite() const { return finite_; }

  // The longest window whose six sums, and those of every stretch of it, fit in 32 bits: a window
  // of w letters takes at most w - order + 1 entries (a chain of L letters takes L - order + 1),
  // none beyond the largest entry. window_sums() adds such windows in 32 bits, wrapping, which
  // leaves each window's difference of sums exact.
  std::size_t narrow_window_limit() const { return narrow_window_limit_; }

  // The ratio entries of the windows of order + 1 letters, 4^(order + 1) of them, indexed by the
  // letters' codes two bits each, the window's first letter highest; and those of the initial
  // words of `order` letters, 4^order of them. For callers that walk a sequence themselves and
  // need each window's ratios at its own position (a gene finder sums them codon by codon in
  // every frame of both strands). Valid while the Scorer lives.
  std::span<const RatioEntry> transition_entries() const {
    return {transitions_.get(), std::size_t{4} << (2 * order_)};
  }
  std::span<const RatioEntry> initial_entries() const {
    return {initials_.get(), std::size_t{1} << (2 * order_)};
  }

  // Scores the n letters at s. Each run of A, C, G, T or U (either case) of at least `order`
  // letters is a chain: its first word of `order` letters is scored with the initial tables
  // of the frame of its start, every following letter with the transition tables of the frame
  // of the window that ends at it (a window belongs to the frame of its first letter). Any
  // other letter ends the chain. Allocates nothing.
  FrameScores score(const char* s, std::size_t n) const;

  // Adds to `sums` what the letters [begin, end) of the sequence s contribute, the chain going
  // on from `chain`, which is updated: an initial word counts at its last letter, a window at
  // the letter that ends it. Calls on consecutive stretches with one state add what one call
  // on the whole adds; score(s, n) is add(s, 0, n) from a fresh state, then
  // scores_of(record_totals(sums, 0, n)). Allocates nothing.
  void add(const char* s, std::size_t begin, std::size_t end, ChainState& chain,
           PositionSums& sums) const;

  // Writes the sums of the windows [walk.ended, upto) of the sequence s of `length` letters, in
  // the sequence's frames as sequence_totals() gives them, to out, then each `stride` bytes
  // further (the sums may lie in larger records), and moves the walk on to the end of window
  // upto - 1. The letters go by the rules of add(), so that the sums of a window are those of
  // the window scored as a record, renamed. Allocates nothing.
  void window_sums(const char* s, std::int64_t length, WindowWalk& walk, std::int64_t upto,
                   FrameTotals* out, std::size_t stride) const;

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
  // Turns of three letters whose entries a 32-bit sum can take, with two more: at least 31,
  // ratios being below 2^26 units (kMaxRatioBits).
  std::size_t block_turns_ = 1;
  std::size_t narrow_window_limit_ = 0;
};

// The model `name` ready to score: loaded as load_model() loads it, its Scorer built. False,
// with the one line that says why in `why` (without "ERROR: "), when it cannot be scored: not
// found, not loadable, of too high an order, or holding a probability that is no finite number.
[[nodiscard]] bool load_scorer(const std::string& name, const char* pathlist, LoadedModel& loaded,
                               std::optional<Scorer>& scorer, std::string& why);

}  // namespace scoring
