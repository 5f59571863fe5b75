// The trainer's screen of coding records for stop codons read in frame before the last codon.
#pragma once

#include <cstddef>

namespace seqtally {

// 1 when one of the codons at offsets 0, 3, 6, ... below length - 3 is a stop codon, else 0; the
// last full codon and a trailing partial codon are never examined. The stop codons are those of
// the standard genetic code: with `flag` set TAG and TAA, without it TGA, TAG and TAA; case is
// ignored and U is read as T, as the counters read it (UAG and uaa are stops).
int has_internal_stop(const char* s, std::size_t length, bool flag);

}  // namespace seqtally
