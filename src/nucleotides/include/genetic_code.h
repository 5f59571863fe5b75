// Genetic codes by their standard numbers: the amino acid of each codon, and which codons start
// and which stop translation. Every program takes its start and stop codons from these tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nucleotides {

inline constexpr int kCodonCount = 64;

// The base of an upper-case letter in codon order, T=0 C=1 A=2 G=3; -1 for every other byte. A
// codon's index is 16 * first + 4 * second + third.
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

// Index 0 to 63 of three letters of A, C, G, T (upper case), T C A G order; -1 when any other
// letter is among them.
constexpr int codon_index(std::string_view codon) {
  int index = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const int base = kCodonBase[static_cast<unsigned char>(codon[i])];
    if (base < 0) return -1;
    index = index * 4 + base;
  }
  return index;
}
static_assert(codon_index("ATG") == 35 && codon_index("TAA") == 10 && codon_index("ANG") == -1);

// Index of the reverse complement of codon c: the first and third nucleotides trade places and
// the XOR with 42 (binary 101010) complements each (T and A, C and G differ in their 2 bit).
constexpr int reverse_complement_codon(int c) {
  return ((c & 3) * 16 + (c & 12) + ((c / 16) & 3)) ^ 42;
}
static_assert(reverse_complement_codon(35) == 24 && reverse_complement_codon(10) == 2 &&
              reverse_complement_codon(63) == 21);

struct GeneticCode {
  int number = 0;
  // Per codon, indexed by codon_index(): the amino acid ('*' for a stop codon), and whether it
  // stops or may start translation.
  std::array<char, kCodonCount> amino_acids{};
  std::array<bool, kCodonCount> stop{};
  std::array<bool, kCodonCount> start{};
};

namespace internal {

// The codes as the usual 64-letter rows in T C A G order: amino acids ('*' a stop) and starts
// ('M' an initiation codon).
struct CodeRow {
  int number;
  const char* amino_acids;
  const char* starts;
};

inline constexpr CodeRow kRows[] = {
    {1, "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "---M------**--*----M---------------M----------------------------"},
    {2, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSS**VVVVAAAADDEEGGGG",
     "----------**--------------------MMMM----------**---M------------"},
    {3, "FFLLSSSSYY**CCWWTTTTPPPPHHQQRRRRIIMMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "----------**----------------------MM---------------M------------"},
    {4, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--MM------**-------M------------MMMM---------------M------------"},
    {5, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSSSVVVVAAAADDEEGGGG",
     "---M------**--------------------MMMM---------------M------------"},
    {6, "FFLLSSSSYYQQCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--------------*--------------------M----------------------------"},
    {9, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNNKSSSSVVVVAAAADDEEGGGG",
     "-----------------------------------M---------------M------------"},
    {10, "FFLLSSSSYY**CCCWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {11, "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "---M------**--*----M------------MMMM---------------M------------"},
    {12, "FFLLSSSSYY**CC*WLLLSPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-------------------M---------------M----------------------------"},
    {13, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSGGVVVVAAAADDEEGGGG",
     "---M------------------------------MM---------------M------------"},
    {14, "FFLLSSSSYYY*CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNNKSSSSVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {16, "FFLLSSSSYY*LCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {21, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNNKSSSSVVVVAAAADDEEGGGG",
     "-----------------------------------M---------------M------------"},
    {22, "FFLLSS*SYY*LCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {23, "FF*LSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--------------------------------M--M---------------M------------"},
    {24, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSSKVVVVAAAADDEEGGGG",
     "---M---------------M---------------M---------------M------------"},
    {25, "FFLLSSSSYY**CCGWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "---M-------------------------------M---------------M------------"},
};

inline constexpr std::size_t kCodes = sizeof kRows / sizeof kRows[0];

constexpr GeneticCode code_of(const CodeRow& row) {
  GeneticCode code;
  code.number = row.number;
  for (std::size_t i = 0; i < kCodonCount; ++i) {
    code.amino_acids[i] = row.amino_acids[i];
    code.stop[i] = row.amino_acids[i] == '*';
    code.start[i] = row.starts[i] == 'M';
  }
  return code;
}

inline constexpr std::array<GeneticCode, kCodes> kGeneticCodes = [] {
  std::array<GeneticCode, kCodes> codes{};
  for (std::size_t i = 0; i < kCodes; ++i) codes[i] = code_of(kRows[i]);
  return codes;
}();

}  // namespace internal

// The code with this number, or null when it is not one of the codes known here (1 to 6, 9 to
// 14, 16, 21 to 25).
constexpr const GeneticCode* find_genetic_code(int number) {
  for (const GeneticCode& code : internal::kGeneticCodes) {
    if (code.number == number) return &code;
  }
  return nullptr;
}

// The numbers of the codes known here, as a message lists them: "1-6, 9-14, 16, 21-25".
std::string known_genetic_codes();

// The standard code (1), whose amino acids and stops the matrix file's built-in codon table and
// the trainer's stop screen take.
inline constexpr const GeneticCode& kStandardCode = internal::kGeneticCodes[0];
static_assert(kStandardCode.number == 1);

// The protein of a coding sequence of whole codons, one letter a codon by `code`: the stop codon
// that ends it as '*', a codon with any letter other than A, C, G, T (upper case) as 'X'. A
// `start` codon reads as M, as translation begins with methionine whatever the codon.
std::string translate(std::string_view coding, const GeneticCode& code, bool start);

}  // namespace nucleotides
