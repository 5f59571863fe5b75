// One pass over a sequence finds every candidate and sums its coding score: running sums of the
// window ratios in each of the six frames, read off where a start or a stop codon stands.
#include "candidates.h"

#include <algorithm>
#include <cassert>

#include "nucleotides.h"

namespace tallyfind {

CodingTables coding_tables(const scoring::Scorer& scorer) {
  return {scorer.order(), scorer.transition_entries()};
}

namespace {

struct PendingStart {
  std::int64_t left;
  std::int64_t sum;
  std::int8_t codon;
  bool edge;
};

// Where the ORFs of one frame stand as the pass goes on.
struct FrameState {
  // Direct strand: starts since the last stop (or the edge, or a codon with another letter).
  std::vector<PendingStart> starts;
  bool direct_open_edge = false;  // no stop since the left edge: a gene may start at it
  // Complementary strand: the ORF since the last reverse stop, if any.
  bool reverse_active = false;
  bool reverse_open_edge = false;  // no reverse stop since the left edge
  std::int64_t reverse_left = 0;
  std::int64_t reverse_base = 0;
  std::int32_t reverse_orf = -1;
};

}  // namespace

std::int32_t find_candidates(std::string_view seq, const CodingTables& tables, const Codons& codons,
                             const CandidateRules& rules, std::int32_t first_orf,
                             std::vector<Candidate>& out) {
  const auto n = static_cast<std::int64_t>(seq.size());
  const int order = tables.order;
  const std::uint64_t mask = (std::uint64_t{4} << (2 * order)) - 1;
  const scoring::RatioEntry* table = tables.transitions.data();
  std::int32_t next_orf = first_orf;
  const std::size_t first_out = out.size();
  FrameState frames[3];
  // sum_d[f]: windows so far, each with the direct table of its frame for genes whose codons
  // start at positions of class f; sum_c[f] the same with the complementary tables.
  std::int64_t sum_d[3] = {0, 0, 0}, sum_c[3] = {0, 0, 0};
  std::uint64_t word = 0;
  int letters = 0;
  auto code = [&](std::int64_t i) {
    return nucleotides::kBaseCode[static_cast<unsigned char>(seq[static_cast<std::size_t>(i)])];
  };
  auto codon_from = [&](std::int64_t i) {
    const unsigned a = code(i), b = code(i + 1), c = code(i + 2);
    return (a | b | c) > 3 ? kNoCodon : static_cast<int>(a * 16 + b * 4 + c);
  };
  auto emit = [&](std::int64_t left, std::int64_t right, std::int32_t orf, int codon, bool reverse,
                  bool open_left, bool open_right, std::int64_t coding) {
    if (right - left < rules.min_length) return;
    Candidate c;
    c.left = left;
    c.right = right;
    c.orf = orf;
    c.codon = static_cast<std::int8_t>(codon);
    c.reverse = reverse;
    c.open_left = open_left;
    c.open_right = open_right;
    c.coding = coding;
    out.push_back(c);
  };

  for (std::int64_t i = 0; i <= n; ++i) {
    const int f = static_cast<int>(i % 3);
    FrameState& fs = frames[f];
    if (i < 3) {
      // The first codon of frame f begins at f: an ORF open to the left edge.
      if (i == f && rules.open_edges) {
        fs.direct_open_edge = true;
        fs.starts.push_back({i, sum_d[f], static_cast<std::int8_t>(kNoCodon), true});
        fs.reverse_active = true;
        fs.reverse_open_edge = true;
        fs.reverse_left = i;
        fs.reverse_base = sum_c[f];
        fs.reverse_orf = next_orf++;
      }
    } else {
      // The codon [i - 3, i) has just been read: the windows ending before i are summed.
      const int c = codon_from(i - 3);
      if (c != kNoCodon) {
        if (codons.start[static_cast<std::size_t>(c)]) {
          fs.starts.push_back({i - 3, sum_d[f], static_cast<std::int8_t>(c), false});
        }
        if (codons.reverse_stop[static_cast<std::size_t>(c)]) {
          fs.reverse_active = true;
          fs.reverse_open_edge = false;
          fs.reverse_left = i - 3;
          fs.reverse_base = sum_c[f];
          fs.reverse_orf = next_orf++;
        }
      }
    }
    if (i + 3 <= n) {
      // The codon [i, i + 3) begins here: the windows ending before it are summed.
      const int c = codon_from(i);
      if (c == kNoCodon) {
        fs.starts.clear();
        fs.direct_open_edge = false;
        fs.reverse_active = false;
      } else {
        if (codons.stop[static_cast<std::size_t>(c)]) {
          if (!fs.starts.empty()) {
            const std::int32_t orf = next_orf++;
            for (const PendingStart& s : fs.starts) {
              // The windows of the start codon itself belong to the start.
              emit(s.left, i + 3, orf, s.codon, false, s.edge, false, sum_d[f] - s.sum);
            }
          }
          fs.starts.clear();
          fs.direct_open_edge = false;
        }
        if (fs.reverse_active && codons.reverse_start[static_cast<std::size_t>(c)]) {
          emit(fs.reverse_left, i + 3, fs.reverse_orf, reverse_codon(c), true, fs.reverse_open_edge,
               false, sum_c[f] - fs.reverse_base);
        }
      }
    } else if (rules.open_edges) {
      // No complete codon of frame f begins at i: its ORFs run off the right edge here.
      if (!fs.starts.empty()) {
        const std::int32_t orf = next_orf++;
        for (const PendingStart& s : fs.starts) {
          if (s.edge) continue;  // open at both ends: a whole sequence without a stop
          emit(s.left, i, orf, s.codon, false, false, true, sum_d[f] - s.sum);
        }
      }
      fs.starts.clear();
      if (fs.reverse_active && !fs.reverse_open_edge) {
        emit(fs.reverse_left, i, fs.reverse_orf, kNoCodon, true, false, true,
             sum_c[f] - fs.reverse_base);
      }
      fs.reverse_active = false;
    }
    if (i == n) break;
    // The window ending at i.
    const unsigned b = code(i);
    if (b > 3) {
      letters = 0;
      word = 0;
      continue;
    }
    word = (word << 2 | b) & mask;
    if (letters < order) {
      ++letters;
      continue;
    }
    const scoring::RatioEntry& e = table[word];
    const int r = static_cast<int>((i - order) % 3);  // class of the window's first letter
    // A gene whose codons start at class g reads this window with table (r - g) mod 3.
    const int t0 = r, t1 = (r + 2) % 3, t2 = (r + 1) % 3;
    sum_d[0] += e.v[t0];
    sum_d[1] += e.v[t1];
    sum_d[2] += e.v[t2];
    sum_c[0] += e.v[4 + t0];
    sum_c[1] += e.v[4 + t1];
    sum_c[2] += e.v[4 + t2];
  }
  // Candidates of the complementary strand come out between those of other ORFs; callers find
  // an ORF's candidates together.
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first_out), out.end(),
                   [](const Candidate& a, const Candidate& b) { return a.orf < b.orf; });
  return next_orf;
}

}  // namespace tallyfind
