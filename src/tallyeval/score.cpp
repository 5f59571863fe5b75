// Fixed-point ratio tables of a model, the six-frame scoring loop and the frame sums.
#include "score.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <span>

#include "seqtally_core.h"

namespace tallyeval {
namespace {

// T=0 C=1 A=2 G=3 in either case, U read as T; 4 for every other byte.
constexpr std::array<std::uint8_t, 256> kCode = [] {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = 4;
  constexpr char kLetters[] = "TCAG";
  for (int i = 0; i < 4; ++i) {
    t[static_cast<unsigned char>(kLetters[i])] = static_cast<std::uint8_t>(i);
    t[static_cast<unsigned char>(kLetters[i] + ('a' - 'A'))] = static_cast<std::uint8_t>(i);
  }
  t['U'] = t['T'];
  t['u'] = t['t'];
  return t;
}();
static_assert(kCode['g'] == 3 && kCode['u'] == 0 && kCode['N'] == 4);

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
  std::int64_t largest = 1;
  for (const RatioEntry& e : std::span(transitions_.get(), n_transitions)) {
    for (std::int32_t v : e.v)
      largest = std::max<std::int64_t>(largest, v < 0 ? -std::int64_t{v} : v);
  }
  // Each sum of a block takes one entry a turn, and two entries after the last turn.
  block_turns_ = static_cast<std::size_t>(std::clamp<std::int64_t>(
      std::numeric_limits<std::int32_t>::max() / largest - 1, 1, kMaxBlockTurns));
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
  return kCode[static_cast<unsigned char>(s[i])];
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

void add_lanes(SequenceSums& to, const RatioEntry& e, int c, int lm) {
  const std::array<std::uint8_t, 8>& lanes =
      kLanes[static_cast<std::size_t>(c)][static_cast<std::size_t>(lm)];
  for (int j = 0; j < 8; ++j) to.v[j] += e.v[lanes[static_cast<std::size_t>(j)]];
}

using Int32x4 = std::int32_t __attribute__((vector_size(16)));
using Int64x4 = std::int64_t __attribute__((vector_size(32)));

// The running sums in two vectors: frames d0 d1 d2 c0, then c1 c2 and the letters scored.
struct Running {
  Int64x4 low, high;
};

template <int C, int LM>
__attribute__((always_inline)) inline void add_lanes(Running& r, const RatioEntry& e) {
  Int32x8 v;
  std::memcpy(&v, e.v, sizeof v);
  const Int32x4 low = __builtin_shufflevector(v, v, lane_for(C, LM, 0), lane_for(C, LM, 1),
                                              lane_for(C, LM, 2), lane_for(C, LM, 3));
  const Int32x4 high = __builtin_shufflevector(v, v, lane_for(C, LM, 4), lane_for(C, LM, 5),
                                               lane_for(C, LM, 6), lane_for(C, LM, 7));
  r.low += __builtin_convertvector(low, Int64x4);
  r.high += __builtin_convertvector(high, Int64x4);
}

__attribute__((always_inline)) inline void store(SequenceSums& to, const Running& r) {
  std::memcpy(to.v, &r.low, sizeof r.low);
  std::memcpy(to.v + 4, &r.high, sizeof r.high);
}

// The windows of an open chain from letter i on, as sum_windows, each added to the running sums
// and the sums stored after every letter, out[0] after letter i. C0 is the class of the window
// ending at letter i, LM the sequence's length mod 3, both fixed so that each slot of a turn
// moves its lanes with constant shuffles.
template <int C0, int LM>
__attribute__((always_inline)) inline std::size_t running_loop(const RatioEntry* table,
                                                               std::uint64_t mask, const char* s,
                                                               std::size_t n, std::size_t i,
                                                               std::uint64_t& rolling, Running& r,
                                                               SequenceSums* out) {
  constexpr int kC1 = (C0 + 1) % 3, kC2 = (C0 + 2) % 3;
  std::uint64_t h = rolling;
  for (; i + 3 <= n; i += 3, out += 3) {
    const std::uint32_t x = code_at(s, i), y = code_at(s, i + 1), z = code_at(s, i + 2);
    if ((x | y | z) > 3) break;
    h = h * 4 + x;
    add_lanes<C0, LM>(r, table[h & mask]);
    store(out[0], r);
    h = h * 4 + y;
    add_lanes<kC1, LM>(r, table[h & mask]);
    store(out[1], r);
    h = h * 4 + z;
    add_lanes<kC2, LM>(r, table[h & mask]);
    store(out[2], r);
  }
  if (i < n && code_at(s, i) <= 3) {
    h = h * 4 + code_at(s, i++);
    add_lanes<C0, LM>(r, table[h & mask]);
    store(out[0], r);
    if (i < n && code_at(s, i) <= 3) {
      h = h * 4 + code_at(s, i++);
      add_lanes<kC1, LM>(r, table[h & mask]);
      store(out[1], r);
    }
  }
  rolling = h;
  return i;
}

// Built twice, with AVX2 and without, as sum_windows.
__attribute__((target_clones("avx2", "default"))) std::size_t running_windows(
    const RatioEntry* table, std::uint64_t mask, int c0, int lm, const char* s, std::size_t n,
    std::size_t i, std::uint64_t& rolling, SequenceSums& running, SequenceSums* out) {
  Running r;
  std::memcpy(&r.low, running.v, sizeof r.low);
  std::memcpy(&r.high, running.v + 4, sizeof r.high);
  switch (c0 * 3 + lm) {
#define TALLY_RUNNING_CASE(C, L)                                   \
  case C * 3 + L:                                                  \
    i = running_loop<C, L>(table, mask, s, n, i, rolling, r, out); \
    break;
    TALLY_RUNNING_CASE(0, 0)
    TALLY_RUNNING_CASE(0, 1)
    TALLY_RUNNING_CASE(0, 2)
    TALLY_RUNNING_CASE(1, 0)
    TALLY_RUNNING_CASE(1, 1)
    TALLY_RUNNING_CASE(1, 2)
    TALLY_RUNNING_CASE(2, 0)
    TALLY_RUNNING_CASE(2, 1)
    TALLY_RUNNING_CASE(2, 2)
#undef TALLY_RUNNING_CASE
  }
  store(running, r);
  return i;
}

}  // namespace

void Scorer::running_sums(const char* s, std::size_t begin, std::size_t end, std::int64_t length,
                          ChainState& chain, SequenceSums& running, SequenceSums* out) const {
  const auto m = static_cast<std::size_t>(order_);
  const std::uint64_t mask = (std::uint64_t{4} << (2 * m)) - 1;
  const std::uint64_t word_mask = mask >> 2;
  const int lm = mod3(length);
  std::size_t i = begin;
  while (i < end) {
    if (static_cast<std::size_t>(chain.letters) < m) {
      const std::uint32_t c = code_at(s, i);
      if (c > 3) {
        chain = ChainState{};
      } else {
        chain.word = chain.word << 2 | c;
        if (static_cast<std::size_t>(++chain.letters) == m) {
          const std::size_t a = i + 1 - m;  // start of the chain and of its first word
          add_lanes(running, initials_[chain.word & word_mask], static_cast<int>(a % 3), lm);
        }
      }
      out[i++ - begin] = running;
      continue;
    }
    i = running_windows(transitions_.get(), mask, mod3(static_cast<std::int64_t>(i - m)), lm, s,
                        end, i, chain.word, running, out + (i - begin));
    if (i < end) {
      chain = ChainState{};  // the letter without a code ends the chain
      out[i++ - begin] = running;
    }
  }
}

void Scorer::add_first_word(const char* s, std::size_t at, std::int64_t length,
                            SequenceSums& sums) const {
  std::uint64_t word = 0;
  std::uint32_t codes = 0;
  for (int k = 0; k < order_; ++k) {
    const std::uint32_t c = code_at(s, at + static_cast<std::size_t>(k));
    codes |= c;
    word = word << 2 | c;
  }
  if (order_ == 0 || codes > 3) return;
  add_lanes(sums, initials_[word], static_cast<int>(at % 3), mod3(length));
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

}  // namespace tallyeval
