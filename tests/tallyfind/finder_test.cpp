// The finder on synthetic genomes: genes planted on both strands, overlapping, across the origin
// and cut by the edges; start and stop codons of two genetic codes; runs of N; the path's overlap
// rules; the candidates' coding scores against tallyeval's Scorer.
#include "finder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "candidates.h"
#include "codons.h"
#include "genetic_code.h"
#include "output.h"
#include "path.h"
#include "scoring.h"
#include "start_model.h"
#include "test_support.h"
#include "training.h"

namespace tallyfind {
namespace {

using test_support::reverse_complement;

// Genes of a strong codon bias in background DNA of uniform letters: a model of order 2 trained
// on other genes of the same kind tells them apart at once.
struct Synthetic {
  std::mt19937 rng{20260104};
  std::vector<std::string> favoured;  // sense codons the genes prefer

  Synthetic() {
    const Codons c = *codons_of(11);
    for (int i = 0; i < 64; ++i) {
      if (!c.stop[static_cast<std::size_t>(i)] && i % 5 == 0) {
        favoured.push_back(codon_text(i).data());
      }
    }
  }
  char letter() { return "ACGT"[rng() % 4]; }
  std::string background(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += letter();
    return s;
  }
  // A gene of `codons` sense codons between ATG and TAA, with a ribosome-binding site before it.
  std::string gene(std::size_t codons) {
    std::string s = "ATG";
    for (std::size_t i = 0; i < codons; ++i) s += favoured[rng() % favoured.size()];
    return s + "TAA";
  }
  std::string upstream() { return "AGGAGG" + background(7); }
};

// A model of order `order` trained on synthetic genes and background.
std::shared_ptr<const scoring::Scorer> synthetic_model(Synthetic& syn, int order) {
  std::vector<std::string> coding, noncoding;
  for (int i = 0; i < 200; ++i) coding.push_back(syn.gene(200));
  for (int i = 0; i < 200; ++i) noncoding.push_back(syn.background(400));
  std::vector<std::string_view> c(coding.begin(), coding.end()),
      n(noncoding.begin(), noncoding.end());
  seqtally::HeaderTexts texts;
  texts.date = "2026.01.04 00:00:00";
  std::optional<scoring::TrainedModel> trained = scoring::train_model(order, c, n, texts);
  EXPECT_TRUE(trained.has_value());
  return std::make_shared<const scoring::Scorer>(*trained->model);
}

struct Planted {
  std::int64_t left, right;  // [left, right) on the direct strand, stop included
  bool reverse;
};

// Places genes at the given places with background between them.
struct Genome {
  std::string letters;
  std::vector<Planted> genes;
};

void plant(Genome& g, Synthetic& syn, std::size_t codons, bool reverse, std::size_t gap) {
  g.letters += syn.background(gap);
  std::string gene = syn.upstream() + syn.gene(codons);
  const std::int64_t upstream = 13;
  if (reverse) gene = reverse_complement(gene);
  const auto at = static_cast<std::int64_t>(g.letters.size());
  g.letters += gene;
  const auto end = static_cast<std::int64_t>(g.letters.size());
  g.genes.push_back(reverse ? Planted{at, end - upstream, true}
                            : Planted{at + upstream, end, false});
}

std::vector<SequenceWork> work_of(const std::vector<GenomeSequence>& genome) {
  std::vector<SequenceWork> work(genome.size());
  for (std::size_t i = 0; i < genome.size(); ++i) {
    work[i].name = genome[i].name;
    work[i].text = search_text(genome[i]);
  }
  return work;
}

// Whether a gene of `genes` ends at the stop codon of [left, right) on its strand; with `exact`,
// whether one begins at its start codon too.
bool called(const std::vector<Gene>& genes, std::int64_t left, std::int64_t right, bool reverse,
            bool exact = false) {
  for (const Gene& g : genes) {
    if (g.candidate.reverse != reverse) continue;
    const bool stop = reverse ? g.left == left : g.right == right;
    const bool start = reverse ? g.right == right : g.left == left;
    if (stop && (start || !exact)) return true;
  }
  return false;
}

// Start codons are ATG, GTG and TTG where the code makes them starts: the code's rarer ones
// (code 11's CTG and ATT, code 4's ATA, code 1's CTG) are none.
TEST(Codons, StartsAndStopsOfTheCode) {
  struct Case {
    int table;
    const char* codon;
    bool start, stop;
  };
  const Case kCases[] = {
      {11, "ATG", true, false},  {11, "GTG", true, false},  {11, "TTG", true, false},
      {11, "TGA", false, true},  {11, "TAA", false, true},  {11, "TAG", false, true},
      {11, "AAA", false, false}, {4, "TGA", false, false},  {4, "TAA", false, true},
      {25, "TGA", false, false}, {25, "TAG", false, true},  {1, "ATG", true, false},
      {11, "CTG", false, false}, {11, "ATT", false, false}, {4, "ATA", false, false},
      {1, "CTG", false, false},  {1, "GTG", false, false},  {1, "TTG", true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.table) + " " + c.codon);
    const std::optional<Codons> codons = codons_of(c.table);
    ASSERT_TRUE(codons.has_value());
    const auto i = static_cast<std::size_t>(codon_at(c.codon));
    EXPECT_EQ(codons->start[i], c.start);
    EXPECT_EQ(codons->stop[i], c.stop);
    // Read on the direct strand, a gene of the other strand shows the reverse complement.
    const auto r = static_cast<std::size_t>(codon_at(reverse_complement(c.codon)));
    EXPECT_EQ(codons->reverse_start[r], c.start);
    EXPECT_EQ(codons->reverse_stop[r], c.stop);
  }
  EXPECT_FALSE(codons_of(7).has_value());
  EXPECT_FALSE(codons_of(99).has_value());
}

// Candidates without a model: their places only.
std::vector<Candidate> candidates_of(const std::string& s, int table, bool open_edges = true) {
  static const scoring::RatioEntry kZero[4] = {};
  std::vector<Candidate> out;
  CandidateRules rules;
  rules.open_edges = open_edges;
  find_candidates(s, CodingTables{0, std::span(kZero, 4)}, *codons_of(table), rules, 0, out);
  return out;
}

bool has_candidate(const std::vector<Candidate>& cs, std::int64_t left, std::int64_t right,
                   bool reverse) {
  for (const Candidate& c : cs) {
    if (c.left == left && c.right == right && c.reverse == reverse) return true;
  }
  return false;
}

TEST(Candidates, EveryStartOfTheCodeOnBothStrandsAndTgaByCode) {
  // ATG ... GTG ... TGA ... TAA in one frame: under code 11 the ORF ends at TGA, under code 4
  // (TGA read as tryptophan) at TAA.
  const std::string gene = "ATG" + std::string(90, 'C') + "GTG" + std::string(90, 'C') + "TGA" +
                           std::string(90, 'C') + "TAA";
  const std::string seq = "CC" + gene + "CC";
  const auto tga_end = static_cast<std::int64_t>(2 + 3 + 90 + 3 + 90 + 3);
  const auto taa_end = static_cast<std::int64_t>(2 + gene.size());
  const std::vector<Candidate> c11 = candidates_of(seq, 11, false);
  EXPECT_TRUE(has_candidate(c11, 2, tga_end, false));
  EXPECT_TRUE(has_candidate(c11, 2 + 93, tga_end, false));
  EXPECT_FALSE(has_candidate(c11, 2, taa_end, false));
  const std::vector<Candidate> c4 = candidates_of(seq, 4, false);
  EXPECT_TRUE(has_candidate(c4, 2, taa_end, false));
  EXPECT_FALSE(has_candidate(c4, 2, tga_end, false));
  // The same on the other strand: the places mirror.
  const std::string rev = reverse_complement(seq);
  const auto n = static_cast<std::int64_t>(seq.size());
  const std::vector<Candidate> r11 = candidates_of(rev, 11, false);
  EXPECT_TRUE(has_candidate(r11, n - tga_end, n - 2, true));
  EXPECT_TRUE(has_candidate(r11, n - tga_end, n - 2 - 93, true));
  for (const Candidate& c : r11) {
    if (c.right == n - 2) {
      EXPECT_EQ(codon_text(c.codon).data(), std::string("ATG"));
    }
  }
}

TEST(Candidates, RunsOfNLieInNoCandidate) {
  Synthetic syn;
  std::string seq = syn.background(200) + syn.gene(150) + syn.background(200);
  seq.replace(400, 12, std::string(12, 'N'));
  for (const Candidate& c : candidates_of(seq, 11)) {
    EXPECT_TRUE(c.right <= 400 || c.left >= 412) << c.left << "-" << c.right;
  }
}

TEST(Candidates, EdgesGiveOpenEnds) {
  Synthetic syn;
  // The sequence begins inside a gene of the direct strand and ends inside one of the other.
  const std::string first = syn.gene(200).substr(300);  // a whole number of codons cut off
  const std::string last = reverse_complement(syn.upstream() + syn.gene(200)).substr(0, 400);
  const std::string seq = "A" + first + syn.background(300) + last;
  const auto n = static_cast<std::int64_t>(seq.size());
  const std::vector<Candidate> open = candidates_of(seq, 11);
  bool left = false, right = false;
  for (const Candidate& c : open) {
    if (c.open_left && !c.reverse && c.left == 1 &&
        c.right == 1 + static_cast<std::int64_t>(first.size())) {
      left = true;
    }
    if (c.open_right && c.reverse && c.left == n - 400 && (n - c.right) < 3) right = true;
    EXPECT_FALSE(c.open_left && c.open_right);
  }
  EXPECT_TRUE(left);
  EXPECT_TRUE(right);
  for (const Candidate& c : candidates_of(seq, 11, false)) {
    EXPECT_FALSE(c.open_left || c.open_right);
  }
}

TEST(Candidates, CodingScoresAreTheScorersFrames) {
  // At order 0 a candidate's coding score is the sum over the letters between its start and
  // stop codons, each in its codon position: the Scorer's frame d0 of those letters as a
  // record, or frame c0 for a gene of the other strand.
  Synthetic syn;
  const auto scorer = synthetic_model(syn, 0);
  const std::string seq = syn.background(100) + syn.gene(120) + syn.background(50) +
                          reverse_complement(syn.gene(90)) + syn.background(100);
  std::vector<Candidate> cs;
  find_candidates(seq, coding_tables(*scorer), *codons_of(11), CandidateRules{}, 0, cs);
  int checked = 0;
  for (const Candidate& c : cs) {
    if (c.open_left || c.open_right || c.length() < 30) continue;
    const std::string inner =
        seq.substr(static_cast<std::size_t>(c.left + 3), static_cast<std::size_t>(c.length() - 6));
    const scoring::FrameScores f = scorer->score(inner.data(), inner.size());
    const int frame = c.reverse ? 3 : 0;
    EXPECT_NEAR(bits(c.coding), f.bits[static_cast<std::size_t>(frame)] * double(f.scored), 1e-3)
        << c.left << "-" << c.right << (c.reverse ? " -" : " +");
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

// The synthetic genome: genes on both strands, two of them overlapping by four letters (the
// stop codon TGA of one inside ATGA, the start of the next).
struct FinderFixture : ::testing::Test {
  Synthetic syn;
  std::shared_ptr<const scoring::Scorer> scorer = synthetic_model(syn, 2);
  FinderSettings settings;

  FinderFixture() { settings.codons = *codons_of(11); }

  std::vector<SequenceWork> find(const std::vector<GenomeSequence>& genome) {
    std::vector<SequenceWork> work = work_of(genome);
    GeneModel model;
    model.scorer = scorer;
    SelfTrainingReport report;
    fit_given_model(work, model, settings, report);
    return work;
  }
};

TEST_F(FinderFixture, FindsPlantedGenesOnBothStrands) {
  Genome g;
  for (int i = 0; i < 24; ++i)
    plant(g, syn, 150 + 20 * static_cast<std::size_t>(i % 7), i % 3 == 1, 150);
  // Two genes overlapping by four letters: ...A TGA / ATG A...
  g.letters += syn.background(150) + syn.upstream();
  std::string a = syn.gene(160);
  a[a.size() - 4] = 'A';
  a.replace(a.size() - 3, 3, "TGA");
  const auto a_left = static_cast<std::int64_t>(g.letters.size());
  g.letters += a;
  std::string b = syn.gene(160);
  b[3] = 'A';  // its second codon A.. follows ATG: "ATGA" shares the TGA
  b[4] = 'A';
  b[5] = 'A';
  const auto b_left = static_cast<std::int64_t>(g.letters.size()) - 4;
  g.letters.erase(g.letters.size() - 4);
  g.letters += b;
  g.genes.push_back({a_left, a_left + static_cast<std::int64_t>(a.size()), false});
  g.genes.push_back({b_left, b_left + static_cast<std::int64_t>(b.size()), false});
  g.letters += syn.background(300);

  std::vector<SequenceWork> work = find({{"synthetic", g.letters, false}});
  int found = 0, exact = 0;
  for (const Planted& p : g.genes) {
    found += called(work[0].genes, p.left, p.right, p.reverse);
    exact += called(work[0].genes, p.left, p.right, p.reverse, true);
  }
  EXPECT_GE(found, static_cast<int>(g.genes.size()) - 1);
  EXPECT_GE(exact, static_cast<int>(g.genes.size()) / 2);
  EXPECT_TRUE(called(work[0].genes, a_left, a_left + static_cast<std::int64_t>(a.size()), false));
  EXPECT_TRUE(called(work[0].genes, b_left, b_left + static_cast<std::int64_t>(b.size()), false));
  EXPECT_LE(work[0].genes.size(), g.genes.size() + 2);
}

TEST_F(FinderFixture, GenesAcrossTheOriginAndOffTheEdges) {
  // One sequence, a gene across its origin: circular, it is one gene ending beyond the length;
  // linear, the halves are two genes cut by the edges, flagged partial.
  const std::string gene = syn.upstream() + syn.gene(200);
  const std::string body = syn.background(2000);
  const std::string seq = gene.substr(313) + body + gene.substr(0, 313);
  const auto n = static_cast<std::int64_t>(seq.size());
  const std::int64_t left = n - 300, right = left + 606;

  std::vector<SequenceWork> circular = find({{"c", seq, true}});
  EXPECT_TRUE(called(circular[0].genes, left, right, false));
  for (const Gene& g : circular[0].genes)
    EXPECT_FALSE(g.candidate.open_left || g.candidate.open_right);

  std::vector<SequenceWork> linear = find({{"l", seq, false}});
  bool left_part = false, right_part = false;
  for (const Gene& g : linear[0].genes) {
    if (g.candidate.open_right && !g.candidate.reverse && g.left <= left) left_part = true;
    if (g.candidate.open_left && !g.candidate.reverse && g.right == right - n) right_part = true;
  }
  EXPECT_TRUE(left_part);
  EXPECT_TRUE(right_part);

  settings.closed = true;
  const std::vector<SequenceWork> closed = find({{"l", seq, false}});
  for (const Gene& g : closed[0].genes) {
    EXPECT_FALSE(g.candidate.open_left || g.candidate.open_right);
  }

  // The writer: the partial flags, left edge first, and the end beyond the length; every
  // protein the gene's codons read by the code, M first when it has a start codon.
  const std::vector<GenomeSequence> genome = {{"c", seq, true}, {"l", seq, false}};
  std::vector<SequenceWork> both = {circular[0], linear[0]};
  GeneTexts texts;
  GeneTally tally;
  write_genes(genome, both, *nucleotides::find_genetic_code(11), texts, tally);
  const std::string& gff = texts.gff;
  EXPECT_EQ(gff.rfind("##gff-version 3\n##sequence-region c 1 " + std::to_string(n) + "\n", 0), 0u);
  EXPECT_NE(gff.find("Is_circular=true"), std::string::npos);
  EXPECT_NE(gff.find("\t" + std::to_string(right) + "\t"), std::string::npos);
  EXPECT_NE(gff.find("partial=10"), std::string::npos);
  EXPECT_NE(gff.find("partial=01"), std::string::npos);
  EXPECT_EQ(tally.genes, circular[0].genes.size() + linear[0].genes.size());
  std::istringstream proteins(texts.proteins), genes(texts.genes);
  std::string protein_header, protein, gene_header, letters;
  std::size_t checked = 0;
  while (std::getline(proteins, protein_header) && std::getline(proteins, protein) &&
         std::getline(genes, gene_header)) {
    letters.clear();
    for (std::string line; genes.peek() != '>' && std::getline(genes, line);) letters += line;
    ASSERT_EQ(protein_header, gene_header);
    while (proteins.peek() != '>' && proteins.peek() != EOF) {
      std::string more;
      std::getline(proteins, more);
      protein += more;
    }
    const bool partial = protein_header.find("partial=00") == std::string::npos;
    std::string want =
        nucleotides::translate(letters, *nucleotides::find_genetic_code(11),
                               protein_header.find("start=Edge") == std::string::npos);
    if (!partial || protein_header.find("partial=00") != std::string::npos) {
      ASSERT_EQ(want.back(), '*') << protein_header;
    }
    if (!want.empty() && want.back() == '*') want.pop_back();
    EXPECT_EQ(protein, want) << protein_header;
    EXPECT_EQ(protein.find('*'), std::string::npos) << protein_header;
    ++checked;
  }
  EXPECT_EQ(checked, tally.genes);
}

TEST_F(FinderFixture, ThreadsGiveTheSameGenes) {
  std::vector<GenomeSequence> genome;
  for (int k = 0; k < 3; ++k) {
    Genome g;
    for (int i = 0; i < 8; ++i) plant(g, syn, 180, (i + k) % 2 == 0, 200);
    genome.push_back({"s" + std::to_string(k), g.letters + syn.background(100), false});
  }
  settings.threads = 1;
  const std::vector<SequenceWork> one = find(genome);
  settings.threads = 3;
  const std::vector<SequenceWork> three = find(genome);
  for (std::size_t k = 0; k < genome.size(); ++k) {
    ASSERT_EQ(one[k].genes.size(), three[k].genes.size());
    for (std::size_t i = 0; i < one[k].genes.size(); ++i) {
      EXPECT_EQ(one[k].genes[i].left, three[k].genes[i].left);
      EXPECT_EQ(one[k].genes[i].right, three[k].genes[i].right);
      EXPECT_EQ(one[k].genes[i].candidate.score, three[k].genes[i].candidate.score);
    }
  }
}

TEST(Finder, StretchBetweenStartsChoosesAmongThemAndNotTheGenes) {
  // One ORF of three ATGs, no coding model and no start model: each candidate's evidence is what
  // its codons lack of stops is worth, net as a coding score (0.05 bits a codon) and gross
  // between the starts (0.1): the longest start leads by 0.05 bits a codon, and the ORF's
  // evidence summed over its starts stays what it was without the stretch.
  const std::string orf = "ATG" + std::string(60, 'C') + "ATG" + std::string(90, 'C') + "ATG" +
                          std::string(150, 'C') + "TAA";
  std::vector<SequenceWork> work = work_of({{"s", "CC" + orf + "CC", false}});
  GeneModel model;
  model.stopless_bits = 0.05;
  model.noncoding_stopless_bits = 0.1;
  FinderSettings settings;
  settings.codons = *codons_of(11);
  settings.closed = true;
  score_candidates(work, model, settings);
  std::vector<const Candidate*> starts;
  for (const Candidate& c : work[0].candidates) {
    if (!c.reverse && c.right == static_cast<std::int64_t>(2 + orf.size())) starts.push_back(&c);
  }
  ASSERT_EQ(starts.size(), 3u);
  std::sort(starts.begin(), starts.end(),
            [](const Candidate* a, const Candidate* b) { return a->length() > b->length(); });
  EXPECT_NEAR(starts[0]->evidence - starts[1]->evidence, 0.05 * 21, 1e-3);
  EXPECT_NEAR(starts[1]->evidence - starts[2]->evidence, 0.05 * 31, 1e-3);
  double sum = 0, alone = 0;
  for (const Candidate* c : starts) {
    sum += std::exp2(double(c->evidence));
    alone += std::exp2(-0.05 * double(c->length() / 3 - 2));
  }
  EXPECT_NEAR(std::log2(sum), std::log2(alone), 1e-3);
}

// ORFs of four start codons each, the true one where the random offsets favour it only a little:
// the start model must find what sets it apart, told nothing about it.
std::vector<StartGroup> start_groups_of(Synthetic& syn, bool motif) {
  std::vector<StartGroup> groups;
  const char* kRivalCodons[] = {"ATG", "GTG", "TTG", "ATT"};
  for (int g = 0; g < 400; ++g) {
    StartGroup group;
    const std::size_t truth = syn.rng() % 4;
    for (std::size_t i = 0; i < 4; ++i) {
      std::string w = syn.background(kUpstream) +
                      (i == truth ? "ATG" : kRivalCodons[syn.rng() % 4]) +
                      syn.background(kDownstream);
      // A motif 7 letters before the true start, or none anywhere.
      if (motif && i == truth) w.replace(kUpstream - 7 - 6, 6, "AGGAGG");
      StartExample e;
      std::copy(w.begin(), w.end(), e.window.begin());
      e.codon = static_cast<std::int8_t>(codon_at(w.substr(kUpstream, 3)));
      e.offset = static_cast<float>(syn.rng() % 400) / 100.0f + (i == truth ? 1.0f : 0.0f);
      group.push_back(e);
    }
    groups.push_back(group);
  }
  return groups;
}

double chosen_right(const StartModel& m, const std::vector<StartGroup>& groups) {
  int right = 0;
  for (const StartGroup& g : groups) {
    std::size_t best = 0;
    double best_score = -1e300;
    for (std::size_t i = 0; i < g.size(); ++i) {
      const double v = g[i].offset + start_score(m, start_parts(m, g[i].window, g[i].codon));
      if (v > best_score) {
        best_score = v;
        best = i;
      }
    }
    // The true start is the one of the motif, or the one ATG among codons drawn as rivals are.
    right += std::string(g[best].window.data() + kUpstream - 13, 6) == "AGGAGG";
  }
  return double(right) / double(groups.size());
}

TEST(StartModel, LearnsAMotifItIsNotGiven) {
  Synthetic syn;
  const std::vector<StartGroup> groups = start_groups_of(syn, true);
  const StartModel m = train_start_model(groups, StartModel{});
  ASSERT_TRUE(m.trained);
  EXPECT_NE(std::string("AGGAGG").find(m.best_motif), std::string::npos) << m.best_motif;
  EXPECT_GT(chosen_right(m, groups), 0.9);
  // Unseen ORFs of the same kind.
  EXPECT_GT(chosen_right(m, start_groups_of(syn, true)), 0.9);
}

TEST(StartModel, NoMotifCostsNothing) {
  // Without a motif the model learns what there is (the codon) and gives no weight to motifs
  // that chance makes.
  Synthetic syn;
  const std::vector<StartGroup> groups = start_groups_of(syn, false);
  const StartModel m = train_start_model(groups, StartModel{});
  ASSERT_TRUE(m.trained);
  EXPECT_GT(m.codon[static_cast<std::size_t>(codon_at("ATG"))],
            m.codon[static_cast<std::size_t>(codon_at("TTG"))]);
  EXPECT_LT(std::fabs(m.weight[1]), 0.5);
}

TEST(StartModel, LearnsWhereStartsLieAgainstTheGeneBefore) {
  // Every start an ATG without a motif; the true one overlaps the stop codon of the gene before
  // by four letters (ATGA), its rivals lie 30 to 207 letters past that stop and the offsets
  // favour the truth only a little: the model finds the gap that sets the true starts apart.
  Synthetic syn;
  std::vector<StartGroup> groups = start_groups_of(syn, false);
  std::vector<std::size_t> truth(groups.size());
  for (std::size_t k = 0; k < groups.size(); ++k) {
    truth[k] = syn.rng() % groups[k].size();
    for (std::size_t i = 0; i < groups[k].size(); ++i) {
      StartExample& e = groups[k][i];
      e.codon = static_cast<std::int8_t>(codon_at("ATG"));
      e.neighbour = static_cast<std::int16_t>(
          neighbour_bin(i == truth[k] ? -4 : 30 + 3 * static_cast<std::int64_t>(syn.rng() % 60)));
      e.offset = static_cast<float>(syn.rng() % 400) / 100.0f + (i == truth[k] ? 1.0f : 0.0f);
    }
  }
  const StartModel m = train_start_model(groups, StartModel{});
  ASSERT_TRUE(m.trained);
  EXPECT_GT(m.neighbour[static_cast<std::size_t>(neighbour_bin(-4))], 2.0f);
  EXPECT_GT(m.weight[4], 0.0f);
  int right = 0;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    std::size_t best = 0;
    double best_score = -1e300;
    for (std::size_t i = 0; i < groups[k].size(); ++i) {
      const StartExample& e = groups[k][i];
      const double v = e.offset + start_score(m, start_parts(m, e.window, e.codon, e.neighbour));
      if (v > best_score) {
        best_score = v;
        best = i;
      }
    }
    right += best == truth[k];
  }
  EXPECT_GT(double(right) / double(groups.size()), 0.9);
}

TEST(FinderNeighbours, TheGeneBeforeOnTheStrand) {
  // Genes called, in search coordinates; candidates against them.
  auto gene = [](std::int64_t left, std::int64_t right, bool reverse) {
    Gene g;
    g.candidate.left = left;
    g.candidate.right = right;
    g.candidate.reverse = reverse;
    return g;
  };
  const std::vector<Gene> genes = {gene(1000, 1600, false), gene(3000, 3600, true),
                                   gene(5000, 5600, false), gene(9400, 9950, false)};
  SearchText text;
  text.length = 10000;
  struct Case {
    const char* name;
    std::int64_t left, right;
    bool reverse;
    int bin;
  };
  const Case kCases[] = {
      {"ATGA after the forward gene", 1596, 2400, false, neighbour_bin(-4)},
      {"TGATG", 1599, 2400, false, neighbour_bin(-1)},
      {"a gap of 40 letters", 1640, 2400, false, neighbour_bin(40)},
      {"too far", 1600 + kNeighbourReach, 2400, false, kNoNeighbour},
      {"overlapping more than the path allows", 1500, 2400, false, kNoNeighbour},
      {"inside the gene", 1100, 1600, false, kNoNeighbour},
      {"the gene before is on the other strand", 3620, 4400, false, kNoNeighbour},
      {"complementary strand: the gene before is to the right", 2000, 3004, true,
       neighbour_bin(-4)},
      {"complementary strand, a gap of 10", 2000, 2990, true, neighbour_bin(10)},
      {"complementary strand, forward gene to the right", 4000, 4990, true, kNoNeighbour},
      {"linear: nothing across the origin", 30, 800, false, kNoNeighbour},
  };
  const Neighbours neighbours(genes, text);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Candidate cand;
    cand.left = c.left;
    cand.right = c.right;
    cand.reverse = c.reverse;
    EXPECT_EQ(neighbours.bin(cand), c.bin);
  }
  // Circular: the last gene ends 50 letters before the origin, a candidate begins 30 after it.
  text.circular = true;
  const Neighbours around(genes, text);
  Candidate first;
  first.left = 30;
  first.right = 800;
  EXPECT_EQ(around.bin(first), neighbour_bin(80));
}

Candidate gene_at(std::int64_t left, std::int64_t right, bool reverse, float score) {
  Candidate c;
  c.left = left;
  c.right = right;
  c.reverse = reverse;
  c.score = score;
  return c;
}

TEST(Path, OverlapRules) {
  // Two genes that both score 10: the path takes both when their overlap is allowed, else one.
  const OverlapRules rules;  // same strand 60, 3'-3' 120, 5'-5' 0
  struct Case {
    const char* name;
    Candidate a, b;
    bool both;
  };
  const Case kCases[] = {
      {"same strand, 4 letters", gene_at(0, 600, false, 10), gene_at(596, 1200, false, 10), true},
      {"same strand, 60 letters", gene_at(0, 600, false, 10), gene_at(540, 1200, false, 10), true},
      {"same strand, 61 letters", gene_at(0, 600, false, 10), gene_at(539, 1200, false, 10), false},
      {"3' ends, 100 letters", gene_at(0, 600, false, 10), gene_at(500, 1200, true, 10), true},
      {"3' ends, 121 letters", gene_at(0, 600, false, 10), gene_at(479, 1200, true, 10), false},
      {"5' ends, 1 letter", gene_at(0, 600, true, 10), gene_at(599, 1200, false, 10), false},
      {"5' ends apart", gene_at(0, 600, true, 10), gene_at(600, 1200, false, 10), true},
      {"half the shorter", gene_at(0, 600, false, 10), gene_at(480, 720, true, 10), false},
      {"inside", gene_at(0, 600, false, 10), gene_at(100, 400, true, 10), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Candidate> cs = {c.a, c.b};
    EXPECT_EQ(best_path(cs, rules).size(), c.both ? 2u : 1u);
  }
  // The highest total wins: one gene of 25 over two of 10 that it overlaps.
  const std::vector<Candidate> cs = {gene_at(0, 600, false, 10), gene_at(700, 1300, false, 10),
                                     gene_at(300, 1000, true, 25), gene_at(2000, 2300, true, -1)};
  EXPECT_EQ(best_path(cs, rules), (std::vector<std::size_t>{2}));
}

}  // namespace
}  // namespace tallyfind
