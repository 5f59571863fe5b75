// Fixed-point ratio tables of a model, the six-frame scoring loop and the frame sums.
#include <emmintrin.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <span>

#include "nucleotides.h"
#include "scoring.h"

namespace scoring {
namespace {

// The ratio in units, rounded to the nearest; computed in double so that rounding to the unit is
// the only error.
std::int32_t log_ratio(float coding, float noncoding, bool& finite) {
  const double r =
      std::log2(static_cast<double>(coding)) - std::log2(static_cast<double>(noncoding));
  if (!std::isfinite(r) || std::fabs(r) >= kMaxRatioBits) {
    finite = false;
    return 0;
  }
  return static_cast<std::int32_t>(std::llround(r * kRatioUnitsPerBit));
}

void fill(RatioEntry* out, std::size_t n, std::int32_t letters,
          const matrixfile::Table (&direct)[3], const matrixfile::Table& direct_noncoding,
          const matrixfile::Table (&complementary)[3],
          const matrixfile::Table& complementary_noncoding, bool& finite) {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = RatioEntry{};
    out[i].v[3] = letters;
    for (int g = 0; g < 3; ++g) {
      out[i].v[g] = log_ratio(direct[g][i], direct_noncoding[i], finite);
      out[i].v[4 + g] = log_ratio(complementary[g][i], complementary_noncoding[i], finite);
    }
  }
}

int mod3(std::int64_t x) { return static_cast<int>(((x % 3) + 3) % 3); }

// Turns summed in 32 bits at most before the sums go into 64 bits.
constexpr std::int64_t kMaxBlockTurns = 1024;

// Tables of this size or more are placed on huge pages.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

}  // namespace

void Scorer::TableDeleter::operator()(RatioEntry* p) const {
  if (bytes >= kHugePageBytes) {
    seqtally::free_table(p, bytes);
  } else {
    std::free(p);
  }
}

Scorer::TablePtr Scorer::allocate(std::size_t entries) {
  const std::size_t bytes = entries * sizeof(RatioEntry);
  void* p = nullptr;
  if (bytes >= kHugePageBytes) {
    p = seqtally::allocate_table(bytes);  // 2 MiB aligned
  } else {
    // Aligned to the cache line, so that no entry spans two lines.
    p = std::aligned_alloc(64, (bytes + 63) / 64 * 64);
    if (p == nullptr) throw std::bad_alloc();
  }
  assert(reinterpret_cast<std::uintptr_t>(p) % alignof(RatioEntry) == 0);
  return TablePtr(static_cast<RatioEntry*>(p), TableDeleter{bytes});
}

Scorer::Scorer(const matrixfile::MatrixModel& model) : order_(model.order) {
  assert(order_ >= 0 && order_ <= kMaxScoredOrder);
  const auto n_initials = static_cast<std::size_t>(model.n_initials());
  const auto n_transitions = static_cast<std::size_t>(model.n_transitions());
  initials_ = allocate(n_initials);
  fill(initials_.get(), n_initials, order_, model.dcip, model.dnip, model.ccip, model.cnip,
       finite_);
  transitions_ = allocate(n_transitions);
  fill(transitions_.get(), n_transitions, 1, model.dctp, model.dntp, model.cctp, model.cntp,
       finite_);
  const auto largest_of = [](std::span<const RatioEntry> entries) {
    std::int64_t largest = 1;
    for (const RatioEntry& e : entries) {
      for (std::int32_t v : e.v)
        largest = std::max<std::int64_t>(largest, v < 0 ? -std::int64_t{v} : v);
    }
    return largest;
  };
  const std::int64_t largest = largest_of(std::span(transitions_.get(), n_transitions));
  constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
  // Each sum of a block takes one entry a turn, and two entries after the last turn.
  block_turns_ =
      static_cast<std::size_t>(std::clamp<std::int64_t>(kMax32 / largest - 1, 1, kMaxBlockTurns));
  const std::int64_t largest_entry =
      std::max(largest, largest_of(std::span(initials_.get(), n_initials)));
  narrow_window_limit_ = static_cast<std::size_t>(kMax32 / largest_entry + order_ - 1);
}

