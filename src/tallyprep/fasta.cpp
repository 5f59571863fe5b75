// A strict FASTA reader for genomes: every byte is a letter, a blank or a header.
#include "fasta.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "input.h"

namespace tallyprep {

// Reads a FASTA file line by line, appending a record to `out` at each header and adding the
// letters that follow to it. The first fault ends the reading with its line number, and records
// appended by then stay in `out`. Names already in `out` count as used.
bool read_fasta(const std::string& path, std::vector<SequenceRecord>& out, ReadError& error) {
  LineReader lines;
  errno = 0;
  if (!lines.open(path)) {
    error = {path, 0, std::strerror(errno), ReadError::Kind::kOpen};
    return false;
  }
  std::unordered_set<std::string> names;
  for (const SequenceRecord& r : out) names.insert(r.name);
  std::string line;
  SequenceRecord* current = nullptr;
  while (lines.next(line)) {
    if (!line.empty() && line[0] == '>') {
      std::size_t b = line.find_first_not_of(" \t", 1);
      if (b == std::string::npos) {
        error = {path, lines.line_number(), "header without a name"};
        return false;
      }
      std::size_t e = line.find_first_of(" \t", b);
      std::string name = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
      if (!names.insert(name).second) {
        error = {path, lines.line_number(), "sequence name \"" + name + "\" used twice"};
        return false;
      }
      out.push_back(SequenceRecord{name, {}, false});
      // Taken anew after each push_back, which may move the records and leave the old pointer
      // dangling.
      current = &out.back();
      continue;
    }
    for (char c : line) {
      // Skipped before the test for a header, so blank lines may precede the first one.
      if (c == ' ' || c == '\t') continue;
      bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if (!letter || current == nullptr) {
        error = {path, lines.line_number(),
                 current == nullptr
                     ? "sequence before the first header line"
                     : std::string("unexpected character '") + c + "' in a sequence line"};
        return false;
      }
      // Clearing bit 0x20 turns 'a' (0x61) into 'A' (0x41) and leaves upper-case letters alone.
      current->sequence.push_back(static_cast<char>(c & ~0x20));
    }
  }
  // The loop also ends when reading fails, so without this test a truncated genome would pass as
  // complete.
  if (lines.read_failed()) {
    error = {path, 0, lines.error_text(), ReadError::Kind::kRead};
    return false;
  }
  return true;
}

}  // namespace tallyprep
