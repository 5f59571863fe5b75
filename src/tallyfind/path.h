// The genes of one sequence, settled for the whole sequence at once: the set of candidates of the
// highest total score among those whose overlaps the rules allow, by dynamic programming over
// both strands.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "candidates.h"

namespace tallyfind {

// The longest overlap, in letters, of two neighbouring genes, by how they face each other.
// Whatever the kind, two genes share less than half the shorter one: a gene mostly inside
// another is the shadow of it.
struct OverlapRules {
  std::int64_t same_strand = 60;    // one gene's 3' end over the next one's 5' end
  std::int64_t tail_to_tail = 120;  // 3' ends facing each other, on opposite strands
  std::int64_t head_to_head = 0;    // 5' ends facing each other (divergent genes)
};

// The longest overlap the rules allow between `a`, which begins first, and `b`, by their kind
// alone.
std::int64_t allowed_overlap(const OverlapRules& rules, const Candidate& a, const Candidate& b);

// Indices into `candidates` of the best path, left to right. Only candidates of positive score
// can be on it. A gene overlaps at most its neighbours on the path, each within the rules, and
// lies inside no other.
std::vector<std::size_t> best_path(std::span<const Candidate> candidates,
                                   const OverlapRules& rules);

}  // namespace tallyfind
