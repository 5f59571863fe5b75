// FASTA records in lines of 70 letters.
#include "output.h"

#include <algorithm>

namespace tallyprep {

constexpr std::size_t kLineLength = 70;

bool write_fasta(std::FILE* out, const std::vector<FastaEntry>& entries) {
  for (const FastaEntry& e : entries) {
    std::fputc('>', out);
    std::fwrite(e.header.data(), 1, e.header.size(), out);
    std::fputc('\n', out);
    for (std::size_t i = 0; i < e.sequence.size(); i += kLineLength) {
      const std::size_t n = std::min(kLineLength, e.sequence.size() - i);
      std::fwrite(e.sequence.data() + i, 1, n, out);
      if (std::fputc('\n', out) == EOF) return false;
    }
  }
  return std::ferror(out) == 0;
}

}  // namespace tallyprep