namespace {

// The eight entries of a table index, and their sums over a block of turns, in one vector: one
// AVX2 register, or two SSE registers where AVX2 is missing. GCC and Clang map the arithmetic
// onto either without intrinsics.
using Int32x8 = std::int32_t __attribute__((vector_size(32)));

// Vectors go by reference, so that functions built for different processors agree on how they
// pass.
inline void add_entry(Int32x8& sum, const RatioEntry& entry) {
  Int32x8 v;
  std::memcpy(&v, entry.v, sizeof v);
  sum += v;
}

inline void add_sums(std::int64_t (&to)[8], const Int32x8& sums) {
  for (int t = 0; t < 8; ++t) to[t] += sums[t];
}

inline std::uint32_t code_at(const char* s, std::size_t i) {
  return nucleotides::kBaseCode[static_cast<unsigned char>(s[i])];
}

// Adds the windows of an open chain from letter i on, which is preceded by `rolling`: the codes
// of the chain's letters before i, two bits each, the latest lowest. Windows go three a turn,
// so that each sum only ever takes windows of one class: slot k of each turn, a window starting
// at (i + k - order), goes into ratio[classes[k]]. Returns where the chain stops: at a letter
// without a code, or at n; `rolling` then holds the letters before it. `table` holds the
// windows' ratios, `mask` is its size less one. The sums of a block of `block_turns` turns, and
// of the two letters that may follow the last turn, fit in 32 bits (see Scorer::block_turns_).
//
// Built twice, with AVX2 and without; the one the processor can run is chosen when the program
// starts.
__attribute__((target_clones("avx2", "default"))) std::size_t sum_windows(
    const RatioEntry* table, std::uint64_t mask, std::size_t block_turns, const char* s,
    std::size_t n, std::size_t i, std::uint64_t& rolling, std::int64_t (&ratio)[3][8],
    const int (&classes)[3]) {
  std::uint64_t h = rolling;
  Int32x8 s0 = {}, s1 = {}, s2 = {};
  auto flush = [&] {
    add_sums(ratio[classes[0]], s0);
    add_sums(ratio[classes[1]], s1);
    add_sums(ratio[classes[2]], s2);
    s0 = s1 = s2 = Int32x8{};
  };
  for (bool more = true; more;) {
    const std::size_t end = std::min(n, i + 3 * block_turns);
    for (; i + 3 <= end; i += 3) {
      const std::uint32_t x = code_at(s, i), y = code_at(s, i + 1), z = code_at(s, i + 2);
      if ((x | y | z) > 3) break;
      // Only the rolling itself is a chain of dependent steps, one each letter; the masks
      // stay off it.
      h = h * 4 + x;
      add_entry(s0, table[h & mask]);
      h = h * 4 + y;
      add_entry(s1, table[h & mask]);
      h = h * 4 + z;
      add_entry(s2, table[h & mask]);
    }
    more = i == end && end < n;  // a whole block of turns, and letters after it
    if (more) flush();
  }
  // At most two more letters before the one without a code, or the end.
  for (Int32x8* sum : {&s0, &s1}) {
    if (i == n || code_at(s, i) > 3) break;
    h = h * 4 + code_at(s, i++);
    add_entry(*sum, table[h & mask]);
  }
  flush();
  rolling = h;
  return i;
}

}  // namespace

void Scorer::add(const char* s, std::size_t begin, std::size_t end, ChainState& chain,
                 PositionSums& sums) const {
  const auto m = static_cast<std::size_t>(order_);
  const std::uint64_t mask = (std::uint64_t{4} << (2 * m)) - 1;
  const std::uint64_t word_mask = mask >> 2;
  std::size_t i = begin;
  while (i < end) {
    if (static_cast<std::size_t>(chain.letters) < m) {
      // A chain starts with its first word of m letters that all have a code.
      const std::uint32_t c = code_at(s, i++);
      if (c > 3) {
        chain = ChainState{};
        continue;
      }
      chain.word = chain.word << 2 | c;
      if (static_cast<std::size_t>(++chain.letters) == m) {
        const std::size_t a = i - m;  // start of the chain and of its first word
        const RatioEntry& e = initials_[chain.word & word_mask];
        for (int t = 0; t < 8; ++t) sums.ratio[a % 3][t] += e.v[t];
        sums.scored += static_cast<std::int64_t>(m);
      }
      continue;
    }
    // An open chain: every letter ends a window, which starts m letters before it.
    const std::size_t first = i;
    const int classes[3] = {mod3(static_cast<std::int64_t>(i - m)),
                            mod3(static_cast<std::int64_t>(i - m + 1)),
                            mod3(static_cast<std::int64_t>(i - m + 2))};
    i = sum_windows(transitions_.get(), mask, block_turns_, s, end, i, chain.word, sums.ratio,
                    classes);
    sums.scored += static_cast<std::int64_t>(i - first);
    if (i < end) {
      chain = ChainState{};  // the letter without a code ends the chain
      ++i;
    }
  }
}

