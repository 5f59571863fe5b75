// The start model, learned from a genome's own genes: how the true start codon of a gene differs
// from the other start codons of its open reading frame, by the codon, a ribosome-binding motif
// at its spacer, the composition upstream and downstream, and where the start lies against the
// gene before it on its strand. No motif is given: each k-mer at each spacer is weighed by how
// much more often it stands before true starts than before the others, so a genome with no motif
// gets a motif score that carries no weight.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "candidates.h"

namespace tallyfind {

// Letters around a start on the gene's strand: kUpstream before the start codon, the codon, and
// kDownstream after it; 'N' beyond the sequence.
inline constexpr int kUpstream = 40;
inline constexpr int kDownstream = 18;
inline constexpr int kWindow = kUpstream + 3 + kDownstream;
using StartWindow = std::array<char, kWindow>;

// The window of candidate `c` of `seq`; for a gene of the complementary strand, read on that
// strand (reverse complement).
StartWindow start_window(std::string_view seq, const Candidate& c);

// The motif: k-mers of kMotifLength letters whose last letter lies kMinSpacer to kMaxSpacer
// letters before the start codon.
inline constexpr int kMotifLength = 4;
inline constexpr int kMinSpacer = 3;
inline constexpr int kMaxSpacer = 15;
inline constexpr int kSpacers = kMaxSpacer - kMinSpacer + 1;

// Where a start lies against the stop codon of the gene before it on its strand: the gap from
// the stop codon's last letter to the start codon's first, negative for genes that overlap (-4
// is ATGA, -1 TGATG). Genes of an operon follow one another closely, so a start close after the
// gene before is likelier than one deep inside its own gene. The bins: one per overlap up to
// kNeighbourOverlap letters (as much as the path lets genes of one strand share), one per three
// letters of a gap up to kNeighbourReach, and kNoNeighbour for a start whose nearest gene
// upstream is on the other strand, farther, or not known.
inline constexpr int kNeighbourOverlap = 60;
inline constexpr int kNeighbourReach = 300;
inline constexpr int kNeighbourBins = kNeighbourOverlap + kNeighbourReach / 3 + 1;
inline constexpr int kNoNeighbour = kNeighbourBins - 1;
int neighbour_bin(std::int64_t gap);

struct StartModel {
  bool trained = false;
  std::array<float, 64> codon{};  // log2 odds of each start codon, true against other starts
  std::vector<float> motif;       // log2 odds of k-mer w at spacer s: [w * kSpacers + s - min]
  std::array<std::array<float, 4>, kWindow> position{};  // log2 odds of each letter by place
  std::array<float, kNeighbourBins> neighbour{};         // log2 odds of each neighbour bin
  // Weights of the five parts (codon, motif, upstream, downstream, neighbour) and the constant,
  // in bits:
  // the constant makes the model's odds average 1 over all start codons of the ORFs learned
  // from, so that a score says how much likelier a start is than any start codon of its ORF.
  std::array<float, 5> weight{};
  float bias = 0;
  // Summary for the run's notes: the best motif and its spacer, its log2 odds.
  std::string best_motif;
  int best_spacer = 0;
  float best_motif_bits = 0;
};

// The parts of a start's score, before weighing.
struct StartParts {
  float codon = 0, motif = 0, upstream = 0, downstream = 0, neighbour = 0;
  int motif_index = -1;  // k-mer index of the best motif, -1 when none
  int spacer = 0;
};
// `neighbour` is the start's neighbour bin.
StartParts start_parts(const StartModel& model, const StartWindow& w, int codon,
                       int neighbour = kNoNeighbour);

// The lowest and the highest score a start can have under `model` (both 0 untrained).
struct StartRange {
  float low = 0, high = 0;
};
StartRange start_range(const StartModel& model);

// The start's log2 odds of being the true start, the parts weighed: 0 for an untrained model.
float start_score(const StartModel& model, const StartParts& parts);

// One start codon of the ORF of a gene.
struct StartExample {
  StartWindow window;
  std::int8_t codon = 0;
  std::int16_t neighbour = kNoNeighbour;  // its neighbour bin
  float offset = 0;  // what the gene from this start scores without the start model, bits
};
// The start codons of one gene's ORF.
using StartGroup = std::vector<StartExample>;

// Learns the model from the ORFs of genes, which start is the true one being unknown: each
// round takes in each ORF the start that scores best with the current model (its offset and its
// start score), learns the model's tables from those starts against their rivals (the ORF's
// other start codons whose offset lies within a few bits of theirs) and fits the weights of the
// parts by logistic regression. `previous`, when trained, chooses the first starts; else the
// offsets alone do. Untrained (all zero) when there are too few ORFs with more than one start to
// learn from.
StartModel train_start_model(std::span<const StartGroup> groups, const StartModel& previous);

// The k-mer of index w as letters.
std::string kmer_text(int w, int length);

}  // namespace tallyfind
