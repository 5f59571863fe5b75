// The built-in codon tables every model starts with.
#pragma once

#include <array>
#include <cstdint>

#include "genetic_code.h"
#include "matrixfile.h"

namespace matrixfile::internal {

using nucleotides::reverse_complement_codon;
static_assert(kCodonCount == nucleotides::kCodonCount);

// The standard genetic code in codon index order.
inline constexpr std::array<char, kCodonCount> kDefaultCodonLetters =
    nucleotides::kStandardCode.amino_acids;

// ATG starts, GTG rarely starts, the standard code's stop codons (TAA TAG TGA) stop; the high half
// marks their reverse complements.
inline constexpr std::array<std::uint8_t, kCodonCount> kDefaultCodonFlags = [] {
  std::array<std::uint8_t, kCodonCount> flags{};
  const int start = nucleotides::codon_index("ATG"), rare = nucleotides::codon_index("GTG");
  flags[static_cast<std::size_t>(start)] = kFlagStart;
  flags[static_cast<std::size_t>(rare)] = kFlagRareStart;
  flags[static_cast<std::size_t>(reverse_complement_codon(start))] = kFlagComplementStart;
  flags[static_cast<std::size_t>(reverse_complement_codon(rare))] = kFlagComplementRareStart;
  for (int c = 0; c < kCodonCount; ++c) {
    if (!nucleotides::kStandardCode.stop[static_cast<std::size_t>(c)]) continue;
    flags[static_cast<std::size_t>(c)] |= kFlagStop;
    flags[static_cast<std::size_t>(reverse_complement_codon(c))] |= kFlagComplementStop;
  }
  return flags;
}();
static_assert(kDefaultCodonFlags[10] == kFlagStop && kDefaultCodonFlags[14] == kFlagStop &&
              kDefaultCodonFlags[6] == kFlagComplementStop &&
              kDefaultCodonFlags[24] == kFlagComplementStart);

}  // namespace matrixfile::internal
