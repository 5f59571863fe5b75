// The finder's passes over the sequences.
#include "finder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace tallyfind {
namespace {

// Letters copied around a circular sequence: enough for the longest genes to cross the origin
// and for the path on either side to settle.
constexpr std::int64_t kWrap = 60000;

// Runs job(i) for i in [0, count) on up to `threads` threads.
template <class Job>
void for_each_index(std::size_t count, int threads, const Job& job) {
  const std::size_t workers =
      std::min<std::size_t>(count, static_cast<std::size_t>(std::max(1, threads)));
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) job(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (std::size_t w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) job(i);
    });
  }
  for (std::thread& t : pool) t.join();
}

// The coding score less what the lack of stops is worth: over the codons between the start and
// the stop codon, or up to the edge.
double coding_bits(const Candidate& c, const GeneModel& model) {
  const std::int64_t codons = c.length() / 3 - (c.open_start() ? 0 : 1) - (c.open_stop() ? 0 : 1);
  return model.calibration *
         (bits(c.coding) - model.stopless_bits * double(std::max<std::int64_t>(codons, 0)));
}

// Adds the stop codons of `s[begin, end)` on both strands to `stops`, its codons to `all`.
void count_stops(std::string_view s, std::size_t begin, std::size_t end, const Codons& codons,
                 double& stops, double& all) {
  for (std::size_t i = begin; i + 3 <= end; ++i) {
    const int c = codon_at(s.substr(i, 3));
    if (c == kNoCodon) continue;
    all += 2;
    stops +=
        codons.stop[static_cast<std::size_t>(c)] + codons.reverse_stop[static_cast<std::size_t>(c)];
  }
}

double stopless_of(double stops, double all) { return all == 0 ? 0 : -std::log2(1 - stops / all); }

}  // namespace

double stopless_bits(const std::vector<SequenceWork>& work, const Codons& codons) {
  double stops = 0, all = 0;
  for (const SequenceWork& w : work) {
    const auto begin = static_cast<std::size_t>(w.text.offset);
    count_stops(w.text.letters, begin, begin + static_cast<std::size_t>(w.text.length), codons,
                stops, all);
  }
  return stopless_of(stops, all);
}

double stopless_bits(const std::vector<std::string>& stretches, const Codons& codons) {
  double stops = 0, all = 0;
  for (const std::string& s : stretches) count_stops(s, 0, s.size(), codons, stops, all);
  return stopless_of(stops, all);
}

Neighbours::Neighbours(const std::vector<Gene>& genes, const SearchText& text) {
  for (const Gene& g : genes) {
    const Candidate& c = g.candidate;
    by_right_.push_back({c.left, c.right, c.reverse});
    if (text.circular) {
      by_right_.push_back({c.left - text.length, c.right - text.length, c.reverse});
      by_right_.push_back({c.left + text.length, c.right + text.length, c.reverse});
    }
  }
  by_left_ = by_right_;
  std::sort(by_right_.begin(), by_right_.end(),
            [](const End& a, const End& b) { return a.right < b.right; });
  std::sort(by_left_.begin(), by_left_.end(),
            [](const End& a, const End& b) { return a.left < b.left; });
}

int Neighbours::bin(const Candidate& c) const {
  if (!c.reverse) {
    // The gene before ends at most kNeighbourOverlap letters past the start and begins before
    // it; of those, the one that ends last.
    auto it = std::upper_bound(by_right_.begin(), by_right_.end(), c.left + kNeighbourOverlap,
                               [](std::int64_t x, const End& g) { return x < g.right; });
    while (it != by_right_.begin()) {
      --it;
      if (it->left >= c.left) continue;
      return it->reverse ? kNoNeighbour : neighbour_bin(c.left - it->right);
    }
    return kNoNeighbour;
  }
  // On the complementary strand the gene before lies to the right.
  auto it = std::lower_bound(by_left_.begin(), by_left_.end(), c.right - kNeighbourOverlap,
                             [](const End& g, std::int64_t x) { return g.left < x; });
  for (; it != by_left_.end(); ++it) {
    if (it->right <= c.right) continue;
    return it->reverse ? neighbour_bin(it->left - c.right) : kNoNeighbour;
  }
  return kNoNeighbour;
}

