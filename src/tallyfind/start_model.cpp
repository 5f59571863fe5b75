// Learning the start model: frequency ratios with pseudocounts for each part, then one small
// logistic regression that weighs the parts against one another, since they overlap (a motif
// shows in the upstream composition too) and a naive sum would count it twice.
#include "start_model.h"

#include <algorithm>
#include <cmath>

#include "nucleotides.h"

namespace tallyfind {
namespace {

char complement(char c) {
  switch (c) {
    case 'A':
      return 'T';
    case 'C':
      return 'G';
    case 'G':
      return 'C';
    case 'T':
      return 'A';
    case 'a':
      return 'T';
    case 'c':
      return 'G';
    case 'g':
      return 'C';
    case 't':
      return 'A';
    default:
      return 'N';
  }
}

// Upstream positions scored by composition, the motif's region included: a motif's letters
// at their most common places say more than the motif's best match alone.
bool upstream_composition_place(int k) { return k < kUpstream; }
bool downstream_place(int k) { return k >= kUpstream + 3; }

double log2_ratio(double a, double na, double b, double nb) {
  return std::log2((a / na) / (b / nb));
}

// The start chosen in a group: the one of the largest share.
std::size_t chosen_of(const std::vector<double>& share) {
  std::size_t best = 0;
  for (std::size_t i = 0; i < share.size(); ++i) {
    if (share[i] > share[best]) best = i;
  }
  return best;
}

// Whether start i of a group takes part in learning, the group's choice being `chosen`: the
// chosen start, and the others whose offset lies within kRivalBits of its own. The start model
// has only to tell apart the starts the coding score leaves open; far from the start the coding
// score decides alone, and starts deep inside the gene, the most numerous by far, would teach
// the model to tell a gene's start from its middle instead.
constexpr double kRivalBits = 4;
bool takes_part(const StartGroup& group, std::size_t i, std::size_t chosen) {
  return i == chosen || std::fabs(group[i].offset - group[chosen].offset) <= kRivalBits;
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
      w[static_cast<std::size_t>(k)] = p >= 0 && p < n ? seq[static_cast<std::size_t>(p)] : 'N';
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

int neighbour_bin(std::int64_t gap) {
  if (gap < -kNeighbourOverlap || gap >= kNeighbourReach) return kNoNeighbour;
  if (gap < 0) return static_cast<int>(gap + kNeighbourOverlap);
  return kNeighbourOverlap + static_cast<int>(gap / 3);
}

StartParts start_parts(const StartModel& model, const StartWindow& w, int codon, int neighbour) {
  StartParts p;
  if (!model.trained) return p;
  p.codon = codon >= 0 && codon < 64 ? model.codon[static_cast<std::size_t>(codon)] : 0;
  p.neighbour = model.neighbour[static_cast<std::size_t>(neighbour)];
  // One pass over the letters: their composition, and the k-mer ending at each, rolled, with
  // the letters since the last one without a code; every candidate of a genome comes here.
  constexpr unsigned kMask = (1u << (2 * kMotifLength)) - 1;
  unsigned word = 0;
  int run = 0;
  float best = -1e9f;
  for (int k = 0; k < kWindow; ++k) {
    const int b =
        nucleotides::kBaseIndex[static_cast<unsigned char>(w[static_cast<std::size_t>(k)])];
    if (b < 0) {
      run = 0;
      continue;
    }
    const float v = model.position[static_cast<std::size_t>(k)][static_cast<std::size_t>(b)];
    if (upstream_composition_place(k)) p.upstream += v;
    if (downstream_place(k)) p.downstream += v;
    word = (word << 2 | static_cast<unsigned>(b)) & kMask;
    ++run;
    // The k-mer ending at k has spacer s when k = kUpstream - s - 1.
    const int s = kUpstream - 1 - k;
    if (run >= kMotifLength && s >= kMinSpacer && s <= kMaxSpacer) {
      const float m = model.motif[static_cast<std::size_t>(word) * kSpacers +
                                  static_cast<std::size_t>(s - kMinSpacer)];
      // The spacers are met from the largest down; on a tie the smaller spacer wins, as the
      // nearer motif.
      if (m >= best) {
        best = m;
        p.motif_index = static_cast<int>(word);
        p.spacer = s;
      }
    }
  }
  p.motif = p.motif_index < 0 ? 0 : best;
  return p;
}

StartRange start_range(const StartModel& model) {
  StartRange r;
  if (!model.trained) return r;
  // Each part's least and greatest value, weighed; a window with letters of no code scores the
  // letter's part 0, which the range of each place includes.
  auto add = [&r](float weight, float least, float most) {
    r.low += std::min(weight * least, weight * most);
    r.high += std::max(weight * least, weight * most);
  };
  const auto [codon_low, codon_high] = std::minmax_element(model.codon.begin(), model.codon.end());
  add(model.weight[0], std::min(*codon_low, 0.0f), std::max(*codon_high, 0.0f));
  const auto [motif_low, motif_high] = std::minmax_element(model.motif.begin(), model.motif.end());
  add(model.weight[1], std::min(*motif_low, 0.0f), std::max(*motif_high, 0.0f));
  const auto [neighbour_low, neighbour_high] =
      std::minmax_element(model.neighbour.begin(), model.neighbour.end());
  add(model.weight[4], *neighbour_low, *neighbour_high);
  for (int k = 0; k < kWindow; ++k) {
    const auto& v = model.position[static_cast<std::size_t>(k)];
    const float least = std::min(0.0f, *std::min_element(v.begin(), v.end()));
    const float most = std::max(0.0f, *std::max_element(v.begin(), v.end()));
    if (upstream_composition_place(k)) add(model.weight[2], least, most);
    if (downstream_place(k)) add(model.weight[3], least, most);
  }
  r.low += model.bias;
  r.high += model.bias;
  return r;
}

float start_score(const StartModel& model, const StartParts& parts) {
  if (!model.trained) return 0;
  return model.bias + model.weight[0] * parts.codon + model.weight[1] * parts.motif +
         model.weight[2] * parts.upstream + model.weight[3] * parts.downstream +
         model.weight[4] * parts.neighbour;
}

namespace {

// Learns the tables of `m` from the starts weighed by `share` (true) and 1 - share (other).
void learn_tables(std::span<const StartGroup> groups, const std::vector<std::vector<double>>& share,
                  StartModel& m, int fold = -1) {
  double n_true = 0, n_false = 0;
  std::array<double, 64> ct{}, cf{};
  std::array<double, kNeighbourBins> nt{}, nf{};
  std::vector<std::array<double, 4>> pt(kWindow), pf(kWindow);
  const int n_kmers = 1 << (2 * kMotifLength);
  std::vector<double> mt(static_cast<std::size_t>(n_kmers * kSpacers)),
      mf(static_cast<std::size_t>(n_kmers * kSpacers));
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (fold >= 0 && static_cast<int>(g % 2) != fold) continue;
    const std::size_t chosen = chosen_of(share[g]);
    for (std::size_t i = 0; i < groups[g].size(); ++i) {
      if (!takes_part(groups[g], i, chosen)) continue;
      const StartExample& e = groups[g][i];
      const double wt = share[g][i], wf = 1 - wt;
      n_true += wt;
      n_false += wf;
      if (e.codon >= 0 && e.codon < 64) {
        ct[static_cast<std::size_t>(e.codon)] += wt;
        cf[static_cast<std::size_t>(e.codon)] += wf;
      }
      nt[static_cast<std::size_t>(e.neighbour)] += wt;
      nf[static_cast<std::size_t>(e.neighbour)] += wf;
      for (int k = 0; k < kWindow; ++k) {
        const int b = nucleotides::kBaseIndex[static_cast<unsigned char>(
            e.window[static_cast<std::size_t>(k)])];
        if (b < 0) continue;
        pt[static_cast<std::size_t>(k)][static_cast<std::size_t>(b)] += wt;
        pf[static_cast<std::size_t>(k)][static_cast<std::size_t>(b)] += wf;
      }
      for (int sp = kMinSpacer; sp <= kMaxSpacer; ++sp) {
        const int end = kUpstream - sp;
        const int begin = end - kMotifLength;
        int idx = 0;
        bool ok = begin >= 0;
        for (int k = begin; ok && k < end; ++k) {
          const int b = nucleotides::kBaseIndex[static_cast<unsigned char>(
              e.window[static_cast<std::size_t>(k)])];
          if (b < 0) ok = false;
          idx = idx * 4 + b;
        }
        if (!ok) continue;
        const auto at = static_cast<std::size_t>(idx * kSpacers + sp - kMinSpacer);
        mt[at] += wt;
        mf[at] += wf;
      }
    }
  }
  for (std::size_t c = 0; c < 64; ++c) {
    m.codon[c] =
        ct[c] + cf[c] == 0
            ? 0.0f
            : static_cast<float>(log2_ratio(ct[c] + 0.5, n_true + 1, cf[c] + 0.5, n_false + 1));
  }
  // Neighbour bins: the true starts in a bin against those expected there if the bin told
  // nothing (as many as the rivals' share of the bin), a pseudo-start added to each, so that a
  // bin few starts reach keeps odds near 1: most bins of overlaps hold a handful of starts.
  for (std::size_t b = 0; b < nt.size(); ++b) {
    const double expected = n_false > 0 ? n_true * nf[b] / n_false : 0;
    m.neighbour[b] = static_cast<float>(std::log2((nt[b] + 1) / (expected + 1)));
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
  m.motif.assign(static_cast<std::size_t>(n_kmers * kSpacers), 0.0f);
  m.best_motif.clear();
  m.best_motif_bits = 0;
  const double prior_t = n_true / n_kmers, prior_f = n_false / n_kmers;
  for (int w = 0; w < n_kmers; ++w) {
    for (int sp = 0; sp < kSpacers; ++sp) {
      double a = 0, b = 0, places = 0;
      for (int d = -1; d <= 1; ++d) {
        const int t = sp + d;
        if (t < 0 || t >= kSpacers) continue;
        const double weight = d == 0 ? 1.0 : 0.5;
        a += weight * mt[static_cast<std::size_t>(w * kSpacers + t)];
        b += weight * mf[static_cast<std::size_t>(w * kSpacers + t)];
        places += weight;
      }
      const double v =
          std::log2((a + places * prior_t) / (places * n_true + places * prior_t * n_kmers) /
                    ((b + places * prior_f) / (places * n_false + places * prior_f * n_kmers)));
      m.motif[static_cast<std::size_t>(w * kSpacers + sp)] = static_cast<float>(v);
      if (v > m.best_motif_bits) {
        m.best_motif_bits = static_cast<float>(v);
        m.best_motif = kmer_text(w, kMotifLength);
        m.best_spacer = sp + kMinSpacer;
      }
    }
  }
}

// Shares of each start under `m`: 1 for the start of the highest offset and score in its ORF.
using PartsOfGroups = std::vector<std::vector<StartParts>>;

// The parts of every start under the tables of `m`, which the weights do not change.
PartsOfGroups parts_of(std::span<const StartGroup> groups, const StartModel& m) {
  PartsOfGroups parts(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    parts[g].reserve(groups[g].size());
    for (const StartExample& e : groups[g]) {
      parts[g].push_back(start_parts(m, e.window, e.codon, e.neighbour));
    }
  }
  return parts;
}

void shares_of(std::span<const StartGroup> groups, const StartModel& m, const PartsOfGroups& parts,
               std::vector<std::vector<double>>& share) {
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<double>& s = share[g];
    s.resize(groups[g].size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      s[i] = groups[g][i].offset + (m.trained ? start_score(m, parts[g][i]) : 0.0);
    }
    // Each ORF's best start takes it all (classification EM): soft shares spread each gene's
    // belief over the start codons near its start, and teach that codons common inside genes
    // (ATA, ATT in an AT-rich genome) start genes far more often than they do.
    std::size_t best = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] > s[best]) best = i;
    }
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = i == best ? 1.0 : 0.0;
  }
}