namespace {

// Sequence sums: lane j of SequenceSums takes lane lane_for(c, lm, j) of the entry of a window
// or word starting at a position of class c, in a sequence whose length is lm mod 3.
constexpr int lane_for(int c, int lm, int j) {
  if (j < 3) return (c - j + 3) % 3;                 // direct frame j reads table (p - j) mod 3
  if (j < 6) return 4 + (c + (j - 3) - lm + 6) % 3;  // complementary: (p + f - length) mod 3
  return j == 6 ? 3 : 7;
}
static_assert(lane_for(2, 0, 1) == 1 && lane_for(0, 1, 3) == 6 && lane_for(1, 2, 5) == 5);

// lane_for() of every class and length, for the additions outside the vector loop.
constexpr std::array<std::array<std::array<std::uint8_t, 8>, 3>, 3> kLanes = [] {
  std::array<std::array<std::array<std::uint8_t, 8>, 3>, 3> t{};
  for (int c = 0; c < 3; ++c) {
    for (int lm = 0; lm < 3; ++lm) {
      for (int j = 0; j < 8; ++j) t[c][lm][j] = static_cast<std::uint8_t>(lane_for(c, lm, j));
    }
  }
  return t;
}();

// Adds `sign` times the entry of a window or word starting at a position of class c.
void add_lanes(SequenceSums& to, const RatioEntry& e, int c, int lm, std::int64_t sign) {
  const std::array<std::uint8_t, 8>& lanes =
      kLanes[static_cast<std::size_t>(c)][static_cast<std::size_t>(lm)];
  for (int j = 0; j < 8; ++j) to.v[j] += sign * e.v[lanes[static_cast<std::size_t>(j)]];
}

// The marks of a window walk: where each window's start sums go into the ring, and where its
// sums are written at its end, a start first where they meet. Positions past the last window
// asked for are never reached.
struct Marks {
  static constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t start_at;  // the next start mark, or kNone
  std::size_t end_at;    // the next end mark, or kNone
  std::size_t step;
  std::int64_t starts_left, ends_left;
  SequenceSums* start_slot;
  SequenceSums* end_slot;
  SequenceSums* ring;
  SequenceSums* ring_end;
  char* out;
  std::size_t stride;
  // What a start needs beyond the sums: the initial words, to take a window's first word off.
  const RatioEntry* initials;
  std::uint64_t word_mask;
  std::size_t order;
  int lm;  // the sequence's length mod 3
  // Windows written with a letter scored, and with the best frame above 0.
  std::int64_t scored_windows = 0, positive_windows = 0;

  std::size_t next() const { return std::min(start_at, end_at); }
  bool start_next() const { return start_at <= end_at; }
  FrameTotals& record() const { return *reinterpret_cast<FrameTotals*>(out); }
  void started() {
    if (++start_slot == ring_end) start_slot = ring;
    start_at = --starts_left == 0 ? kNone : start_at + step;
  }
  // Counts a window written with the sums `t`.
  void count(const FrameTotals& t) {
    scored_windows += t.scored > 0;
    positive_windows += best_is_positive(t);
  }
  void ended() {
    if (++end_slot == ring_end) end_slot = ring;
    out += stride;
    end_at = --ends_left == 0 ? kNone : end_at + step;
  }
};

// Writes the next mark, at `at`, where the running sums are `running`: `word` holds the codes of
// the letters before it, the latest lowest, of which the chain has `letters` (up to the order).
// Narrow: the sums are those of a narrow walk (see WindowWalk), differences taken in 32 bits.
template <bool Narrow>
void write_mark(Marks& x, std::size_t at, const SequenceSums& running, std::uint64_t word,
                std::size_t letters) {
  if (!x.start_next()) {
    FrameTotals& to = x.record();
    if constexpr (Narrow) {
      std::uint32_t start[8];
      std::memcpy(start, x.end_slot->v, sizeof start);
      const auto diff = [&](int j) {
        return static_cast<std::int64_t>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(running.v[j]) - start[j]));
      };
      for (int f = 0; f < kFrames; ++f) to.units[static_cast<std::size_t>(f)] = diff(f);
      to.scored = diff(6);
    } else {
      for (std::size_t f = 0; f < kFrames; ++f) to.units[f] = running.v[f] - x.end_slot->v[f];
      to.scored = running.v[6] - x.end_slot->v[6];
    }
    x.count(to);
    x.ended();
    return;
  }
  SequenceSums start = running;
  // A window starting `order` letters back has a first word when the chain holds them all.
  if (x.order > 0 && letters >= x.order) {
    add_lanes(start, x.initials[word & x.word_mask], static_cast<int>((at - x.order) % 3), x.lm,
              -1);
  }
  if constexpr (Narrow) {
    std::uint32_t low[8];
    for (int j = 0; j < 8; ++j) low[j] = static_cast<std::uint32_t>(start.v[j]);
    std::memcpy(x.start_slot->v, low, sizeof low);
  } else {
    *x.start_slot = start;
  }
  x.started();
}

