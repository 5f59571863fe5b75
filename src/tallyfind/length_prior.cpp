// Expectation maximisation of the share of genes in each band of ORF lengths.
#include "length_prior.h"

#include <algorithm>
#include <cmath>

namespace tallyfind {
namespace {

int band_of(std::int64_t length) {
  if (length <= kFirstLength) return 0;
  return static_cast<int>(std::log(double(length) / kFirstLength) / std::log(kBandRatio));
}

double sigmoid2(double bits) { return 1 / (1 + std::exp2(-bits)); }

}  // namespace

float LengthPrior::at(std::int64_t length) const {
  if (log_odds.empty()) return 0;
  const int b = std::min(band_of(length), static_cast<int>(log_odds.size()) - 1);
  return log_odds[static_cast<std::size_t>(b)];
}

LengthPrior estimate_length_prior(std::span<const OrfEvidence> orfs) {
  LengthPrior prior;
  int bands = 1;
  for (const OrfEvidence& o : orfs) bands = std::max(bands, band_of(o.length) + 1);
  // Scores in bins of kBin bits: beyond +-kReachBits a sigmoid is 0 or 1 at any share that
  // matters, and binned sums make each step of the estimate cheap.
  constexpr double kBin = 0.5, kReachBits = 40;
  const int bins = static_cast<int>(2 * kReachBits / kBin) + 1;
  std::vector<double> hist(static_cast<std::size_t>(bands * bins), 0.0);
  for (const OrfEvidence& o : orfs) {
    const double v = std::clamp(double(o.llr), -kReachBits, kReachBits);
    const int bin = static_cast<int>(std::lround((v + kReachBits) / kBin));
    hist[static_cast<std::size_t>(band_of(o.length) * bins + bin)] += 1;
  }
  // Each band pooled with its neighbours, nearer ones weighing more: bands of 10 % in length
  // hold too few long ORFs to stand alone.
  constexpr int kReach = 2;
  constexpr double kNeighbour[kReach + 1] = {1.0, 0.6, 0.25};
  std::vector<double> share(static_cast<std::size_t>(bands), 0.5);
  std::vector<double> weight_sum(static_cast<std::size_t>(bands), 0.0);
  std::vector<double> pooled(static_cast<std::size_t>(bins));
  for (int b = 0; b < bands; ++b) {
    std::fill(pooled.begin(), pooled.end(), 0.0);
    double den = 0;
    for (int d = -kReach; d <= kReach; ++d) {
      const int t = b + d;
      if (t < 0 || t >= bands) continue;
      const double w = kNeighbour[std::abs(d)];
      for (int k = 0; k < bins; ++k) {
        const double h = hist[static_cast<std::size_t>(t * bins + k)];
        pooled[static_cast<std::size_t>(k)] += w * h;
        den += w * h;
      }
    }
    weight_sum[static_cast<std::size_t>(b)] = den;
    double pi = 0.5;
    for (int iter = 0; iter < 500 && den > 0; ++iter) {
      const double logit = std::log2(pi / (1 - pi));
      double num = 0;
      for (int k = 0; k < bins; ++k) {
        const double h = pooled[static_cast<std::size_t>(k)];
        if (h != 0) num += h * sigmoid2(k * kBin - kReachBits + logit);
      }
      // A pseudo-ORF of each kind keeps the share off 0 and 1.
      const double next = (num + 0.5) / (den + 1);
      const bool done = std::fabs(next - pi) < 1e-6 * pi;
      pi = next;
      if (done) break;
    }
    share[static_cast<std::size_t>(b)] = pi;
  }
  // Longer ORFs are no less likely to be genes than shorter ones past the peak.
  prior.log_odds.resize(static_cast<std::size_t>(bands));
  double best = 0;
  for (int b = 0; b < bands; ++b) {
    double pi = share[static_cast<std::size_t>(b)];
    if (weight_sum[static_cast<std::size_t>(b)] == 0) pi = best;  // an empty band
    best = std::max(best, pi);
    if (pi < best) pi = best;
    constexpr double kLimit = 1 / (1 + 1073741824.0);  // 2^-30: +-30 bits of log odds
    static_assert(kPriorRangeBits == 60);
    pi = std::clamp(pi, kLimit, 1 - kLimit);
    prior.log_odds[static_cast<std::size_t>(b)] = static_cast<float>(std::log2(pi / (1 - pi)));
  }
  return prior;
}

}  // namespace tallyfind
