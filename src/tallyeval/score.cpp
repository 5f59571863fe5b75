// Ratio tables of a model and the six-frame scoring loop.
#include "score.h"

#include <cassert>
#include <cmath>
#include <cstring>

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

void fill(std::vector<RatioEntry>& out, std::size_t n, const matrixfile::Table (&direct)[3],
          const matrixfile::Table& direct_noncoding, const matrixfile::Table (&complementary)[3],
          const matrixfile::Table& complementary_noncoding, bool& finite) {
  out.assign(n, RatioEntry{});
  for (std::size_t i = 0; i < n; ++i) {
    for (int g = 0; g < 3; ++g) {
      out[i].v[g] = log_ratio(direct[g][i], direct_noncoding[i], finite);
      out[i].v[4 + g] = log_ratio(complementary[g][i], complementary_noncoding[i], finite);
    }
  }
}

int mod3(std::int64_t x) { return static_cast<int>(((x % 3) + 3) % 3); }

}  // namespace

Scorer::Scorer(const matrixfile::MatrixModel& model) : order_(model.order) {
  assert(order_ >= 0 && order_ <= kMaxScoredOrder);
  fill(initials_, static_cast<std::size_t>(model.n_initials()), model.dcip, model.dnip, model.ccip,
       model.cnip, finite_);
  fill(transitions_, static_cast<std::size_t>(model.n_transitions()), model.dctp, model.dntp,
       model.cctp, model.cntp, finite_);
}

namespace {

// Four floats in one vector register; GCC and Clang map the arithmetic onto SSE (or the
// target's equivalent) without intrinsics.
using Float4 = float __attribute__((vector_size(16)));

Float4 load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void add_entry(double* a, const float* r) {
  for (int g : {0, 1, 2, 4, 5, 6}) a[g] += r[g];
}

// Windows summed in floats between two flushes: the sums stay far from losing precision that
// shows in bits per nucleotide.
constexpr std::size_t kFlushTriples = 1024;

}  // namespace

FrameScores Scorer::score(const char* s, std::size_t n) const {
  const auto m = static_cast<std::size_t>(order_);
  const std::uint32_t mask = (std::uint32_t{4} << (2 * m)) - 1;
  auto code = [s](std::size_t i) -> std::uint32_t {
    return kCode[static_cast<unsigned char>(s[i])];
  };
  const RatioEntry* table = transitions_.data();
  // Sums by the position class (start mod 3) of a window or initial word, and by table.
  double acc[3][8] = {};
  std::int64_t scored = 0;
  std::size_t i = 0;
  while (i < n) {
    // A chain starts with its first word of m letters that all have a code.
    std::uint32_t index = 0;
    std::size_t have = 0;
    for (; have < m && i < n; ++i) {
      const std::uint32_t c = code(i);
      if (c > 3) {
        have = 0;
        index = 0;
      } else {
        index = index << 2 | c;
        ++have;
      }
    }
    if (have < m) break;
    const std::size_t a = i - m;  // start of the chain and of its first window
    if (m > 0) {
      add_entry(acc[a % 3], initials_[index].v);
      scored += static_cast<std::int64_t>(m);
    }
    // Windows go three a turn, so that each sum only ever takes windows of one class: (a + k)
    // mod 3 for the sums of slot k. The six sums are plain locals so that they stay in registers.
    Float4 d0 = {}, c0 = {}, d1 = {}, c1 = {}, d2 = {}, c2 = {};
    auto flush = [&] {
      const Float4 direct[3] = {d0, d1, d2}, complementary[3] = {c0, c1, c2};
      for (std::size_t k = 0; k < 3; ++k) {
        double* to = acc[(a + k) % 3];
        for (int g = 0; g < 4; ++g) {
          to[g] += direct[k][g];
          to[4 + g] += complementary[k][g];
        }
      }
      d0 = c0 = d1 = c1 = d2 = c2 = Float4{};
    };
    auto entry = [&](std::uint32_t c) {
      index = (index << 2 | c) & mask;
      return table[index].v;
    };
    std::int64_t windows = 0;
    for (std::size_t turns = 0; i + 3 <= n; i += 3) {
      const std::uint32_t x = code(i), y = code(i + 1), z = code(i + 2);
      if ((x | y | z) > 3) break;
      const float* r = entry(x);
      d0 += load4(r);
      c0 += load4(r + 4);
      r = entry(y);
      d1 += load4(r);
      c1 += load4(r + 4);
      r = entry(z);
      d2 += load4(r);
      c2 += load4(r + 4);
      windows += 3;
      if (++turns == kFlushTriples) {
        flush();
        turns = 0;
      }
    }
    // At most two more letters before the one without a code, which ends the chain, or the end.
    for (std::size_t k = 0; i < n; ++k) {
      const std::uint32_t c = code(i++);
      if (c > 3) break;
      assert(k < 2);
      const float* r = entry(c);
      (k == 0 ? d0 : d1) += load4(r);
      (k == 0 ? c0 : c1) += load4(r + 4);
      ++windows;
    }
    flush();
    scored += windows;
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
