// Writing the training files: whole or not at all.
#pragma once

#include <string>
#include <vector>

#include "extract.h"

namespace tallyprep {

// FASTA text of `entries`: ">header", then the sequence in lines of 70 letters.
std::string fasta_text(const std::vector<FastaEntry>& entries);

// Writes each text to its path through a temporary file in the same directory, renamed over the
// path only when every text is written, so no half-written file is left under any of the names.
// False on failure, with the file and reason in `error`; the temporary files are removed then.
[[nodiscard]] bool write_files_atomically(const std::vector<std::string>& paths,
                                          const std::vector<const std::string*>& texts,
                                          std::string& error);

}  // namespace tallyprep
