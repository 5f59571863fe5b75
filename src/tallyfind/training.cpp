// The self-training rounds.
#include "training.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <tuple>

#include "cliapp.h"
#include "nucleotides.h"
#include "scoring.h"

namespace tallyfind {
namespace {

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
      const int b = nucleotides::kBaseIndex[static_cast<unsigned char>(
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

TrainingSet long_orf_set(const std::vector<SequenceWork>& work, std::int64_t min_length) {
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
    std::sort(orfs.begin(), orfs.end(),
              [](const Orf& a, const Orf& b) { return a.right - a.left > b.right - b.left; });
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
      if (o.reverse) nucleotides::reverse_complement(s);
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
      if (g.candidate.reverse) nucleotides::reverse_complement(s);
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

namespace {

// The coding score of `n` letters at s read as codons from its first letter, on the direct strand
// with the direct tables or, with `reverse`, as a gene of the complementary strand with the
// complementary tables: the windows that end in its codons after the first, as a candidate's.
double stretch_bits(const CodingTables& tables, const char* s, std::size_t n, bool reverse,
                    double stopless_bits) {
  const int order = tables.order;
  const std::uint64_t mask = (std::uint64_t{4} << (2 * order)) - 1;
  std::uint64_t word = 0;
  int letters = 0;
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned b = nucleotides::kBaseCode[static_cast<unsigned char>(s[i])];
    if (b > 3) {
      letters = 0;
      continue;
    }
    word = (word << 2 | b) & mask;
    if (letters < order) {
      ++letters;
      continue;
    }
    if (i < 3) continue;
    const int t = static_cast<int>((i - static_cast<std::size_t>(order)) % 3);
    sum += tables.transitions[word].v[(reverse ? 4 : 0) + t];
  }
  return bits(sum) - stopless_bits * double(n / 3 - 1);
}

bool stop_free(const char* s, std::size_t n, const Codons& codons, bool reverse) {
  for (std::size_t i = 0; i + 3 <= n; i += 3) {
    const int c = codon_at(std::string_view(s + i, 3));
    if (c == kNoCodon) return false;
    if ((reverse ? codons.reverse_stop : codons.stop)[static_cast<std::size_t>(c)]) return false;
  }
  return true;
}

}  // namespace

double coding_calibration(const CodingTables& tables, const TrainingSet& held_out,
                          const Codons& codons, double stopless_bits) {
  std::vector<double> pos, neg;
  constexpr std::size_t kLength = kCalibration;
  for (const std::string& g : held_out.coding) {
    if (g.size() < kLength + 6) continue;
    // From the middle of the gene, on a codon boundary, clear of its start and stop.
    const std::size_t at = (g.size() - kLength) / 2 / 3 * 3;
    pos.push_back(stretch_bits(tables, g.data() + at, kLength, false, stopless_bits));
  }
  for (const std::string& r : held_out.noncoding) {
    for (std::size_t at = 0; at + kLength <= r.size(); at += 3) {
      for (bool reverse : {false, true}) {
        if (stop_free(r.data() + at, kLength, codons, reverse)) {
          neg.push_back(stretch_bits(tables, r.data() + at, kLength, reverse, stopless_bits));
        }
      }
    }
  }
  if (pos.size() < 50 || neg.size() < 50) return 1;
  // Logistic regression by Newton's method; each class weighs the same in total, so the slope
  // does not lean on how many stretches of each kind there are.
  const double wp = 0.5 / double(pos.size()), wn = 0.5 / double(neg.size());
  double a = 0, b = 0;
  const double ln2 = std::log(2.0);
  for (int iter = 0; iter < 50; ++iter) {
    double ga = 0, gb = 0, haa = 0, hab = 0, hbb = 0;
    for (int cls = 0; cls < 2; ++cls) {
      const std::vector<double>& xs = cls == 1 ? pos : neg;
      const double w = cls == 1 ? wp : wn;
      for (double x : xs) {
        const double z = (a * x + b) * ln2;
        const double p = 1 / (1 + std::exp(-z));
        const double r = (cls - p) * ln2 * w, c = p * (1 - p) * ln2 * ln2 * w;
        ga += r * x;
        gb += r;
        haa += c * x * x;
        hab += c * x;
        hbb += c;
      }
    }
    const double det = haa * hbb - hab * hab;
    if (det <= 0) break;
    const double da = (hbb * ga - hab * gb) / det, db = (haa * gb - hab * ga) / det;
    a += da;
    b += db;
    if (std::fabs(da) < 1e-7 && std::fabs(db) < 1e-7) break;
  }
  return std::clamp(a, 0.05, 1.0);
}

std::optional<TrainedCodingModel> train_coding_model(const TrainingSet& set, int order,
                                                     const seqtally::HeaderTexts& texts) {
  std::vector<std::string_view> coding(set.coding.begin(), set.coding.end());
  std::vector<std::string_view> noncoding(set.noncoding.begin(), set.noncoding.end());
  std::optional<scoring::TrainedModel> trained =
      scoring::train_model(order, coding, noncoding, texts);
  if (!trained) return std::nullopt;
  auto scorer = std::make_shared<const scoring::Scorer>(*trained->model);
  if (!scorer->finite()) return std::nullopt;
  return TrainedCodingModel{std::move(trained->bytes), std::move(scorer)};
}

std::vector<StartGroup> start_groups(const std::vector<SequenceWork>& work, std::int64_t min_length,
                                     const LengthPrior& prior) {
  std::vector<StartGroup> out;
  for (const SequenceWork& w : work) {
    const auto& cs = w.candidates;
    const Neighbours neighbours(w.genes, w.text);
    for (const Gene& g : w.genes) {
      if (g.candidate.open_start() || g.candidate.length() < min_length) continue;
      // Candidates come ORF by ORF in ascending orf numbers.
      auto lo = std::lower_bound(cs.begin(), cs.end(), g.candidate.orf,
                                 [](const Candidate& c, std::int32_t o) { return c.orf < o; });
      StartGroup group;
      for (auto it = lo; it != cs.end() && it->orf == g.candidate.orf; ++it) {
        if (it->open_start()) continue;
        StartExample e;
        e.window = start_window(w.text.letters, *it);
        e.codon = it->codon;
        e.neighbour = static_cast<std::int16_t>(neighbours.bin(*it));
        e.offset = it->evidence - it->start + prior.at(it->length());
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
std::size_t genes_not_in(const std::vector<SequenceWork>& a,
                         const std::vector<std::vector<Gene>>& b) {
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

namespace {

// The part the genome teaches whatever the coding model: the calibration of its scores (measured
// by `held_out`, a model that did not learn from `positives`) and the start model, round by
// round until the calls settle. `work` holds the genes of the coding model, uncalibrated.
void fit_to_genome(std::vector<SequenceWork>& work, GeneModel& model,
                   const scoring::Scorer& held_out, const TrainingSet& positives,
                   const FinderSettings& settings, SelfTrainingReport& report) {
  TrainingSet test;
  test.coding = positives.coding;
  // The stretches between the genes of a first path: unlike the stretches between long ORFs,
  // they hold few genes.
  test.noncoding = called_set(work, report.long_orf_length).noncoding;
  model.calibration =
      coding_calibration(coding_tables(held_out), test, settings.codons, model.stopless_bits);
  report.calibration = model.calibration;
  find_genes(work, model, settings);
  constexpr int kMaxRounds = 4;
  for (int round = 1; round <= kMaxRounds; ++round) {
    std::vector<std::vector<Gene>> before;
    std::size_t genes = 0;
    for (const SequenceWork& w : work) {
      before.push_back(w.genes);
      genes += w.genes.size();
    }
    model.starts =
        train_start_model(start_groups(work, report.long_orf_length, model.prior), model.starts);
    find_genes(work, model, settings);
    report.rounds = round;
    const std::size_t changed = genes_not_in(work, before);
    report.notes.push_back(
        cliapp::format_text("round %d: %zu genes before, %zu changed", round, genes, changed));
    if (double(changed) <= kSettled * double(std::max<std::size_t>(genes, 1))) break;
  }
}

}  // namespace

std::optional<TrainedCodingModel> self_train(std::vector<SequenceWork>& work, GeneModel& model,
                                             const FinderSettings& settings,
                                             const seqtally::HeaderTexts& texts,
                                             SelfTrainingReport& report) {
  model = GeneModel{};
  score_candidates(work, model, settings);
  report.long_orf_length = long_orf_length(work, settings.codons);
  const TrainingSet first = long_orf_set(work, report.long_orf_length);
  report.long_orfs = first.coding.size();
  if (first.coding.size() < kMinLongOrfs) return std::nullopt;
  report.order = order_for(first.coding_letters);
  model.stopless_bits = stopless_bits(work, settings.codons);
  model.noncoding_stopless_bits = stopless_bits(first.noncoding, settings.codons);
  seqtally::HeaderTexts described = texts;
  described.note = described.note.value_or("") +
                   cliapp::format_text(
                       "Trained by tallyfind on the genome's own long ORFs: %zu ORFs of at least "
                       "%lld letters (%lld letters), and %zu stretches outside them.\n",
                       first.coding.size(), static_cast<long long>(report.long_orf_length),
                       static_cast<long long>(first.coding_letters), first.noncoding.size());
  std::optional<TrainedCodingModel> coding = train_coding_model(first, report.order, described);
  if (!coding) return std::nullopt;
  // The coding model stays the one of the long ORFs: trained again on the genes it called, it
  // took the short genes it had called wrongly for coding DNA and their stretches out of the
  // non-coding DNA, and called more genes wrongly each round on every genome measured.
  model.scorer = coding->scorer;
  find_genes(work, model, settings);
  // A model of every other long ORF measures the calibration on the others.
  TrainingSet learn, test;
  for (std::size_t i = 0; i < first.coding.size(); ++i) {
    (i % 2 == 0 ? learn : test).coding.push_back(first.coding[i]);
  }
  learn.noncoding = first.noncoding;
  std::optional<TrainedCodingModel> half = train_coding_model(learn, report.order, texts);
  fit_to_genome(work, model, half ? *half->scorer : *coding->scorer, test, settings, report);
  return coding;
}

void fit_given_model(std::vector<SequenceWork>& work, GeneModel& model,
                     const FinderSettings& settings, SelfTrainingReport& report) {
  model.starts = StartModel{};
  model.calibration = 1;
  model.stopless_bits = stopless_bits(work, settings.codons);
  score_candidates(work, model, settings);
  report.order = model.scorer->order();
  report.long_orf_length = long_orf_length(work, settings.codons);
  const TrainingSet first = long_orf_set(work, report.long_orf_length);
  model.noncoding_stopless_bits = stopless_bits(first.noncoding, settings.codons);
  find_genes(work, model, settings);
  fit_to_genome(work, model, *model.scorer, first, settings, report);
}

}  // namespace tallyfind
