// Genetic codes by their standard numbers: which codons start and which stop translation.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tallyprep {

struct GeneticCode {
  int number = 0;
  // Per codon, indexed by codon_index(): true for stop codons and for initiation codons.
  std::array<bool, 64> stop{};
  std::array<bool, 64> start{};
};

// The code with this number, or null when it is not one of the codes known here (1 to 6, 9 to 14,
// 16, 21 to 25).
const GeneticCode* find_genetic_code(int number);

// Index 0 to 63 of three letters of A, C, G, T (upper case), T C A G order; -1 when any other
// letter is among them.
int codon_index(std::string_view codon);

// The base of an upper-case letter in codon_index() order, T=0 C=1 A=2 G=3; -1 for every other
// byte. A codon's index is 16 * first + 4 * second + third.
inline constexpr std::array<std::int8_t, 256> kCodonBase = [] {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  t['T'] = 0;
  t['C'] = 1;
  t['A'] = 2;
  t['G'] = 3;
  return t;
}();
static_assert(kCodonBase['G'] == 3 && kCodonBase['g'] == -1 && kCodonBase['N'] == -1);

}  // namespace tallyprep
