// Completing codon flag tables between each codon and its reverse complement.
#include "codon_internal.h"

namespace matrixfile {

void complement_codon_flags(std::span<std::uint8_t, kCodonCount> flags) {
  for (int c = 0; c < kCodonCount; ++c) {
    int r = internal::reverse_complement_codon(c);
    flags[r] = static_cast<std::uint8_t>(flags[r] | (flags[c] & 15) * 16);
    flags[c] = static_cast<std::uint8_t>(flags[c] | flags[r] / 16);
  }
}

}  // namespace matrixfile