using Int64x4 = std::int64_t __attribute__((vector_size(32)));
using Int64x8 = std::int64_t __attribute__((vector_size(64)));

// The running sums in the lanes of SequenceSums, in two vectors that each fill an AVX2 register
// (a vector of eight would be kept in memory).
struct Running {
  Int64x4 low, high;
};

// `base` with the 32-bit sums `plus` and less `minus` added in 64 bits. Both widen in one step
// to eight lanes: halves of four widen lane by lane.
__attribute__((always_inline)) inline Running sum(const Running& base, const Int32x8& plus,
                                                  const Int32x8& minus = Int32x8{}) {
  const Int64x8 wide =
      __builtin_convertvector(plus, Int64x8) - __builtin_convertvector(minus, Int64x8);
  return {base.low + __builtin_shufflevector(wide, wide, 0, 1, 2, 3),
          base.high + __builtin_shufflevector(wide, wide, 4, 5, 6, 7)};
}

__attribute__((always_inline)) inline void store(SequenceSums& to, const Running& r) {
  std::memcpy(to.v, &r.low, sizeof r.low);
  std::memcpy(to.v + 4, &r.high, sizeof r.high);
}

// Writes the sums of the window that ends where the running sums are `r`: `r` less its start
// sums.
__attribute__((always_inline)) inline void store_record(Marks& x, const Running& r) {
  Int64x4 low, high;
  std::memcpy(&low, x.end_slot->v, sizeof low);
  std::memcpy(&high, x.end_slot->v + 4, sizeof high);
  low = r.low - low;
  high = r.high - high;
  FrameTotals& to = x.record();
  std::memcpy(to.units.data(), &low, sizeof low);
  to.units[4] = high[0];
  to.units[5] = high[1];
  to.scored = high[2];
  x.count(to);
  x.ended();
}

// The entry of a window starting at a position of class C, its lanes moved to those of the
// sequence sums by one constant shuffle.
// (Vectors go by reference, as in sum_windows.)
template <int C, int LM, typename Lanes>
__attribute__((always_inline)) inline void sequence_lanes(const RatioEntry& e, Lanes& out) {
  Lanes v;
  std::memcpy(&v, e.v, sizeof v);
  out = __builtin_shufflevector(v, v, lane_for(C, LM, 0), lane_for(C, LM, 1), lane_for(C, LM, 2),
                                lane_for(C, LM, 3), lane_for(C, LM, 4), lane_for(C, LM, 5),
                                lane_for(C, LM, 6), lane_for(C, LM, 7));
}

// The window loops roll the table index in bytes, letter codes scaled by an entry's size, so
// that no shift stands between a letter and the load of its entry: `h` there is the rolling
// index shifted left by kEntryShift, its mask the table's mask shifted alike.
constexpr int kEntryShift = 5;
static_assert(sizeof(RatioEntry) == std::size_t{1} << kEntryShift);
constexpr std::array<std::uint8_t, 256> kScaledCode = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t c = 0; c < t.size(); ++c) {
    t[c] = static_cast<std::uint8_t>(nucleotides::kBaseCode[c] << kEntryShift);
  }
  return t;
}();
// The codes of three letters OR-ed together exceed this when one of them has none.
constexpr std::uint32_t kLastScaledCode = 3 << kEntryShift;

inline std::uint32_t scaled_code_at(const char* s, std::size_t i) {
  return kScaledCode[static_cast<unsigned char>(s[i])];
}

inline const RatioEntry& entry_at(const RatioEntry* table, std::uint64_t offset) {
  return *reinterpret_cast<const RatioEntry*>(reinterpret_cast<const char*>(table) + offset);
}

