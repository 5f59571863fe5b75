// Ratio tables of a model and the six-frame scoring loop.
#include "score.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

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

float log_ratio(float coding, float noncoding, bool& finite) {
  const float r = std::log2(coding) - std::log2(noncoding);
  if (!std::isfinite(r)) {
    finite = false;
    return 0.0f;
  }
  return r;
}

void fill(RatioEntry* out, std::size_t n, const matrixfile::Table (&direct)[3],
          const matrixfile::Table& direct_noncoding, const matrixfile::Table (&complementary)[3],
          const matrixfile::Table& complementary_noncoding, bool& finite) {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = RatioEntry{};
    for (int g = 0; g < 3; ++g) {
      out[i].v[g] = log_ratio(direct[g][i], direct_noncoding[i], finite);
      out[i].v[4 + g] = log_ratio(complementary[g][i], complementary_noncoding[i], finite);
    }
  }
}

int mod3(std::int64_t x) { return static_cast<int>(((x % 3) + 3) % 3); }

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
  fill(initials_.get(), n_initials, model.dcip, model.dnip, model.ccip, model.cnip, finite_);
  transitions_ = allocate(n_transitions);
  fill(transitions_.get(), n_transitions, model.dctp, model.dntp, model.cctp, model.cntp, finite_);
}

namespace {

// The eight floats of an entry in one vector: one AVX register, or two SSE registers where AVX is
// missing. GCC and Clang map the arithmetic onto either without intrinsics.
using Float8 = float __attribute__((vector_size(32)));

// Vectors go by reference, so that functions built with and without AVX agree on how they pass.
inline void add_entry(Float8& sum, const RatioEntry& entry) {
  Float8 v;
  std::memcpy(&v, entry.v, sizeof v);
  sum += v;
}

inline void add_sums(double* to, const Float8& sums) {
  for (int g = 0; g < 8; ++g) to[g] += sums[g];
}

void add_entry(double* to, const RatioEntry& entry) {
  for (int g : {0, 1, 2, 4, 5, 6}) to[g] += entry.v[g];
}

// Turns summed in floats before the sums go into doubles: the sums stay far from losing
// precision that shows in bits per nucleotide.
constexpr std::size_t kFlushTurns = 1024;

inline std::uint32_t code_at(const char* s, std::size_t i) {
  return kCode[static_cast<unsigned char>(s[i])];
}

// Scores the windows of a chain from letter i on, which is preceded by `rolling`: the codes of
// the chain's letters before i, two bits each, the latest lowest. Windows go three a turn, so
// that each sum only ever takes windows of one class: slot k of each turn, a window of the class
// (i + k - order) mod 3, goes into the sums at to[k]. Returns where the chain ends: at a letter
// without a code, or at n. `table` holds the windows' ratios, `mask` is its size less one.
//
// Built twice, with AVX and without; the one the processor can run is chosen when the program
// starts.
__attribute__((target_clones("avx", "default"))) std::size_t sum_windows(
    const RatioEntry* table, std::uint64_t mask, const char* s, std::size_t n, std::size_t i,
    std::uint64_t rolling, double* const (&to)[3]) {
  std::uint64_t h = rolling;
  Float8 s0 = {}, s1 = {}, s2 = {};
  auto flush = [&] {
    add_sums(to[0], s0);
    add_sums(to[1], s1);
    add_sums(to[2], s2);
    s0 = s1 = s2 = Float8{};
  };
  for (bool more = true; more;) {
    const std::size_t end = std::min(n, i + 3 * kFlushTurns);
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
  for (Float8* sum : {&s0, &s1}) {
    if (i == n || code_at(s, i) > 3) break;
    h = h * 4 + code_at(s, i++);
    add_entry(*sum, table[h & mask]);
  }
  flush();
  return i;
}

}  // namespace

FrameScores Scorer::score(const char* s, std::size_t n) const {
  const auto m = static_cast<std::size_t>(order_);
  const std::uint64_t mask = (std::uint64_t{4} << (2 * m)) - 1;
  // Sums by the position class (start mod 3) of a window or initial word, and by table.
  double acc[3][8] = {};
  std::int64_t scored = 0;
  std::size_t i = 0;
  while (i < n) {
    // A chain starts with its first word of m letters that all have a code.
    std::uint64_t h = 0;
    std::size_t have = 0;
    for (; have < m && i < n; ++i) {
      const std::uint32_t c = code_at(s, i);
      if (c > 3) {
        have = 0;
        h = 0;
      } else {
        h = h << 2 | c;
        ++have;
      }
    }
    if (have < m) break;
    const std::size_t a = i - m;  // start of the chain and of its first window
    if (m > 0) {
      add_entry(acc[a % 3], initials_[h]);
      scored += static_cast<std::int64_t>(m);
    }
    const std::size_t first = i;
    double* const to[3] = {acc[a % 3], acc[(a + 1) % 3], acc[(a + 2) % 3]};
    i = sum_windows(transitions_.get(), mask, s, n, i, h, to);
    scored += static_cast<std::int64_t>(i - first);
    ++i;  // past the letter that ended the chain
  }
  FrameScores result;
  result.scored = scored;
  if (scored == 0) return result;
  const int length_class = mod3(static_cast<std::int64_t>(n));
  for (int f = 0; f < 3; ++f) {
    double direct = 0.0, complementary = 0.0;
    for (int k = 0; k < 3; ++k) {
      // Direct frame f reads a window starting at p with the table of frame (p - f) mod 3;
      // complementary frame f with the table of frame (p + f - n) mod 3.
      direct += acc[k][mod3(k - f)];
      complementary += acc[k][4 + mod3(k + f - length_class)];
    }
    result.bits[static_cast<std::size_t>(f)] = direct / static_cast<double>(scored);
    result.bits[static_cast<std::size_t>(3 + f)] = complementary / static_cast<double>(scored);
  }
  for (int f = 1; f < kFrames; ++f) {
    if (result.bits[static_cast<std::size_t>(f)] > result.best_bits()) result.best = f;
  }
  return result;
}

}  // namespace tallyeval
