// The built-in codon tables every model starts with.
#pragma once

#include <array>
#include <cstdint>

#include "matrixfile.h"

namespace matrixfile::internal {

// Index of the reverse complement of codon c: the first and third nucleotides trade places and
// the XOR with 42 (binary 101010) complements each (T and A, C and G differ in their 2 bit).
constexpr int reverse_complement_codon(int c) {
  return ((c & 3) * 16 + (c & 12) + ((c / 16) & 3)) ^ 42;
}
static_assert(reverse_complement_codon(35) == 24 && reverse_complement_codon(10) == 2 &&
              reverse_complement_codon(63) == 21);

// The standard genetic code in codon index order.
inline constexpr char kDefaultCodonLetters[] =
    "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG";
static_assert(sizeof(kDefaultCodonLetters) == kCodonCount + 1);

// ATG starts, GTG rarely starts, TAA TAG TGA stop; the high half marks their reverse complements.
inline constexpr std::array<std::uint8_t, kCodonCount> kDefaultCodonFlags = [] {
  std::array<std::uint8_t, kCodonCount> flags{};
  flags[35] = kFlagStart;                // ATG
  flags[51] = kFlagRareStart;            // GTG
  flags[10] = kFlagStop;                 // TAA
  flags[11] = kFlagStop;                 // TAG
  flags[14] = kFlagStop;                 // TGA
  flags[24] = kFlagComplementStart;      // CAT
  flags[25] = kFlagComplementRareStart;  // CAC
  flags[2] = kFlagComplementStop;        // TTA
  flags[18] = kFlagComplementStop;       // CTA
  flags[6] = kFlagComplementStop;        // TCA
  return flags;
}();

}  // namespace matrixfile::internal