// The entries of the three letters at s[i], s[i + 1] and s[i + 2], all with a code (scaled
// codes c0, c1, c2), into e0, e1 and e2 in sequence order, the first letter's window of class
// C0; `h`, in bytes, rolls on over them. Shared by the loops of the 64-bit and of the 32-bit
// running sums.
template <int C0, int LM, typename Lanes>
__attribute__((always_inline)) inline void three_letters(const RatioEntry* table,
                                                         std::uint64_t byte_mask, std::uint64_t& h,
                                                         std::uint32_t c0, std::uint32_t c1,
                                                         std::uint32_t c2, Lanes& e0, Lanes& e1,
                                                         Lanes& e2) {
  h = h * 4 + c0;
  sequence_lanes<C0, LM>(entry_at(table, h & byte_mask), e0);
  h = h * 4 + c1;
  sequence_lanes<(C0 + 1) % 3, LM>(entry_at(table, h & byte_mask), e1);
  h = h * 4 + c2;
  sequence_lanes<(C0 + 2) % 3, LM>(entry_at(table, h & byte_mask), e2);
}

// Writes the start sums of a window: `base` plus `part` less the window's first word `first`, a
// word starting at a position of class C.
template <int C, int LM>
__attribute__((always_inline)) inline void store_start(Marks& x, const Running& base,
                                                       const Int32x8& part,
                                                       const RatioEntry& first) {
  Int32x8 word;
  sequence_lanes<C, LM>(first, word);
  store(*x.start_slot, sum(base, part, word));
  x.started();
}

// The windows of an open chain from letter i on, as sum_windows, added to the running sums `base`
// and reported at the marks that lie after i. Returns where the chain stops, as sum_windows. C0
// is the class of the window ending at letter i, LM the sequence's length mod 3, both fixed so
// that each slot of a turn moves its lanes with a constant shuffle. The windows add up in 32
// bits, in the lanes of the sequence sums, and go into `base` at least every `flush_letters`
// letters: a lane takes one entry a letter, so that flush_letters + 2 entries must fit in 32 bits
// (see Scorer::block_turns_).
template <int C0, int LM>
__attribute__((always_inline)) inline std::size_t marked_loop(
    const RatioEntry* table, std::uint64_t mask, std::size_t flush_letters, const char* s,
    std::size_t n, std::size_t i, std::uint64_t& rolling, Running& base, Marks& x) {
  constexpr int kC1 = (C0 + 1) % 3, kC2 = (C0 + 2) % 3;
  std::uint64_t h = rolling << kEntryShift;
  const std::uint64_t byte_mask = mask << kEntryShift;
  Int32x8 acc = {};
  std::size_t flush_at = i + flush_letters;
  // The first position past the letters the loop adds up without a look at marks or flushes.
  std::size_t stop = std::min(x.next(), flush_at);
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t c0 = scaled_code_at(s, i), c1 = scaled_code_at(s, i + 1),
                        c2 = scaled_code_at(s, i + 2);
    if ((c0 | c1 | c2) > kLastScaledCode) break;
    Int32x8 e0, e1, e2;
    three_letters<C0, LM>(table, byte_mask, h, c0, c1, c2, e0, e1, e2);
    if (i + 3 < stop) {
      acc += e0 + e1 + e2;
      continue;
    }
    const Int32x8 after[3] = {acc + e0, acc + e0 + e1, acc + e0 + e1 + e2};
    for (std::size_t at; (at = x.next()) <= i + 3;) {
      // The mark follows letter i + j - 1; a window starting `order` letters before it starts
      // at a position of class C0 + j.
      const std::size_t j = at - i;
      const Int32x8& part = after[j - 1];
      if (!x.start_next()) {
        store_record(x, sum(base, part));
      } else if (x.order == 0) {
        store(*x.start_slot, sum(base, part));
        x.started();
      } else {
        const RatioEntry& first = x.initials[(h >> (kEntryShift + 2 * (3 - j))) & x.word_mask];
        if (j == 1) {
          store_start<kC1, LM>(x, base, part, first);
        } else if (j == 2) {
          store_start<kC2, LM>(x, base, part, first);
        } else {
          store_start<C0, LM>(x, base, part, first);
        }
      }
    }
    acc = after[2];
    if (i + 3 >= flush_at) {
      base = sum(base, acc);
      acc = Int32x8{};
      flush_at = i + 3 + flush_letters;
    }
    stop = std::min(x.next(), flush_at);
  }
  // At most two more letters before the one without a code, or the end.
  base = sum(base, acc);
  for (int slot = 0; slot < 2 && i < n && code_at(s, i) <= 3; ++slot) {
    h = h * 4 + (code_at(s, i++) << kEntryShift);
    Int32x8 e;
    if (slot == 0) {
      sequence_lanes<C0, LM>(entry_at(table, h & byte_mask), e);
    } else {
      sequence_lanes<kC1, LM>(entry_at(table, h & byte_mask), e);
    }
    base = sum(base, e);
    if (x.next() == i) {
      SequenceSums here;
      store(here, base);
      while (x.next() == i) write_mark<false>(x, i, here, h >> kEntryShift, x.order);
    }
  }
  rolling = h >> kEntryShift;
  return i;
}