SearchText search_text(const GenomeSequence& seq) {
  SearchText t;
  t.length = static_cast<std::int64_t>(seq.letters.size());
  t.circular = seq.circular;
  if (!seq.circular || t.length == 0) {
    t.letters = seq.letters;
    return t;
  }
  const std::int64_t wrap = std::min(kWrap, t.length);
  t.offset = wrap;
  t.letters.reserve(static_cast<std::size_t>(t.length + 2 * wrap));
  t.letters.append(seq.letters, static_cast<std::size_t>(t.length - wrap), std::string::npos);
  t.letters.append(seq.letters);
  t.letters.append(seq.letters, 0, static_cast<std::size_t>(wrap));
  return t;
}

void score_candidates(std::vector<SequenceWork>& work, const GeneModel& model,
                      const FinderSettings& settings) {
  // Without a coding model the candidates are found all the same, every coding score 0.
  static const scoring::RatioEntry kZero[4] = {};
  const CodingTables tables =
      model.scorer ? coding_tables(*model.scorer) : CodingTables{0, std::span(kZero, 4)};
  const StartRange range = start_range(model.starts);
  const double span = double(range.high - range.low);
  for_each_index(work.size(), settings.threads, [&](std::size_t i) {
    SequenceWork& w = work[i];
    CandidateRules rules = settings.candidates;
    rules.open_edges = !settings.closed && !w.text.circular;
    w.candidates.clear();
    find_candidates(w.text.letters, tables, settings.codons, rules, 0, w.candidates);
    std::vector<Candidate>& cs = w.candidates;
    const Neighbours neighbours(w.genes, w.text);
    for (std::size_t a = 0; a < cs.size();) {
      std::size_t b = a, top = a;
      for (; b < cs.size() && cs[b].orf == cs[a].orf; ++b) {
        cs[b].evidence = static_cast<float>(coding_bits(cs[b], model));
        if (cs[b].evidence > cs[top].evidence) top = b;
      }
      // Of two starts of one ORF, the shorter gene leaves the stretch between them to the
      // non-coding DNA, which lacks stop codons over k codons with probability (1 - p)^k; the
      // longer gene explains it. The coding score is net of what the lack of stops is worth,
      // rightly for whether an ORF is a gene (its prior is a share among ORFs, all without
      // stops), but between two starts of one ORF the lack counts: each start gains it over its
      // codons, as a prior over which start of the ORF is the gene's. It moves the starts' odds
      // against one another and leaves the ORF's evidence summed over its starts (what the
      // length prior is estimated from) as it was: it chooses among the starts, not which ORFs
      // are genes.
      auto stretch = [&](const Candidate& c) {
        return model.noncoding_stopless_bits * double(c.length() - cs[top].length()) / 3;
      };
      for (std::size_t k = a; k < b; ++k) {
        Candidate& c = cs[k];
        const float coding = c.evidence;
        // The prior never falls with length: a shorter candidate whose coding score trails the
        // ORF's best by more than the start model's range can never be chosen over it (but to
        // keep clear of a neighbour), nor a longer one trailing by that, the prior's range and
        // its stretch.
        const double slack =
            span + (c.length() > cs[top].length() ? kPriorRangeBits + stretch(c) : 0.0);
        if (c.open_start()) {
          c.start = 0;
        } else if (coding < cs[top].evidence - slack) {
          c.start = range.low;  // the lowest it could be; not worth its letters' lookups
        } else {
          const StartParts p = start_parts(model.starts, start_window(w.text.letters, c), c.codon,
                                           neighbours.bin(c));
          c.start = start_score(model.starts, p);
        }
        c.evidence = coding + c.start;
      }
      double best = -1e300, best_with_stretch = -1e300;
      for (std::size_t k = a; k < b; ++k) {
        best = std::max(best, double(cs[k].evidence));
        best_with_stretch = std::max(best_with_stretch, cs[k].evidence + stretch(cs[k]));
      }
      double sum = 0, sum_with_stretch = 0;
      for (std::size_t k = a; k < b; ++k) {
        sum += std::exp2(cs[k].evidence - best);
        sum_with_stretch += std::exp2(cs[k].evidence + stretch(cs[k]) - best_with_stretch);
      }
      const double shift = best_with_stretch + std::log2(sum_with_stretch) - best - std::log2(sum);
      for (std::size_t k = a; k < b; ++k) {
        cs[k].evidence = static_cast<float>(cs[k].evidence + stretch(cs[k]) - shift);
        cs[k].score = cs[k].evidence;
      }
      a = b;
    }
  });
}

