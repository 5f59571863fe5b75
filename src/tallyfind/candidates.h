// Candidate genes of one sequence: every open reading frame on both strands with every start
// codon of the genetic code, each with its coding score in the frame of the gene.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "codons.h"
#include "scoring.h"

namespace tallyfind {

// The ratio tables a candidate's coding score is summed from: those of tallyeval's Scorer, in
// its fixed-point units.
struct CodingTables {
  int order = 0;
  std::span<const scoring::RatioEntry> transitions;  // 4^(order + 1) entries
};
CodingTables coding_tables(const scoring::Scorer& scorer);

struct Candidate {
  // [left, right) on the direct strand, stop codon included; for a gene that runs off an edge,
  // the complete codons up to that edge.
  std::int64_t left = 0, right = 0;
  std::int32_t orf = 0;     // candidates with the same number share their stop codon
  std::int8_t codon = 0;    // the start codon on the gene's strand; kNoCodon for no start
  bool reverse = false;     // on the complementary strand
  bool open_left = false;   // runs off the left edge of the sequence (no stop or no start there)
  bool open_right = false;  // runs off the right edge
  std::int64_t coding = 0;  // coding score in ratio units (scoring::kRatioUnitsPerBit a bit)
  float start = 0;          // the start model's score, bits
  float evidence = 0;       // coding and start score, bits
  float score = 0;          // what the gene adds to a path: evidence and prior, bits

  std::int64_t length() const { return right - left; }
  // The 5' end is an edge: no start codon.
  bool open_start() const { return reverse ? open_right : open_left; }
  bool open_stop() const { return reverse ? open_left : open_right; }
  // Position of the first letter of the start codon on the direct strand (its last for a gene of
  // the complementary strand), the 5' end of the gene.
  std::int64_t five_prime() const { return reverse ? right - 1 : left; }
  std::int64_t three_prime() const { return reverse ? left : right - 1; }
};

struct CandidateRules {
  std::int64_t min_length = 90;  // letters, stop codon included
  // Genes may run off the edges; without, every gene has a start and a stop codon.
  bool open_edges = true;
};

// Appends the candidates of `seq` to `out`, ORF by ORF: those of one ORF are consecutive, their
// orf numbers count on from `first_orf`, and returns the next free number. A codon that holds a
// letter other than A, C, G, T ends every ORF through it: no candidate contains such a letter.
// The coding score of a candidate sums the windows that end in its codons between the start and
// the stop codon (for an open end, up to the edge), each with the table of its frame; windows
// with another letter add nothing. Codons of the complementary strand read their windows on the
// direct strand with the complementary tables.
std::int32_t find_candidates(std::string_view seq, const CodingTables& tables, const Codons& codons,
                             const CandidateRules& rules, std::int32_t first_orf,
                             std::vector<Candidate>& out);

// The coding score in bits.
inline double bits(std::int64_t units) { return double(units) / scoring::kRatioUnitsPerBit; }

}  // namespace tallyfind