// Built twice, with AVX2 and without, as sum_windows.
__attribute__((target_clones("avx2", "default"))) std::size_t marked_windows(
    const RatioEntry* table, std::uint64_t mask, std::size_t flush_letters, int c0, const char* s,
    std::size_t n, std::size_t i, std::uint64_t& rolling, SequenceSums& running, Marks& x) {
  Running r;
  std::memcpy(&r.low, running.v, sizeof r.low);
  std::memcpy(&r.high, running.v + 4, sizeof r.high);
  switch (c0 * 3 + x.lm) {
#define TALLY_MARKED_CASE(C, L)                                                \
  case C * 3 + L:                                                              \
    i = marked_loop<C, L>(table, mask, flush_letters, s, n, i, rolling, r, x); \
    break;
    TALLY_MARKED_CASE(0, 0)
    TALLY_MARKED_CASE(0, 1)
    TALLY_MARKED_CASE(0, 2)
    TALLY_MARKED_CASE(1, 0)
    TALLY_MARKED_CASE(1, 1)
    TALLY_MARKED_CASE(1, 2)
    TALLY_MARKED_CASE(2, 0)
    TALLY_MARKED_CASE(2, 1)
    TALLY_MARKED_CASE(2, 2)
#undef TALLY_MARKED_CASE
  }
  store(running, r);
  return i;
}

using Uint32x8 = std::uint32_t __attribute__((vector_size(32)));

// The start sums of a narrow walk's window, `at` less the window's first word `first`, a word
// starting at a position of class C.
template <int C, int LM>
__attribute__((always_inline)) inline void store_narrow_start(Marks& x, const Uint32x8& at,
                                                              const RatioEntry& first) {
  Uint32x8 word;
  sequence_lanes<C, LM>(first, word);
  const Uint32x8 start = at - word;
  std::memcpy(x.start_slot->v, &start, sizeof start);
  x.started();
}

// Writes the sums of the window of a narrow walk that ends where the running sums are `at`.
// Counts it into `scored` and `positive` as Marks::count() does, in counters the caller keeps in
// registers: counters in the marks would go through memory at every window. A window without a
// letter scored has sums of 0, so its best frame is above 0 exactly when some sum is.
__attribute__((always_inline)) inline void store_narrow_record(Marks& x, const Uint32x8& at,
                                                               std::int64_t& scored,
                                                               std::int64_t& positive) {
  Uint32x8 start;
  std::memcpy(&start, x.end_slot->v, sizeof start);
  const Uint32x8 diff = at - start;
  Int32x8 sums;
  std::memcpy(&sums, &diff, sizeof sums);
  const Int64x8 wide = __builtin_convertvector(sums, Int64x8);
  FrameTotals& to = x.record();
  const Int64x4 low = __builtin_shufflevector(wide, wide, 0, 1, 2, 3);
  std::memcpy(to.units.data(), &low, sizeof low);
  to.units[4] = wide[4];
  to.units[5] = wide[5];
  to.scored = wide[6];
  // Which sums are above 0, two bits each: lanes 0 to 5 the frames, lane 6 the letters scored.
  const Int32x8 above = sums > 0;
  __m128i lanes_low, lanes_high;
  std::memcpy(&lanes_low, &above, sizeof lanes_low);
  std::memcpy(&lanes_high, reinterpret_cast<const char*>(&above) + sizeof lanes_low,
              sizeof lanes_high);
  const auto bits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi32(lanes_low, lanes_high)));
  scored += (bits >> 12) & 1;
  positive += (bits & 0xfff) != 0;
  x.ended();
}

