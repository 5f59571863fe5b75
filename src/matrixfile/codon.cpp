// Completing codon flag tables between each codon and its reverse complement; telling the
// built-in tables from others.
#include <cstring>

#include "codon_internal.h"

namespace matrixfile {

void complement_codon_flags(std::span<std::uint8_t, kCodonCount> flags) {
  for (int c = 0; c < kCodonCount; ++c) {
    int r = internal::reverse_complement_codon(c);
    flags[r] = static_cast<std::uint8_t>(flags[r] | (flags[c] & 15) * 16);
    flags[c] = static_cast<std::uint8_t>(flags[c] | flags[r] / 16);
  }
}

bool has_default_codon_tables(const MatrixModel& model) {
  return model.codon_letters && model.codon_flags &&
         std::memcmp(model.codon_letters.get(), internal::kDefaultCodonLetters.data(),
                     kCodonCount) == 0 &&
         std::memcmp(model.codon_flags.get(), internal::kDefaultCodonFlags.data(), kCodonCount) ==
             0;
}

}  // namespace matrixfile
