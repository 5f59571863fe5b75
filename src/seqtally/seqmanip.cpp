// Nucleotide utilities of the trainer.
#include "seqmanip.h"

#include <cstring>

namespace seqtally {

void reverse_complement(char* s, std::size_t n) {
  // Both ends at once: one pass over the text instead of a reversal and a mapping pass.
  for (std::size_t i = 0, j = n; i + 1 < j; ++i) {
    --j;
    const char front = s[i];
    s[i] = rc_map[static_cast<unsigned char>(s[j])];
    s[j] = rc_map[static_cast<unsigned char>(front)];
  }
  if (n % 2 == 1) s[n / 2] = rc_map[static_cast<unsigned char>(s[n / 2])];
}

void reverse_complement(char* s) { reverse_complement(s, std::strlen(s)); }

std::int64_t oligo_index(const char* w, int k) {
  std::int64_t index = 0;
  for (int i = 0; i < k; ++i) {
    const std::int8_t code = kBaseIndex[static_cast<unsigned char>(w[i])];
    if (code < 0) return -1;
    index = index << 2 | code;
  }
  return index;
}

namespace {

// The three letters of a codon with their case folded, in one integer. Setting bit 0x20 folds
// 'T' to 't', and no other byte but 't' itself; the same holds for 'a' and 'g', so comparing with
// the codes of lower-case stop codons ignores case and nothing else.
inline std::uint32_t folded_codon(const char* c) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 16 |
          static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
          static_cast<unsigned char>(c[2])) |
         0x202020;
}
constexpr std::uint32_t codon_code(const char (&c)[4]) {
  return static_cast<std::uint32_t>(c[0]) << 16 | static_cast<std::uint32_t>(c[1]) << 8 |
         static_cast<std::uint32_t>(c[2]);
}
constexpr std::uint32_t kTag = codon_code("tag"), kTaa = codon_code("taa"),
                        kTga = codon_code("tga");

}  // namespace

int has_internal_stop(const char* s, std::size_t length, bool flag) {
  if (length <= 3) return 0;
  const std::size_t m = length - 3;
  // Without TGA in the set, its code is replaced by one that no codon folds to.
  const std::uint32_t tga = flag ? 0 : kTga;
  for (std::size_t offset = 0; offset < m; offset += 3) {
    const std::uint32_t codon = folded_codon(s + offset);
    // Non-short-circuit ORs: one predictable branch per codon.
    if ((codon == kTag) | (codon == kTaa) | (codon == tga)) return 1;
  }
  return 0;
}

int has_internal_stop(const char* s, bool flag) {
  return has_internal_stop(s, std::strlen(s), flag);
}

}  // namespace seqtally
