// The GenBank and EMBL flat-file reader: records with their CDS, gene, RNA and pseudogene features
// and the sequence after ORIGIN (GenBank) or SQ (EMBL).
#pragma once

#include <string>
#include <vector>

#include "annotation.h"
#include "seqio.h"

namespace annotation {

// One record of a flat file: its sequence and the features that occupy or code on it (features
// of other kinds are checked for a well-formed location and dropped).
struct FlatRecord {
  SequenceRecord sequence;
  std::vector<Feature> features;
};

// Reads GenBank or EMBL records one after the other. Each record's name is its
// ACCESSION.VERSION (GenBank VERSION, EMBL "ID   X; SV n"), or the LOCUS/ID name without one.
class FlatFileReader {
 public:
  enum class Status { kRecord, kEnd, kError };

  // Opens `path` holding `format` (kGenBank or kEmbl). False when it cannot be opened; `error`
  // then names the file and the reason.
  [[nodiscard]] bool open(const std::string& path, Format format, ReadError& error);
  // Reads `lines`, already opened, named `name` in errors.
  void open(LineReader lines, const std::string& name, Format format);

  // The next record into `record` (kRecord); kEnd after the last one; kError for a malformed
  // line or a file cut short, with file, line and message in `error`, or for a file that could
  // not be read to its end (a read error, damaged gzip data: kind kRead, no line). Features with
  // a part beyond the record's sequence come with bad_location set.
  [[nodiscard]] Status next(FlatRecord& record, ReadError& error);

  // Line of the LOCUS or ID line of the record next() gave last.
  std::size_t record_line() const { return record_line_; }

 private:
  bool fail(ReadError& error, const std::string& message, std::size_t line);
  bool add_sequence_line(const std::string& line, std::size_t from, FlatRecord& record,
                         ReadError& error);

  LineReader lines_;
  std::string path_;
  bool embl_ = false;
  std::string line_;  // the line being read, kept to reuse its storage
  std::size_t record_line_ = 0;
};

// Reads every record of a GenBank or EMBL file into `out` (sequences and features appended in
// input order). False on the first error, described in `error`; two records of one name are an
// error.
[[nodiscard]] bool read_flat_file(LineReader lines, const std::string& name, Format format,
                                  Annotation& out, ReadError& error);
[[nodiscard]] bool read_flat_file(const std::string& path, Format format, Annotation& out,
                                  ReadError& error);

}  // namespace annotation