std::vector<OrfEvidence> orf_evidence(const std::vector<SequenceWork>& work,
                                      const OverlapRules& rules) {
  std::vector<OrfEvidence> out;
  for (const SequenceWork& w : work) {
    const std::vector<Candidate>& cs = w.candidates;
    // The genes called, by left end in search coordinates.
    std::vector<const Candidate*> genes;
    for (const Gene& g : w.genes) genes.push_back(&g.candidate);
    std::sort(genes.begin(), genes.end(),
              [](const Candidate* a, const Candidate* b) { return a->left < b->left; });
    // Whether candidate c could join the genes: called itself, or overlapping none of them more
    // than the rules allow.
    auto free_of_genes = [&](const Candidate& c) {
      auto it = std::lower_bound(genes.begin(), genes.end(), c.right,
                                 [](const Candidate* g, std::int64_t r) { return g->left < r; });
      while (it != genes.begin()) {
        --it;
        const Candidate& g = **it;
        if (g.left == c.left && g.right == c.right && g.reverse == c.reverse) return true;
        const std::int64_t overlap = std::min(g.right, c.right) - std::max(g.left, c.left);
        // Genes of a path do not nest, so their right ends rise with their left ends: once one
        // ends before c, so do all further left.
        if (g.right <= c.left) break;
        const bool g_first = g.left < c.left;
        const std::int64_t allowed =
            g_first ? allowed_overlap(rules, g, c) : allowed_overlap(rules, c, g);
        if (overlap > allowed || 2 * overlap >= std::min(g.length(), c.length())) {
          return false;
        }
      }
      return true;
    };
    for (std::size_t i = 0; i < cs.size();) {
      std::size_t j = i, best = i;
      for (; j < cs.size() && cs[j].orf == cs[i].orf; ++j) {
        if (cs[j].evidence > cs[best].evidence) best = j;
      }
      const Candidate& c = cs[best];
      // The ORF's evidence is its likelihood ratio with the start unknown, each start codon as
      // likely as another: the best start's, less what choosing among many would flatter.
      double sum = 0;
      for (std::size_t k = i; k < j; ++k) sum += std::exp2(double(cs[k].evidence - c.evidence));
      const double marginal = double(c.evidence) + std::log2(sum / double(j - i));
      // Copies of the sequence around a circular one would count twice.
      const bool inside = c.left >= w.text.offset && c.left < w.text.offset + w.text.length;
      if (inside && (genes.empty() || free_of_genes(c))) {
        out.push_back({c.length(), static_cast<float>(marginal)});
      }
      i = j;
    }
  }
  return out;
}

void call_genes(std::vector<SequenceWork>& work, const GeneModel& model,
                const FinderSettings& settings) {
  for_each_index(work.size(), settings.threads, [&](std::size_t i) {
    SequenceWork& w = work[i];
    for (Candidate& c : w.candidates) c.score = c.evidence + model.prior.at(c.length());
    const std::vector<std::size_t> path = best_path(w.candidates, settings.overlaps);
    w.genes.clear();
    for (std::size_t k : path) {
      const Candidate& c = w.candidates[k];
      if (c.left < w.text.offset || c.left >= w.text.offset + w.text.length) continue;
      Gene g;
      g.candidate = c;
      g.left = c.left - w.text.offset;
      g.right = c.right - w.text.offset;
      g.coding = static_cast<float>(coding_bits(c, model));
      if (!c.open_start()) {
        g.start_parts = start_parts(model.starts, start_window(w.text.letters, c), c.codon);
      }
      w.genes.push_back(g);
    }
  });
}

void find_genes(std::vector<SequenceWork>& work, GeneModel& model, const FinderSettings& settings) {
  if (model.stopless_bits == 0) model.stopless_bits = stopless_bits(work, settings.codons);
  if (model.noncoding_stopless_bits == 0) model.noncoding_stopless_bits = model.stopless_bits;
  score_candidates(work, model, settings);
  // ORFs inside genes, in other frames, look like coding DNA and would make short ORFs seem
  // genes far more often than they are: the prior counts the ORFs that could stand beside the
  // genes of a first path (taken with every ORF) and the genes themselves.
  for (SequenceWork& w : work) w.genes.clear();
  model.prior = estimate_length_prior(orf_evidence(work, settings.overlaps));
  call_genes(work, model, settings);
  model.prior = estimate_length_prior(orf_evidence(work, settings.overlaps));
  call_genes(work, model, settings);
}

}  // namespace tallyfind
