// The genome reader: a FASTA file of the sequences an annotation refers to, or of a bare genome.
#pragma once

#include <string>
#include <vector>

#include "annotation.h"

namespace tallyprep {

// Appends every record of the FASTA file `path` (plain or gzip) to `out`: name = the first word of
// the header, letters upper case, blanks and line ends dropped. Any other byte in a sequence
// line, a header without a name, sequence before the first header or a name used twice is an
// error with file and line. False on failure, described in `error` (line 0: the file could not
// be opened or read).
[[nodiscard]] bool read_fasta(const std::string& path, std::vector<SequenceRecord>& out,
                              ReadError& error);

}  // namespace tallyprep