// marked_loop for windows whose sums fit in 32 bits: the running sums `r` wrap in 32 bits, with
// nothing to flush.
template <int C0, int LM>
__attribute__((always_inline)) inline std::size_t narrow_loop(const RatioEntry* table,
                                                              std::uint64_t mask, const char* s,
                                                              std::size_t n, std::size_t i,
                                                              std::uint64_t& rolling, Uint32x8& r,
                                                              Marks& x) {
  constexpr int kC1 = (C0 + 1) % 3, kC2 = (C0 + 2) % 3;
  std::uint64_t h = rolling << kEntryShift;
  const std::uint64_t byte_mask = mask << kEntryShift;
  std::size_t stop = x.next();
  std::int64_t scored = 0, positive = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t c0 = scaled_code_at(s, i), c1 = scaled_code_at(s, i + 1),
                        c2 = scaled_code_at(s, i + 2);
    if ((c0 | c1 | c2) > kLastScaledCode) break;
    Uint32x8 e0, e1, e2;
    three_letters<C0, LM>(table, byte_mask, h, c0, c1, c2, e0, e1, e2);
    if (i + 3 < stop) {
      r += e0 + e1 + e2;
      continue;
    }
    const Uint32x8 after[3] = {r + e0, r + e0 + e1, r + e0 + e1 + e2};
    for (std::size_t at; (at = x.next()) <= i + 3;) {
      // As in marked_loop.
      const std::size_t j = at - i;
      const Uint32x8& part = after[j - 1];
      if (!x.start_next()) {
        store_narrow_record(x, part, scored, positive);
      } else if (x.order == 0) {
        std::memcpy(x.start_slot->v, &part, sizeof part);
        x.started();
      } else {
        const RatioEntry& first = x.initials[(h >> (kEntryShift + 2 * (3 - j))) & x.word_mask];
        if (j == 1) {
          store_narrow_start<kC1, LM>(x, part, first);
        } else if (j == 2) {
          store_narrow_start<kC2, LM>(x, part, first);
        } else {
          store_narrow_start<C0, LM>(x, part, first);
        }
      }
    }
    r = after[2];
    stop = x.next();
  }
  x.scored_windows += scored;
  x.positive_windows += positive;
  // At most two more letters before the one without a code, or the end.
  for (int slot = 0; slot < 2 && i < n && code_at(s, i) <= 3; ++slot) {
    h = h * 4 + (code_at(s, i++) << kEntryShift);
    Uint32x8 e;
    if (slot == 0) {
      sequence_lanes<C0, LM>(entry_at(table, h & byte_mask), e);
    } else {
      sequence_lanes<kC1, LM>(entry_at(table, h & byte_mask), e);
    }
    r += e;
    if (x.next() == i) {
      SequenceSums here;
      for (int j = 0; j < 8; ++j) here.v[j] = r[j];
      while (x.next() == i) write_mark<true>(x, i, here, h >> kEntryShift, x.order);
    }
  }
  rolling = h >> kEntryShift;
  return i;
}

// Built twice, with AVX2 and without, as sum_windows.
__attribute__((target_clones("avx2", "default"))) std::size_t narrow_windows(
    const RatioEntry* table, std::uint64_t mask, int c0, const char* s, std::size_t n,
    std::size_t i, std::uint64_t& rolling, SequenceSums& running, Marks& marks) {
  // The marks work on a copy of their own, which the sums written through `out` cannot touch, so
  // that the loop need not read them back after every window it writes.
  Marks x = marks;
  Uint32x8 r;
  for (int j = 0; j < 8; ++j) r[j] = static_cast<std::uint32_t>(running.v[j]);
  switch (c0 * 3 + x.lm) {
#define TALLY_NARROW_CASE(C, L)                                 \
  case C * 3 + L:                                               \
    i = narrow_loop<C, L>(table, mask, s, n, i, rolling, r, x); \
    break;
    TALLY_NARROW_CASE(0, 0)
    TALLY_NARROW_CASE(0, 1)
    TALLY_NARROW_CASE(0, 2)
    TALLY_NARROW_CASE(1, 0)
    TALLY_NARROW_CASE(1, 1)
    TALLY_NARROW_CASE(1, 2)
    TALLY_NARROW_CASE(2, 0)
    TALLY_NARROW_CASE(2, 1)
    TALLY_NARROW_CASE(2, 2)
#undef TALLY_NARROW_CASE
  }
  for (int j = 0; j < 8; ++j) running.v[j] = static_cast<std::int32_t>(r[j]);
  marks = x;
  return i;
}

}  // namespace

