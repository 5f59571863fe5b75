// Messages about the genetic codes, and translation.
#include "genetic_code.h"

namespace nucleotides {

std::string known_genetic_codes() {
  std::string out;
  std::size_t i = 0;
  const auto& codes = internal::kGeneticCodes;
  while (i < codes.size()) {
    // A run grows while the next number is exactly one higher, so 6 followed by 9 closes "1-6".
    // The ranges come out right only while the table stays in ascending order.
    std::size_t j = i;
    while (j + 1 < codes.size() && codes[j + 1].number == codes[j].number + 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(codes[i].number);
    if (j > i) {
      out += '-';
      out += std::to_string(codes[j].number);
    }
    i = j + 1;
  }
  return out;
}

std::string translate(std::string_view coding, const GeneticCode& code, bool start) {
  std::string protein;
  protein.reserve(coding.size() / 3);
  // One or two letters left over at the end give no output.
  for (std::size_t i = 0; i + 3 <= coding.size(); i += 3) {
    const int c = codon_index(coding.substr(i, 3));
    protein += c < 0 ? 'X' : code.amino_acids[static_cast<std::size_t>(c)];
  }
  // An unreadable first codon stays X, even when it is marked as a start.
  if (start && !protein.empty() && protein[0] != 'X') protein[0] = 'M';
  return protein;
}

}  // namespace nucleotides
