// The prior odds that an open reading frame of a given length holds a gene, learned from the
// genome's own candidates: in each band of lengths, the share of genes is the mixing proportion
// of a two-part mixture (genes and the rest) whose parts' likelihood ratio is the candidates'
// score, estimated by expectation maximisation. Short bands, crowded with chance ORFs, get low
// odds; long bands, where almost every ORF is a gene, high ones. This is the cost of a gene in
// the dynamic programming, and its threshold.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tallyfind {

struct LengthPrior {
  // log2 odds by band; band b holds lengths from kFirstLength * kBandRatio^b on.
  std::vector<float> log_odds;
  float at(std::int64_t length) const;
};

inline constexpr double kFirstLength = 60;
// The odds lie within +-kPriorRangeBits / 2.
inline constexpr double kPriorRangeBits = 60;
inline constexpr double kBandRatio = 1.1;

// One ORF's evidence: its length and the log2 likelihood ratio of its best candidate.
struct OrfEvidence {
  std::int64_t length = 0;
  float llr = 0;
};

// The prior of the ORFs. Bands are smoothed with their neighbours (a band alone may hold a
// handful of ORFs), and the odds are kept from falling with length beyond the band of the
// most genes' share.
LengthPrior estimate_length_prior(std::span<const OrfEvidence> orfs);

}  // namespace tallyfind
