// Nucleotide utilities of the trainer.
#include "seqmanip.h"

#include <algorithm>
#include <cstring>

namespace seqtally {

void reverse_complement(char* s, std::size_t n) {
  std::reverse(s, s + n);
  for (std::size_t i = 0; i < n; ++i) s[i] = rc_map[static_cast<unsigned char>(s[i])];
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

bool is_codon(const char* at, const char* codon) {
  for (int i = 0; i < 3; ++i) {
    char c = at[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != codon[i]) return false;
  }
  return true;
}

}  // namespace

int has_internal_stop(const char* s, std::size_t length, bool flag) {
  if (length <= 3) return 0;
  const std::size_t m = length - 3;
  for (std::size_t offset = 0; offset < m; offset += 3) {
    const char* codon = s + offset;
    if (!flag && is_codon(codon, "tga")) return 1;
    if (is_codon(codon, "tag") || is_codon(codon, "taa")) return 1;
  }
  return 0;
}

int has_internal_stop(const char* s, bool flag) {
  return has_internal_stop(s, std::strlen(s), flag);
}

}  // namespace seqtally
