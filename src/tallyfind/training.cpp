// The self-training rounds.
#include "training.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "cliapp.h"

#include "cv.h"

namespace tallyfind {
namespace {

std::string reverse_complement(std::string_view s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) {
    switch (c) {
      case 'A': c = 'T'; break;
      case 'C': c = 'G'; break;
      case 'G': c = 'C'; break;
      case 'T': c = 'A'; break;
      default: c = 'N';
    }
  }
  return r;
}

// Letters of sequence `w` in [left, right) of its own coordinates, wrapping around a circular
// sequence's origin.
std::string letters_of(const SequenceWork& w, std::int64_t left, std::int64_t right) {
  return w.text.letters.substr(static_cast<std::size_t>(left + w.text.offset),
                               static_cast<std::size_t>(right - left));
}

// Adds the stretches of [0, length) covered by none of `spans` (sorted by left) as non-coding.
void add_gaps(const SequenceWork& w, std::vector<std::pair<std::int64_t, std::int64_t>>& spans,
              TrainingSet& set) {
  constexpr std::int64_t kMinNoncoding = 50;
  std::sort(spans.begin(), spans.end());
  std::int64_t at = 0;
  auto gap = [&](std::int64_t a, std::int64_t b) {
    if (b - a >= kMinNoncoding) set.noncoding.push_back(letters_of(w, a, b));
  };
  for (const auto& [l, r] : spans) {
    if (l > at) gap(at, std::min(l, w.text.length));
    at = std::max(at, r);
  }
  if (at < w.text.length) gap(at, w.text.length);
}

}  // namespace

std::int64_t long_orf_length(const std::vector<SequenceWork>& work, const Codons& codons) {
  double counts[4] = {0, 0, 0, 0};
  double total_letters = 0;
  for (const SequenceWork& w : work) {
    for (std::int64_t i = 0; i < w.text.length; ++i) {
      const int b = seqtally::kBaseIndex[static_cast<unsigned char>(
          w.text.letters[static_cast<std::size_t>(i + w.text.offset)])];
      if (b >= 0) counts[b] += 1;
    }
    total_letters += double(w.text.length);
  }
  const double sum = counts[0] + counts[1] + counts[2] + counts[3];
  if (sum == 0) return 300;
  // Both strands have the same letters, complemented: T/A and C/G pooled.
  const double at = (counts[0] + counts[2]) / (2 * sum), gc = (counts[1] + counts[3]) / (2 * sum);
  const double p[4] = {at, gc, at, gc};
  double p_stop = 0;
  for (int c = 0; c < 64; ++c) {
    if (codons.stop[static_cast<std::size_t>(c)]) p_stop += p[c >> 4] * p[c >> 2 & 3] * p[c & 3];
  }
  p_stop = std::clamp(p_stop, 1e-3, 0.5);
  // Chance ORFs of at least k codons: about 2 n p (1 - p)^k over six frames; genes about n /
  // 1000. At most one chance ORF per twenty genes.
  constexpr double kChanceGenes = 20;
  const double genes = total_letters / 1000;
  const double chance_orfs = 2 * total_letters * p_stop;
  const double k = std::log(genes / kChanceGenes / chance_orfs) / std::log(1 - p_stop);
  return std::clamp<std::int64_t>(static_cast<std::int64_t>(3 * std::ceil(k)), 300, 1500);
}

TrainingSet long_orf_set(const std::vector<SequenceWork>& work, const Codons& codons,
                         std::int64_t min_length) {
  (void)codons;
  TrainingSet set;
  for (const SequenceWork& w : work) {
    // The longest candidate of each ORF is its first start codon; candidates of an ORF come
    // together.
    struct Orf {
      std::int64_t left, right;
      bool reverse;
    };
    std::vector<Orf> orfs;
    const std::vector<Candidate>& cs = w.candidates;
    for (std::size_t i = 0; i < cs.size();) {
      std::size_t j = i, longest = i;
      for (; j < cs.size() && cs[j].orf == cs[i].orf; ++j) {
        if (cs[j].length() > cs[longest].length()) longest = j;
      }
      const Candidate& c = cs[longest];
      const bool inside = c.left >= w.text.offset && c.left < w.text.offset + w.text.length;
      if (inside && !c.open_left && !c.open_right && c.length() >= min_length) {
        orfs.push_back({c.left - w.text.offset, c.right - w.text.offset, c.reverse});
      }
      i = j;
    }
    std::sort(orfs.begin(), orfs.end(), [](const Orf& a, const Orf& b) {
      return a.right - a.left > b.right - b.left;
    });
    constexpr std::int64_t kMaxOverlap = 60;
    std::vector<std::pair<std::int64_t, std::int64_t>> taken;  // sorted by left
    std::vector<std::pair<std::int64_t, std::int64_t>> all;
    for (const Orf& o : orfs) {
      auto it = std::lower_bound(taken.begin(), taken.end(), std::make_pair(o.left, o.right));
      bool clash = false;
      for (auto k = it; k != taken.end() && k->first < o.right; ++k) {
        if (std::min(o.right, k->second) - std::max(o.left, k->first) > kMaxOverlap) clash = true;
      }
      for (auto k = it; k != taken.begin() && !clash;) {
        --k;
        if (std::min(o.right, k->second) - std::max(o.left, k->first) > kMaxOverlap) clash = true;
        if (k->second < o.left - 100000) break;
      }
      all.push_back({o.left, o.right});
      if (clash) continue;
      taken.insert(it, {o.left, o.right});
      std::string s = letters_of(w, o.left, o.right);
      if (o.reverse) s = reverse_complement(s);
      set.coding_letters += static_cast<std::int64_t>(s.size());
      set.coding.push_back(std::move(s));
    }
    add_gaps(w, all, set);
  }
  return set;
}

