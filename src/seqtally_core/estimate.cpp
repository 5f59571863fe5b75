// Estimation of the trainer: initial counts and the initial and transition probabilities of
// every frame, strand and kind, from the transition counts.
#include <cstddef>
#include <cstdint>

#include "count.h"

namespace seqtally {

namespace {

// One frame, strand and kind: initial counts from the transition counts, then both kinds of
// probability, each quotient taken in double precision and stored as a float.
void estimate(const std::int64_t* transition_counts, std::int64_t* initial_counts,
              float* initial_probs, float* transition_probs, std::size_t n_initials) {
  std::int64_t total = 0;
  for (std::size_t w = 0; w < n_initials; ++w) {
    const std::int64_t* t = transition_counts + 4 * w;
    initial_counts[w] = t[0] + t[1] + t[2] + t[3];
    total += initial_counts[w];
  }
  for (std::size_t w = 0; w < n_initials; ++w) {
    const auto context = static_cast<double>(initial_counts[w]);
    initial_probs[w] = static_cast<float>(context / static_cast<double>(total));
    for (std::size_t x = 0; x < 4; ++x) {
      transition_probs[4 * w + x] =
          static_cast<float>(static_cast<double>(transition_counts[4 * w + x]) / context);
    }
  }
}

}  // namespace

void calculate_probabilities(CountTables& t) {
  flush_counts(t);
  // The pending counters give their memory back before the probability tables are written.
  t.pending.reset();
  const auto ni = static_cast<std::size_t>(t.n_initials);
  const auto nt = static_cast<std::size_t>(t.n_transitions);
  for (std::size_t f = 0; f < 3; ++f) {
    estimate(&t.dctc[f * nt], &t.dcic[f * ni], &t.dcip[f * ni], &t.dctp[f * nt], ni);
    estimate(&t.cctc[f * nt], &t.ccic[f * ni], &t.ccip[f * ni], &t.cctp[f * nt], ni);
  }
  estimate(t.dntc.data(), t.dnic.data(), t.dnip.data(), t.dntp.data(), ni);
  estimate(t.cntc.data(), t.cnic.data(), t.cnip.data(), t.cntp.data(), ni);
}

}  // namespace seqtally