// Fits the weights of the parts: logistic regression of true against other starts, the shares
// as labels, by Newton's method in natural units.
void fit_weights(std::span<const StartGroup> groups, const std::vector<std::vector<double>>& share,
                 const PartsOfGroups& parts, StartModel& m) {
  std::vector<std::vector<std::array<double, 5>>> x(groups.size());
  double n_true = 0, n_all = 0;
  std::vector<std::vector<bool>> part(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::size_t chosen = chosen_of(share[g]);
    for (std::size_t i = 0; i < groups[g].size(); ++i) {
      const StartParts& p = parts[g][i];
      x[g].push_back({p.codon, p.motif, p.upstream, p.downstream, p.neighbour});
      part[g].push_back(takes_part(groups[g], i, chosen));
      if (!part[g].back()) continue;
      n_true += share[g][i];
      n_all += 1;
    }
  }
  constexpr std::size_t kParams = 6;  // the constant and the five parts
  std::array<double, kParams> beta{};
  beta[0] = std::log(n_true / (n_all - n_true));
  const double ridge = 1.0;  // keeps the weights finite when a part decides alone
  for (int iter = 0; iter < 25; ++iter) {
    std::array<double, kParams> grad{};
    std::array<std::array<double, kParams>, kParams> hess{};
    for (std::size_t g = 0; g < groups.size(); ++g) {
      for (std::size_t i = 0; i < groups[g].size(); ++i) {
        if (!part[g][i]) continue;
        const std::array<double, kParams> v = {1.0,        x[g][i][0], x[g][i][1],
                                               x[g][i][2], x[g][i][3], x[g][i][4]};
        double z = 0;
        for (std::size_t j = 0; j < kParams; ++j) z += beta[j] * v[j];
        const double p = 1 / (1 + std::exp(-z));
        const double r = share[g][i] - p, c = p * (1 - p);
        for (std::size_t j = 0; j < kParams; ++j) {
          grad[j] += r * v[j];
          for (std::size_t k = 0; k < kParams; ++k) hess[j][k] += c * v[j] * v[k];
        }
      }
    }
    for (std::size_t j = 1; j < kParams; ++j) {
      grad[j] -= ridge * beta[j];
      hess[j][j] += ridge;
    }
    std::array<std::array<double, kParams + 1>, kParams> a{};
    for (std::size_t j = 0; j < kParams; ++j) {
      for (std::size_t k = 0; k < kParams; ++k) a[j][k] = hess[j][k];
      a[j][kParams] = grad[j];
    }
    for (std::size_t c = 0; c < kParams; ++c) {
      std::size_t piv = c;
      for (std::size_t r = c + 1; r < kParams; ++r)
        if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
      std::swap(a[c], a[piv]);
      if (std::fabs(a[c][c]) < 1e-12) continue;
      for (std::size_t r = 0; r < kParams; ++r) {
        if (r == c) continue;
        const double f = a[r][c] / a[c][c];
        for (std::size_t k = c; k <= kParams; ++k) a[r][k] -= f * a[c][k];
      }
    }
    // Newton's steps are cut to a trust region: where the parts all but separate the starts,
    // a full step would overshoot.
    std::array<double, kParams> d{};
    double step = 0;
    for (std::size_t j = 0; j < kParams; ++j) {
      d[j] = std::fabs(a[j][j]) < 1e-12 ? 0 : a[j][kParams] / a[j][j];
      step = std::max(step, std::fabs(d[j]));
    }
    constexpr double kMaxStep = 1.0;
    const double cut = step > kMaxStep ? kMaxStep / step : 1.0;
    for (std::size_t j = 0; j < kParams; ++j) beta[j] += cut * d[j];
    if (step < 1e-6) break;
  }
  // The parts are in bits and the regression in natural units: its weights are bits per bit.
  // Weights that are not finite (a degenerate fit) leave the parts as they are, summed.
  for (std::size_t j = 0; j + 1 < kParams; ++j) {
    m.weight[j] = static_cast<float>(std::isfinite(beta[j + 1]) ? beta[j + 1] : 1.0);
  }
}

