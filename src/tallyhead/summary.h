// The summary program's run: the name, author, order and notes of matrix files.
#pragma once

#include <string>
#include <vector>

namespace tallyhead {

// Summarises the files named, each resolved along MATPATH, the installation's matrix directory
// and the current directory, on standard output: as text (with `all` also the copyright notice,
// the date and the maker), or with `json` one JSON object a line. A name not found is told of
// (on standard output among text, on standard error among JSON lines); the loader's own texts
// never show. Returns the exit status: failure when a name was not found or not loaded, or
// standard output could not be written.
int summarize_files(const std::vector<std::string>& files, bool json, bool all);

}  // namespace tallyhead
