// The genome reader: FASTA sequences from a file, or from text in memory (the ##FASTA section of
// a GFF3 file), under one set of rules and messages wherever a genome comes from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "annotation.h"
#include "input.h"

namespace tallyprep {

// Builds genome records from FASTA lines fed one at a time. A '>' line begins a record named by
// the first word of the header (words end at a blank or a tab); the other lines hold letters
// (kept upper case) and blanks (dropped); a line of blanks before the first header is allowed.
// A header without a name or with a CR inside (lines ended by CR alone), letters before the
// first header, any other byte in a sequence line and a name used twice are errors with the file
// and line.
class FastaGenomeParser {
 public:
  // Appends records to `out`, which must outlive the parser; names already in `out` count as
  // taken. `file` names the input in errors.
  FastaGenomeParser(std::string file, std::vector<SequenceRecord>& out);

  // One line without its line end; `line_number` counts from 1 in the file. False on an error,
  // described in `error`; the parser must not be fed again after that.
  [[nodiscard]] bool add_line(std::string_view line, std::size_t line_number, ReadError& error);
  // Completes the last record; call it after the last line. The sequence of a record reaches
  // `out` only when the next header or finish() comes.
  void finish();

 private:
  void complete_record();

  std::string file_;
  std::vector<SequenceRecord>& out_;
  std::unordered_map<std::string, std::size_t> header_line_;  // name -> its header's line (0
                                                              // for records already in out_)
  SequenceRecord* current_ = nullptr;                         // the record being read
  // The letters of the current record so far. They are copied into the record once it is
  // complete, so that each sequence takes exactly its length (a string grown a letter at a time
  // holds up to twice that); the buffer keeps its room for the next record.
  std::string pending_;
};

// Appends every record of the FASTA file `path` (plain or gzip) to `out`, by the rules of
// FastaGenomeParser. False on failure, described in `error`: kind kOpen when the file cannot be
// opened, kRead when it cannot be read to its end (both without a line), kContent with the line
// for what the file holds.
[[nodiscard]] bool read_fasta(const std::string& path, std::vector<SequenceRecord>& out,
                              ReadError& error);
// The same for lines already opened, named `name` in errors.
[[nodiscard]] bool read_fasta(LineReader& lines, const std::string& name,
                              std::vector<SequenceRecord>& out, ReadError& error);

// The same for FASTA text in memory named `file`, whose first line is line `first_line` of that
// file. Lines end at LF, with a CR before it dropped.
[[nodiscard]] bool read_fasta_text(std::string_view text, const std::string& file,
                                   std::size_t first_line, std::vector<SequenceRecord>& out,
                                   ReadError& error);

}  // namespace tallyprep