// The constant: the model's odds average 1 over every start codon learned from.
void set_bias(std::span<const StartGroup> groups, const PartsOfGroups& parts, StartModel& m) {
  double sum = 0, count = 0;
  m.bias = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const StartParts& p : parts[g]) {
      sum += std::exp2(start_score(m, p));
      count += 1;
    }
  }
  m.bias = static_cast<float>(-std::log2(sum / count));
}

// One round's model: its tables learned from every ORF, its weights fitted to parts that tables
// of the other half of the ORFs give (so that a part weighs what it tells of ORFs it did not
// learn from: tables of thousands of cells learn chance too, and in a genome without a motif
// the motif's cells fit the starts chosen by them), its constant from its own parts. Returns
// the parts of its own tables.
PartsOfGroups learn_model(std::span<const StartGroup> groups,
                          const std::vector<std::vector<double>>& share, StartModel& m) {
  StartModel half[2] = {m, m};
  learn_tables(groups, share, half[0], 0);
  learn_tables(groups, share, half[1], 1);
  PartsOfGroups crossed(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const StartModel& other = half[1 - g % 2];
    for (const StartExample& e : groups[g])
      crossed[g].push_back(start_parts(other, e.window, e.codon, e.neighbour));
  }
  fit_weights(groups, share, crossed, m);
  learn_tables(groups, share, m);
  PartsOfGroups parts = parts_of(groups, m);
  set_bias(groups, parts, m);
  return parts;
}

}  // namespace

StartModel train_start_model(std::span<const StartGroup> groups, const StartModel& previous) {
  StartModel m;
  std::size_t choices = 0;
  for (const StartGroup& g : groups) choices += g.size() > 1;
  if (choices < 50) return m;
  std::vector<std::vector<double>> share(groups.size());
  shares_of(groups, previous, parts_of(groups, previous), share);
  m.trained = true;
  // Each round learns the tables from the starts chosen, as likelihood ratios summed, then the
  // weights that keep the parts from counting one signal twice, and chooses again with both.
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    const PartsOfGroups parts = learn_model(groups, share, m);
    shares_of(groups, m, parts, share);
  }
  learn_model(groups, share, m);
  return m;
}

}  // namespace tallyfind
