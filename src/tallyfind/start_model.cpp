// Learning the start model: frequency ratios with pseudocounts for each part, then one small
// logistic regression that weighs the parts against one another, since they overlap (a motif
// shows in the upstream composition too) and a naive sum would count it twice.
#include "start_model.h"

#include <algorithm>
#include <cmath>

#include "seqtally_core.h"

namespace tallyfind {
namespace {

char complement(char c) {
  switch (c) {
    case 'A': return 'T';
    case 'C': return 'G';
    case 'G': return 'C';
    case 'T': return 'A';
    case 'a': return 'T';
    case 'c': return 'G';
    case 'g': return 'C';
    case 't': return 'A';
    default: return 'N';
  }
}

// Upstream positions scored by composition; the motif's region is left to the motif.
bool upstream_composition_place(int k) { return k < kUpstream; }
bool downstream_place(int k) { return k >= kUpstream + 3; }

double log2_ratio(double a, double na, double b, double nb) {
  return std::log2((a / na) / (b / nb));
}

}  // namespace

std::string kmer_text(int w, int length) {
  std::string s(static_cast<std::size_t>(length), 'N');
  constexpr char kLetters[] = "TCAG";
  for (int k = length - 1; k >= 0; --k, w >>= 2) s[static_cast<std::size_t>(k)] = kLetters[w & 3];
  return s;
}

StartWindow start_window(std::string_view seq, const Candidate& c) {
  StartWindow w;
  const auto n = static_cast<std::int64_t>(seq.size());
  if (!c.reverse) {
    const std::int64_t first = c.left - kUpstream;
    for (int k = 0; k < kWindow; ++k) {
      const std::int64_t p = first + k;
      w[static_cast<std::size_t>(k)] =
          p >= 0 && p < n ? seq[static_cast<std::size_t>(p)] : 'N';
    }
  } else {
    // The start codon's first letter is right - 1; the gene strand runs leftwards.
    const std::int64_t first = c.right - 1 + kUpstream;
    for (int k = 0; k < kWindow; ++k) {
      const std::int64_t p = first - k;
      w[static_cast<std::size_t>(k)] =
          p >= 0 && p < n ? complement(seq[static_cast<std::size_t>(p)]) : 'N';
    }
  }
  return w;
}

StartParts start_parts(const StartModel& model, const StartWindow& w, int codon) {
  StartParts p;
  if (!model.trained) return p;
  p.codon = codon >= 0 && codon < 64 ? model.codon[static_cast<std::size_t>(codon)] : 0;
  for (int k = 0; k < kWindow; ++k) {
    const int b = seqtally::kBaseIndex[static_cast<unsigned char>(w[static_cast<std::size_t>(k)])];
    if (b < 0) continue;
    const float v = model.position[static_cast<std::size_t>(k)][static_cast<std::size_t>(b)];
    if (upstream_composition_place(k)) p.upstream += v;
    if (downstream_place(k)) p.downstream += v;
  }
  // The best k-mer at any spacer.
  float best = -1e9f;
  for (int s = kMinSpacer; s <= kMaxSpacer; ++s) {
    const int end = kUpstream - s;  // one past the motif's last letter
    const int begin = end - kMotifLength;
    if (begin < 0) break;
    int idx = 0;
    bool ok = true;
    for (int k = begin; k < end; ++k) {
      const int b =
          seqtally::kBaseIndex[static_cast<unsigned char>(w[static_cast<std::size_t>(k)])];
      if (b < 0) {
        ok = false;
        break;
      }
      idx = idx * 4 + b;
    }
    if (!ok) continue;
    const float v = model.motif[static_cast<std::size_t>(idx * kSpacers + s - kMinSpacer)];
    if (v > best) {
      best = v;
      p.motif_index = idx;
      p.spacer = s;
    }
  }
  p.motif = p.motif_index < 0 ? 0 : best;
  return p;
}

float start_score(const StartModel& model, const StartParts& parts) {
  if (!model.trained) return 0;
  return model.bias + model.weight[0] * parts.codon + model.weight[1] * parts.motif +
         model.weight[2] * parts.upstream + model.weight[3] * parts.downstream;
}

StartModel train_start_model(std::span<const StartExample> examples) {
  StartModel m;
  double n_true = 0, n_false = 0;
  for (const StartExample& e : examples) (e.truth ? n_true : n_false) += 1;
  if (n_true < 20 || n_false < 20) return m;
  m.trained = true;

  // Codons.
  std::array<double, 64> ct{}, cf{};
  for (const StartExample& e : examples) {
    if (e.codon < 0 || e.codon >= 64) continue;
    (e.truth ? ct : cf)[static_cast<std::size_t>(e.codon)] += 1;
  }
  for (std::size_t c = 0; c < 64; ++c) {
    if (ct[c] + cf[c] == 0) continue;
    m.codon[c] = static_cast<float>(log2_ratio(ct[c] + 0.5, n_true + 1, cf[c] + 0.5, n_false + 1));
  }

  // Letters by place.
  std::vector<std::array<double, 4>> pt(kWindow), pf(kWindow);
  for (const StartExample& e : examples) {
    auto& to = e.truth ? pt : pf;
    for (int k = 0; k < kWindow; ++k) {
      const int b =
          seqtally::kBaseIndex[static_cast<unsigned char>(e.window[static_cast<std::size_t>(k)])];
      if (b >= 0) to[static_cast<std::size_t>(k)][static_cast<std::size_t>(b)] += 1;
    }
  }
  for (int k = 0; k < kWindow; ++k) {
    const auto& a = pt[static_cast<std::size_t>(k)];
    const auto& b = pf[static_cast<std::size_t>(k)];
    const double na = a[0] + a[1] + a[2] + a[3] + 2, nb = b[0] + b[1] + b[2] + b[3] + 2;
    for (std::size_t x = 0; x < 4; ++x) {
      m.position[static_cast<std::size_t>(k)][x] =
          static_cast<float>(log2_ratio(a[x] + 0.5, na, b[x] + 0.5, nb));
    }
  }

  // Motifs: presence of each k-mer at each spacer, pooled with the neighbouring spacers, since a
  // motif's place varies by a letter or two and one spacer alone holds few examples.
  const int n_kmers = 1 << (2 * kMotifLength);
  std::vector<double> mt(static_cast<std::size_t>(n_kmers * kSpacers)),
      mf(static_cast<std::size_t>(n_kmers * kSpacers));
  for (const StartExample& e : examples) {
    auto& to = e.truth ? mt : mf;
    for (int s = kMinSpacer; s <= kMaxSpacer; ++s) {
      const int end = kUpstream - s;
      const int begin = end - kMotifLength;
      int idx = 0;
      bool ok = begin >= 0;
      for (int k = begin; ok && k < end; ++k) {
        const int b = seqtally::kBaseIndex[static_cast<unsigned char>(
            e.window[static_cast<std::size_t>(k)])];
        if (b < 0) ok = false;
        idx = idx * 4 + b;
      }
      if (ok) to[static_cast<std::size_t>(idx * kSpacers + s - kMinSpacer)] += 1;
    }
  }
  m.motif.assign(static_cast<std::size_t>(n_kmers * kSpacers), 0.0f);
  // The expected count of a k-mer at one place, for the pseudocount.
  const double prior_t = n_true / n_kmers, prior_f = n_false / n_kmers;
  for (int w = 0; w < n_kmers; ++w) {
    for (int s = 0; s < kSpacers; ++s) {
      double a = 0, b = 0, places = 0;
      for (int d = -1; d <= 1; ++d) {
        const int t = s + d;
        if (t < 0 || t >= kSpacers) continue;
        const double weight = d == 0 ? 1.0 : 0.5;
        a += weight * mt[static_cast<std::size_t>(w * kSpacers + t)];
        b += weight * mf[static_cast<std::size_t>(w * kSpacers + t)];
        places += weight;
      }
      const double v =
          std::log2((a + places * prior_t) / (places * n_true + places * prior_t * n_kmers) /
                    ((b + places * prior_f) / (places * n_false + places * prior_f * n_kmers)));
      m.motif[static_cast<std::size_t>(w * kSpacers + s)] = static_cast<float>(v);
      if (v > m.best_motif_bits) {
        m.best_motif_bits = static_cast<float>(v);
        m.best_motif = kmer_text(w, kMotifLength);
        m.best_spacer = s + kMinSpacer;
      }
    }
  }

  // Weighs the parts: logistic regression by Newton's method, in natural units.
  std::vector<std::array<double, 5>> x;
  std::vector<double> y;
  x.reserve(examples.size());
  for (const StartExample& e : examples) {
    m.weight = {1, 1, 1, 1};
    const StartParts p = start_parts(m, e.window, e.codon);
    x.push_back({1.0, p.codon, p.motif, p.upstream, p.downstream});
    y.push_back(e.truth ? 1.0 : 0.0);
  }
  std::array<double, 5> beta{};
  beta[0] = std::log(n_true / n_false);
  constexpr double kRidge = 1.0;  // keeps the weights finite when a part separates perfectly
  for (int iter = 0; iter < 25; ++iter) {
    std::array<double, 5> g{};
    std::array<std::array<double, 5>, 5> h{};
    for (std::size_t i = 0; i < x.size(); ++i) {
      double z = 0;
      for (int j = 0; j < 5; ++j) z += beta[static_cast<std::size_t>(j)] * x[i][static_cast<std::size_t>(j)];
      const double p = 1 / (1 + std::exp(-z));
      const double r = y[i] - p, wgt = p * (1 - p);
      for (std::size_t j = 0; j < 5; ++j) {
        g[j] += r * x[i][j];
        for (std::size_t k = 0; k < 5; ++k) h[j][k] += wgt * x[i][j] * x[i][k];
      }
    }
    for (std::size_t j = 1; j < 5; ++j) {
      g[j] -= kRidge * beta[j];
      h[j][j] += kRidge;
    }
    // Solve h d = g by Gaussian elimination.
    std::array<std::array<double, 6>, 5> a{};
    for (std::size_t j = 0; j < 5; ++j) {
      for (std::size_t k = 0; k < 5; ++k) a[j][k] = h[j][k];
      a[j][5] = g[j];
    }
    for (std::size_t c = 0; c < 5; ++c) {
      std::size_t piv = c;
      for (std::size_t r = c + 1; r < 5; ++r)
        if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
      std::swap(a[c], a[piv]);
      if (std::fabs(a[c][c]) < 1e-12) continue;
      for (std::size_t r = 0; r < 5; ++r) {
        if (r == c) continue;
        const double f = a[r][c] / a[c][c];
        for (std::size_t k = c; k < 6; ++k) a[r][k] -= f * a[c][k];
      }
    }
    double step = 0;
    for (std::size_t j = 0; j < 5; ++j) {
      const double d = std::fabs(a[j][j]) < 1e-12 ? 0 : a[j][5] / a[j][j];
      beta[j] += d;
      step = std::max(step, std::fabs(d));
    }
    if (step < 1e-6) break;
  }
  // log odds in bits, less the odds of the examples' own mix, which is no property of a start.
  const double ln2 = std::log(2.0);
  m.bias = static_cast<float>((beta[0] - std::log(n_true / n_false)) / ln2);
  for (std::size_t j = 0; j < 4; ++j) m.weight[j] = static_cast<float>(beta[j + 1] / ln2);
  return m;
}

}  // namespace tallyfind
