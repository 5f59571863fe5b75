// The finder's passes over the sequences.
#include "finder.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace tallyfind {
namespace {

// Letters copied around a circular sequence: enough for the longest genes to cross the origin
// and for the path on either side to settle.
constexpr std::int64_t kWrap = 60000;

// Runs job(i) for i in [0, count) on up to `threads` threads.
template <class Job>
void for_each_index(std::size_t count, int threads, const Job& job) {
  const std::size_t workers = std::min<std::size_t>(count, static_cast<std::size_t>(std::max(1, threads)));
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

}  // namespace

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
  static const tallyeval::RatioEntry kZero[4] = {};
  const CodingTables tables =
      model.scorer ? coding_tables(*model.scorer) : CodingTables{0, std::span(kZero, 4)};
  for_each_index(work.size(), settings.threads, [&](std::size_t i) {
    SequenceWork& w = work[i];
    CandidateRules rules = settings.candidates;
    rules.open_edges = !settings.closed && !w.text.circular;
    w.candidates.clear();
    find_candidates(w.text.letters, tables, settings.codons, rules, 0, w.candidates);
    for (Candidate& c : w.candidates) {
      if (c.open_start()) {
        c.start = 0;
      } else {
        const StartParts p = start_parts(model.starts, start_window(w.text.letters, c), c.codon);
        c.start = start_score(model.starts, p);
      }
      c.score = static_cast<float>(bits(c.coding)) + c.start;
    }
  });
}

std::vector<OrfEvidence> orf_evidence(const std::vector<SequenceWork>& work) {
  std::vector<OrfEvidence> out;
  for (const SequenceWork& w : work) {
    const std::vector<Candidate>& cs = w.candidates;
    for (std::size_t i = 0; i < cs.size();) {
      std::size_t j = i;
      OrfEvidence e{0, -1e30f};
      for (; j < cs.size() && cs[j].orf == cs[i].orf; ++j) {
        if (cs[j].score > e.llr) {
          e.llr = cs[j].score;
          e.length = cs[j].length();
        }
      }
      // Copies of the sequence around a circular one would count twice.
      const Candidate& c = cs[i];
      if (!w.text.circular ||
          (c.left >= w.text.offset && c.left < w.text.offset + w.text.length)) {
        out.push_back(e);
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
    for (Candidate& c : w.candidates) {
      c.score = static_cast<float>(bits(c.coding)) + c.start + model.prior.at(c.length());
    }
    const std::vector<std::size_t> path = best_path(w.candidates, settings.overlaps);
    w.genes.clear();
    for (std::size_t k : path) {
      const Candidate& c = w.candidates[k];
      if (c.left < w.text.offset || c.left >= w.text.offset + w.text.length) continue;
      Gene g;
      g.candidate = c;
      g.left = c.left - w.text.offset;
      g.right = c.right - w.text.offset;
      if (!c.open_start()) {
        g.start_parts = start_parts(model.starts, start_window(w.text.letters, c), c.codon);
      }
      w.genes.push_back(g);
    }
  });
}

void find_genes(std::vector<SequenceWork>& work, GeneModel& model, const FinderSettings& settings) {
  score_candidates(work, model, settings);
  model.prior = estimate_length_prior(orf_evidence(work));
  call_genes(work, model, settings);
}

}  // namespace tallyfind
