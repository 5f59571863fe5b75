// The genes called, as the files of a run hold them: GFF3 (a region line per sequence, one CDS
// line per gene, the score, start codon, motif and partial flag as attributes), the proteins
// translated with the genetic code, and the genes' letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "finder.h"
#include "genetic_code.h"

namespace tallyfind {

struct GeneTexts {
  std::string gff;       // GFF3, with ##sequence-region lines
  std::string proteins;  // FASTA, the terminal stop left out
  std::string genes;     // FASTA, start to stop codon on the gene's strand
};

// What the genes came to, for the summary.
struct GeneTally {
  std::size_t genes = 0, partial = 0;
  std::int64_t gene_letters = 0;
  std::map<std::string, std::size_t> start_codons;  // of the genes with a start codon
  std::size_t with_motif = 0;                       // genes whose start has the motif
};

// Writes the genes of every sequence of `genome` (found in `work`, its entries in the same
// order) into `out`, numbered gene1, gene2, ... in genome order. A gene that runs off an edge
// is flagged partial=LR, the left edge's digit first (1: runs off it), in sequence coordinates
// whatever its strand; one across the origin of a circular sequence (Is_circular=true on its
// region) ends beyond the sequence's length. A protein begins with M when the gene has a start
// codon; a codon with a letter other than A, C, G or T reads X.
void write_genes(const std::vector<GenomeSequence>& genome, const std::vector<SequenceWork>& work,
                 const nucleotides::GeneticCode& code, GeneTexts& out, GeneTally& tally);

}  // namespace tallyfind
