// Finding the genes of a genome with a given model: candidates and their coding scores, the
// start model's scores, the length prior, and the best path of each sequence. Each sequence is
// worked on apart from the others once the model is set, so they may go to several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "candidates.h"
#include "codons.h"
#include "length_prior.h"
#include "path.h"
#include "scoring.h"
#include "start_model.h"

namespace tallyfind {

struct GenomeSequence {
  std::string name;
  std::string letters;  // upper case as read
  bool circular = false;
};

// The letters a sequence is searched in. A circular sequence gets a copy of its last `wrap`
// letters before it and of its first `wrap` after it, so that genes across the origin are
// candidates like any other; genes are kept when they begin in the sequence itself.
struct SearchText {
  std::string letters;
  std::int64_t offset = 0;  // search position of the sequence's first letter
  std::int64_t length = 0;  // letters of the sequence
  bool circular = false;
};
SearchText search_text(const GenomeSequence& seq);

struct FinderSettings {
  Codons codons;
  CandidateRules candidates;
  OverlapRules overlaps;
  bool closed = false;  // no gene may run off an edge
  int threads = 1;
};

// What scores a candidate.
struct GeneModel {
  std::shared_ptr<const scoring::Scorer> scorer;
  // What an ORF's lack of stop codons is worth, in bits a codon, taken off every coding score:
  // a candidate has no stop codon in frame by the way it is chosen, so that lack tells nothing
  // about it, while the non-coding model would pay for it at every codon.
  double stopless_bits = 0;
  // The same for the non-coding DNA alone, from its own share of stop codons: what the stretch
  // between two starts of one ORF is worth, coding against non-coding, besides its coding score.
  // The genome's value when 0.
  double noncoding_stopless_bits = 0;
  // The factor that makes coding scores calibrated log odds (see coding_calibration()).
  double calibration = 1;
  StartModel starts;
  LengthPrior prior;
};

// A gene called on a sequence, in the sequence's coordinates: [left, right), right beyond the
// length for a gene across the origin of a circular sequence.
struct Gene {
  Candidate candidate;  // in search coordinates
  std::int64_t left = 0, right = 0;
  float coding = 0;  // the coding score as it counts: calibrated, net of the stopless bits
  StartParts start_parts;
};

// The candidates of one sequence, scored, and its genes.
struct SequenceWork {
  std::string name;
  SearchText text;
  std::vector<Candidate> candidates;
  std::vector<Gene> genes;
};

// The genes of a sequence as the neighbours of its candidates: the neighbour bin of a candidate
// (see neighbour_bin()) against the nearest of `genes` upstream of its start, ends compared in
// search coordinates. A gene of the candidate's own ORF ends too far past its start to count.
// On a circular sequence a gene near the origin is the neighbour of candidates across it.
class Neighbours {
 public:
  Neighbours(const std::vector<Gene>& genes, const SearchText& text);
  int bin(const Candidate& c) const;

 private:
  struct End {
    std::int64_t left, right;  // search coordinates
    bool reverse;
  };
  std::vector<End> by_right_, by_left_;
};

// Finds and scores the candidates of every sequence with model.scorer (coding scores 0 without
// one) and model.starts, each start against the genes of `work` as the gene before it (fills
// work[i].candidates; the prior is not applied).
void score_candidates(std::vector<SequenceWork>& work, const GeneModel& model,
                      const FinderSettings& settings);

// One line of evidence per ORF: its best candidate's length and score before the prior, for the
// ORFs whose best candidate is one of the genes in `work` or could stand beside them under
// `rules` (all of them when there are no genes).
std::vector<OrfEvidence> orf_evidence(const std::vector<SequenceWork>& work,
                                      const OverlapRules& rules);

// Adds the prior to each candidate's score and settles the genes of every sequence.
void call_genes(std::vector<SequenceWork>& work, const GeneModel& model,
                const FinderSettings& settings);

// log2(1 / (1 - p)) for p the share of stop codons among the trinucleotides of the genome on
// both strands, or of `stretches` on both strands.
double stopless_bits(const std::vector<SequenceWork>& work, const Codons& codons);
double stopless_bits(const std::vector<std::string>& stretches, const Codons& codons);

// The whole run with a fixed model: candidates, prior from them, genes.
void find_genes(std::vector<SequenceWork>& work, GeneModel& model, const FinderSettings& settings);

}  // namespace tallyfind
