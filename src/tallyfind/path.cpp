// Weighted interval scheduling with overlaps: candidates in order of their right ends, each taking
// the best path that ends early enough before it, found by binary search in running maxima
// kept per strand of the gene that ends the path.
#include "path.h"

#include <algorithm>
#include <numeric>

namespace tallyfind {

std::int64_t allowed_overlap(const OverlapRules& rules, const Candidate& a, const Candidate& b) {
  if (a.reverse == b.reverse) return rules.same_strand;
  return a.reverse ? rules.head_to_head : rules.tail_to_tail;
}

namespace {

struct Ended {
  std::int64_t right;
  double best;       // the best path value among paths ending at or before `right`
  std::size_t node;  // the candidate ending that path
};

}  // namespace

std::vector<std::size_t> best_path(std::span<const Candidate> candidates,
                                   const OverlapRules& rules) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i].score > 0) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const Candidate& a = candidates[x];
    const Candidate& b = candidates[y];
    if (a.right != b.right) return a.right < b.right;
    return a.left > b.left;
  });
  constexpr std::size_t kNone = ~std::size_t{0};
  std::vector<double> value(candidates.size(), 0);
  std::vector<std::size_t> before(candidates.size(), kNone);
  std::vector<Ended> ended[2];  // by the strand of the last gene
  double best_value = 0;
  std::size_t best_node = kNone;
  for (std::size_t idx : order) {
    const Candidate& c = candidates[idx];
    double v = c.score;
    std::size_t from = kNone;
    for (int s = 0; s < 2; ++s) {
      const std::vector<Ended>& e = ended[s];
      if (e.empty()) continue;
      Candidate probe;
      probe.reverse = s == 1;
      const std::int64_t overlap = std::min(allowed_overlap(rules, probe, c), (c.length() - 1) / 2);
      const std::int64_t limit = c.left + overlap;
      auto it = std::upper_bound(e.begin(), e.end(), limit,
                                 [](std::int64_t x, const Ended& y) { return x < y.right; });
      if (it == e.begin()) continue;
      --it;
      // The path's last gene must begin before this one; a short gene inside the overlap
      // allowance would be inside this one. Step back to a path whose last gene does.
      // The gene before must not be shared more than half its length either.
      while (it->node != kNone &&
             (candidates[it->node].left >= c.left ||
              2 * (candidates[it->node].right - c.left) >= candidates[it->node].length())) {
        if (it == e.begin()) {
          it = e.end();
          break;
        }
        --it;
      }
      if (it == e.end()) continue;
      if (c.score + it->best > v) {
        v = c.score + it->best;
        from = it->node;
      }
    }
    value[idx] = v;
    before[idx] = from;
    std::vector<Ended>& mine = ended[c.reverse ? 1 : 0];
    const double prev = mine.empty() ? 0 : mine.back().best;
    if (v > prev) {
      if (!mine.empty() && mine.back().right == c.right) {
        mine.back() = {c.right, v, idx};
      } else {
        mine.push_back({c.right, v, idx});
      }
    }
    if (v > best_value) {
      best_value = v;
      best_node = idx;
    }
  }
  std::vector<std::size_t> path;
  for (std::size_t at = best_node; at != kNone; at = before[at]) path.push_back(at);
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace tallyfind