TrainingSet called_set(const std::vector<SequenceWork>& work, std::int64_t min_length) {
  TrainingSet set;
  for (const SequenceWork& w : work) {
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const Gene& g : w.genes) {
      spans.push_back({g.left, std::min(g.right, w.text.length)});
      if (g.right > w.text.length) spans.push_back({0, g.right - w.text.length});
      if (g.candidate.open_left || g.candidate.open_right) continue;
      if (g.right - g.left < min_length) continue;
      std::string s = letters_of(w, g.left, g.right);
      if (g.candidate.reverse) s = reverse_complement(s);
      set.coding_letters += static_cast<std::int64_t>(s.size());
      set.coding.push_back(std::move(s));
    }
    add_gaps(w, spans, set);
  }
  return set;
}

int order_for(std::int64_t coding_letters) {
  int order = 0;
  while (order < kMaxTrainedOrder &&
         coding_letters >= kLettersPerEntry * 3 * (std::int64_t{4} << (2 * (order + 1)))) {
    ++order;
  }
  return order;
}

std::optional<TrainedCodingModel> train_coding_model(const TrainingSet& set, int order,
                                                     const seqtally::HeaderTexts& texts) {
  std::vector<std::string_view> coding(set.coding.begin(), set.coding.end());
  std::vector<std::string_view> noncoding(set.noncoding.begin(), set.noncoding.end());
  std::optional<tallyeval::TrainedModel> trained =
      tallyeval::train_model(order, coding, noncoding, texts);
  if (!trained) return std::nullopt;
  auto scorer = std::make_shared<const tallyeval::Scorer>(*trained->model);
  if (!scorer->finite()) return std::nullopt;
  return TrainedCodingModel{std::move(trained->bytes), std::move(scorer)};
}

std::vector<StartGroup> start_groups(const std::vector<SequenceWork>& work) {
  std::vector<StartGroup> out;
  for (const SequenceWork& w : work) {
    const auto& cs = w.candidates;
    for (const Gene& g : w.genes) {
      if (g.candidate.open_start()) continue;
      // Candidates come ORF by ORF in ascending orf numbers.
      auto lo = std::lower_bound(cs.begin(), cs.end(), g.candidate.orf,
                                 [](const Candidate& c, std::int32_t o) { return c.orf < o; });
      StartGroup group;
      for (auto it = lo; it != cs.end() && it->orf == g.candidate.orf; ++it) {
        if (it->open_start()) continue;
        StartExample e;
        e.window = start_window(w.text.letters, *it);
        e.codon = it->codon;
        e.offset = it->score - it->start;
        group.push_back(e);
      }
      if (!group.empty()) out.push_back(std::move(group));
    }
  }
  return out;
}

// The calls of two rounds differ in fewer genes than this share: the start model has settled.
constexpr double kSettled = 0.002;

namespace {

// Genes of `a` not in `b`, matched by strand and both ends.
std::size_t genes_not_in(const std::vector<SequenceWork>& a, const std::vector<std::vector<Gene>>& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::vector<std::tuple<std::int64_t, std::int64_t, bool>> keys;
    for (const Gene& g : b[i]) keys.emplace_back(g.left, g.right, g.candidate.reverse);
    std::sort(keys.begin(), keys.end());
    for (const Gene& g : a[i].genes) {
      n += !std::binary_search(keys.begin(), keys.end(),
                               std::make_tuple(g.left, g.right, g.candidate.reverse));
    }
  }
  return n;
}

}  // namespace

std::optional<TrainedCodingModel> self_train(std::vector<SequenceWork>& work, GeneModel& model,
                                             const FinderSettings& settings,
                                             const seqtally::HeaderTexts& texts,
                                             SelfTrainingReport& report) {
  model = GeneModel{};
  score_candidates(work, model, settings);
  report.long_orf_length = long_orf_length(work, settings.codons);
  const TrainingSet first = long_orf_set(work, settings.codons, report.long_orf_length);
  report.order = order_for(first.coding_letters);
  std::optional<TrainedCodingModel> coding = train_coding_model(first, report.order, texts);
  if (!coding) return std::nullopt;
  model.scorer = coding->scorer;
  find_genes(work, model, settings);
  // The coding model stays the one of the long ORFs: trained again on the genes it called, it
  // took the short genes it had called wrongly for coding DNA and their stretches out of the
  // non-coding DNA, and called more genes wrongly each round on every genome measured. What the
  // calls teach is the start model, round by round until the calls settle.
  constexpr int kMaxRounds = 4;
  for (int round = 1; round <= kMaxRounds; ++round) {
    std::vector<std::vector<Gene>> before;
    std::size_t genes = 0;
    for (const SequenceWork& w : work) {
      before.push_back(w.genes);
      genes += w.genes.size();
    }
    model.starts = train_start_model(start_groups(work), model.starts);
    find_genes(work, model, settings);
    report.rounds = round;
    const std::size_t changed = genes_not_in(work, before);
    report.notes.push_back(cliapp::format_text("round %d: %zu genes, %zu new", round,
                                               static_cast<std::size_t>(0) + genes, changed));
    if (double(changed) <= kSettled * double(std::max<std::size_t>(genes, 1))) break;
  }
  return coding;
}

}  // namespace tallyfind
