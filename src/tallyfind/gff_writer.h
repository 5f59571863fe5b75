// GFF3 of the genes found: a header, a region line per sequence and one CDS line per gene.
#pragma once

#include <cstdio>
#include <vector>

#include "finder.h"

namespace tallyfind {

// Writes the ##gff-version line. False when a write fails.
[[nodiscard]] bool write_gff_header(std::FILE* out);

// Writes the ##sequence-region line, the region line (Is_circular=true for a circular sequence)
// and the genes of `seq`, numbered from `first_number` in their IDs, in the order of their left
// ends. Genes across the origin of a circular sequence end beyond its length. False when a write
// fails.
[[nodiscard]] bool write_gff_sequence(std::FILE* out, const GenomeSequence& seq,
                                      const std::vector<Gene>& genes, std::size_t first_number);

}  // namespace tallyfind
