// The codons that start and stop genes under one genetic code, read on either strand.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyfind {

// Codon indices are 16 a + 4 b + c of the letters' codes T=0 C=1 A=2 G=3 (seqtally's kBaseIndex
// order); 64 marks a codon with another letter.
inline constexpr int kNoCodon = 64;

struct Codons {
  int table = 11;
  // By the codon read on the gene's strand. The start codons are those of ATG, GTG and TTG that
  // the code makes starts.
  std::array<bool, 65> start{}, stop{};
  // By the three letters read on the direct strand, for genes of the complementary strand: the
  // reverse complement of the letters starts or stops such a gene.
  std::array<bool, 65> reverse_start{}, reverse_stop{};
};

// The codons of genetic code `table`; nullopt when the code is not known (see
// nucleotides::find_genetic_code for the codes that are).
//
// A code's other start codons (in code 11 CTG, ATT, ATC and ATA) start a handful of genes in any
// genome, fewer than a self-trained start model mistakes for starts among them: they are common
// codons inside genes, and as candidates they mostly lengthened genes wrongly.
std::optional<Codons> codons_of(int table);

// Index of the reverse complement of codon `index` (0 to 63); kNoCodon stays kNoCodon.
int reverse_codon(int index);

// The three letters of codon `index` ("ATG"); "NNN" for kNoCodon.
std::array<char, 4> codon_text(int index);

// Index of the first three letters of `s` (either case); kNoCodon if shorter or another letter.
int codon_at(std::string_view s);

}  // namespace tallyfind