void Scorer::window_sums(const char* s, std::int64_t length, WindowWalk& walk, std::int64_t upto,
                         FrameTotals* out, std::size_t stride) const {
  assert(walk.window >= static_cast<std::size_t>(order_) && walk.step >= 1);
  assert(walk.ended <= upto && upto <= walk.windows);
  if (walk.ended == upto) return;
  const auto m = static_cast<std::size_t>(order_);
  const std::uint64_t mask = (std::uint64_t{4} << (2 * m)) - 1;
  const auto slots = walk.ring.size();
  const auto slot = [&](std::int64_t k) { return &walk.ring[static_cast<std::size_t>(k) % slots]; };
  Marks x;
  x.step = walk.step;
  x.starts_left = walk.windows - walk.started;
  x.ends_left = upto - walk.ended;
  x.start_at =
      x.starts_left == 0 ? Marks::kNone : static_cast<std::size_t>(walk.started) * walk.step + m;
  x.end_at = static_cast<std::size_t>(walk.ended) * walk.step + walk.window;
  x.ring = walk.ring.data();
  x.ring_end = x.ring + slots;
  x.start_slot = slot(walk.started);
  x.end_slot = slot(walk.ended);
  x.out = reinterpret_cast<char*>(out);
  x.stride = stride;
  x.initials = initials_.get();
  x.word_mask = mask >> 2;
  x.order = m;
  x.lm = mod3(length);
  const bool narrow = walk.window <= narrow_window_limit_;
  ChainState& chain = walk.chain;
  const std::size_t end = static_cast<std::size_t>(upto - 1) * walk.step + walk.window;
  std::size_t i = walk.letters;
  for (;;) {
    while (x.next() == i) {
      assert(!x.start_next() || i >= m);
      const auto letters = static_cast<std::size_t>(chain.letters);
      if (narrow) {
        write_mark<true>(x, i, walk.running, chain.word, letters);
      } else {
        write_mark<false>(x, i, walk.running, chain.word, letters);
      }
    }
    if (i == end) break;
    if (static_cast<std::size_t>(chain.letters) < m) {
      const std::uint32_t c = code_at(s, i++);
      if (c > 3) {
        chain = ChainState{};
      } else {
        chain.word = chain.word << 2 | c;
        if (static_cast<std::size_t>(++chain.letters) == m) {
          const std::size_t a = i - m;  // start of the chain and of its first word
          add_lanes(walk.running, initials_[chain.word & x.word_mask], static_cast<int>(a % 3),
                    x.lm, 1);
        }
      }
      continue;
    }
    const int c0 = mod3(static_cast<std::int64_t>(i - m));
    if (narrow) {
      i = narrow_windows(transitions_.get(), mask, c0, s, end, i, chain.word, walk.running, x);
    } else {
      // A 32-bit sum takes block_turns_ + 1 entries, so flush_letters + 2 letters.
      i = marked_windows(transitions_.get(), mask, block_turns_ - 1, c0, s, end, i, chain.word,
                         walk.running, x);
    }
    if (i < end) {
      chain = ChainState{};  // the letter without a code ends the chain
      ++i;
    }
  }
  assert(x.ends_left == 0);
  walk.scored_windows += x.scored_windows;
  walk.positive_windows += x.positive_windows;
  walk.started = walk.windows - x.starts_left;
  walk.ended = upto;
  walk.letters = end;
}

FrameTotals sequence_totals(const SequenceSums& sums) {
  FrameTotals totals;
  for (std::size_t f = 0; f < kFrames; ++f) totals.units[f] = sums.v[f];
  totals.scored = sums.v[6];
  return totals;
}

FrameTotals record_totals(const PositionSums& sums, std::int64_t start, std::int64_t end) {
  FrameTotals totals;
  totals.scored = sums.scored;
  const int s3 = mod3(start), e3 = mod3(end);
  for (int f = 0; f < 3; ++f) {
    std::int64_t direct = 0, complementary = 0;
    for (int c = 0; c < 3; ++c) {
      direct += sums.ratio[c][(c - s3 - f + 6) % 3];
      complementary += sums.ratio[c][4 + (c + f - e3 + 3) % 3];
    }
    totals.units[static_cast<std::size_t>(f)] = direct;
    totals.units[static_cast<std::size_t>(3 + f)] = complementary;
  }
  return totals;
}

FrameScores scores_of(const FrameTotals& totals) {
  FrameScores result;
  result.scored = totals.scored;
  if (totals.scored == 0) return result;
  // One division for the six: a scanner turns millions of windows into scores.
  const double per_unit = 1.0 / (kRatioUnitsPerBit * static_cast<double>(totals.scored));
  for (std::size_t f = 0; f < kFrames; ++f) {
    result.bits[f] = static_cast<double>(totals.units[f]) * per_unit;
  }
  // Without branches: which frame wins is as good as random to a branch predictor.
  double best = result.bits[0];
  for (int f = 1; f < kFrames; ++f) {
    const double v = result.bits[static_cast<std::size_t>(f)];
    result.best = v > best ? f : result.best;
    best = v > best ? v : best;
  }
  return result;
}

FrameScores Scorer::score(const char* s, std::size_t n) const {
  PositionSums sums;
  ChainState chain;
  add(s, 0, n, chain, sums);
  return scores_of(record_totals(sums, 0, static_cast<std::int64_t>(n)));
}

}  // namespace scoring
