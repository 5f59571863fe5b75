// Start and stop codons of a genetic code on both strands, from the genetic-code tables.
#include "codons.h"

#include "genetic_code.h"
#include "nucleotides.h"

namespace tallyfind {

// Builds tables, indexed by codon number, that tell whether three letters start or stop a gene on
// either strand. codons_of fills the forward tables from the genetic code first, then derives the
// reverse ones from them through reverse_codon. Slot 64 is never set, so kNoCodon reads as neither
// start nor stop.
int reverse_codon(int index) {
  if (index < 0 || index >= 64) return kNoCodon;
  return nucleotides::reverse_complement_codon(index);
}

std::optional<Codons> codons_of(int table) {
  const nucleotides::GeneticCode* code = nucleotides::find_genetic_code(table);
  if (code == nullptr) return std::nullopt;
  Codons c;
  c.table = table;
  for (int i = 0; i < 64; ++i) {
    c.stop[static_cast<std::size_t>(i)] = code->stop[static_cast<std::size_t>(i)];
  }
  for (const char* s : {"ATG", "GTG", "TTG"}) {
    const auto i = static_cast<std::size_t>(codon_at(s));
    c.start[i] = code->start[i];
  }
  for (int i = 0; i < 64; ++i) {
    // Needs both forward tables filled: CAT (24) has the reverse complement ATG (35), so
    // reverse_start[24] copies start[35].
    const auto r = static_cast<std::size_t>(reverse_codon(i));
    c.reverse_start[static_cast<std::size_t>(i)] = c.start[r];
    c.reverse_stop[static_cast<std::size_t>(i)] = c.stop[r];
  }
  return c;
}

std::array<char, 4> codon_text(int index) {
  if (index < 0 || index >= 64) return {'N', 'N', 'N', '\0'};
  constexpr char kLetters[] = "TCAG";
  return {kLetters[index >> 4 & 3], kLetters[index >> 2 & 3], kLetters[index & 3], '\0'};
}

int codon_at(std::string_view s) {
  if (s.size() < 3) return kNoCodon;
  int v = 0;
  for (int k = 0; k < 3; ++k) {
    const int b =
        nucleotides::kBaseIndex[static_cast<unsigned char>(s[static_cast<std::size_t>(k)])];
    if (b < 0) return kNoCodon;
    // ATG gives 2, then 2 * 4 + 0 = 8, then 8 * 4 + 3 = 35.
    v = v * 4 + b;
  }
  return v;
}

}  // namespace tallyfind
