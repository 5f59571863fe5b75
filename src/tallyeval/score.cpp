// Ratio tables of a model and the six-frame scoring loop.
#include "score.h"

#include <cassert>
#include <cmath>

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

FrameScores Scorer::score(const char* s, std::size_t n) const {
  const auto m = static_cast<std::size_t>(order_);
  const std::uint32_t window_mask = (std::uint32_t{4} << (2 * m)) - 1;
  const std::uint32_t word_mask = window_mask >> 2;
  // Sums by the position class (start mod 3) of a window or initial word, and by table.
  double acc[3][8] = {};
  std::int64_t scored = 0;
  std::uint32_t index = 0;
  std::size_t run = 0;  // letters with a code in a row, ending at i
  // Class of the window that ends at letter i, which starts at i - m.
  int c = mod3(-static_cast<std::int64_t>(m));
  const RatioEntry* transitions = transitions_.data();
  for (std::size_t i = 0; i < n; ++i, c = c == 2 ? 0 : c + 1) {
    const std::uint32_t code = kCode[static_cast<unsigned char>(s[i])];
    if (code > 3) {
      run = 0;
      continue;
    }
    index = (index << 2 | code) & window_mask;
    ++run;
    if (run > m) {
      const float* r = transitions[index].v;
      double* a = acc[c];
      a[0] += r[0];
      a[1] += r[1];
      a[2] += r[2];
      a[4] += r[4];
      a[5] += r[5];
      a[6] += r[6];
      ++scored;
    } else if (run == m) {
      // The chain's first word starts at i + 1 - m, one letter after the window ending at i.
      const float* r = initials_[index & word_mask].v;
      double* a = acc[c == 2 ? 0 : c + 1];
      for (int g : {0, 1, 2, 4, 5, 6}) a[g] += r[g];
      scored += static_cast<std::int64_t>(m);
    }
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
