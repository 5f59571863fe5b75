// Writing the training files as FASTA.
#pragma once

#include <cstdio>
#include <vector>

#include "extract.h"

namespace tallyprep {

// Writes `entries` to `out`: ">header", then the sequence in lines of 70 letters. False when a
// write failed (errno tells why).
[[nodiscard]] bool write_fasta(std::FILE* out, const std::vector<FastaEntry>& entries);

}  // namespace tallyprep
