// Input files of tallyprep: lines of plain or gzip files, and the format told by their content.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string>

#include "annotation.h"

namespace tallyprep {

enum class InputFormat { kGenBank, kEmbl, kGff3, kFasta, kEmpty, kUnknown };

// Lines of one file, plain or gzip (zlib passes plain files through). Never throws.
class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens `path`; false when it cannot be opened (the reason is in errno).
  [[nodiscard]] bool open(const std::string& path);
  // The next line without its line end (LF, CR LF); false at the end of the file or on a read
  // error (read_failed() tells them apart).
  [[nodiscard]] bool next(std::string& line);
  // Number of the line last returned by next(), from 1.
  std::size_t line_number() const { return line_number_; }
  // A read or decompression error, not a clean end; its text is in error_text().
  bool read_failed() const { return read_failed_; }
  const std::string& error_text() const { return error_text_; }

 private:
  bool fill();

  gzFile file_ = nullptr;
  static constexpr std::size_t kBufferSize = 1 << 17;
  std::string buffer_;  // kBufferSize bytes once opened
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool read_failed_ = false;
  std::string error_text_;
  std::size_t line_number_ = 0;
};

// What a file holds, by its first line that is not blank: "LOCUS" (GenBank), "ID   " (EMBL),
// "##gff-version 3" (GFF3), ">" (FASTA). kEmpty for a file of blank lines only. False when the
// file cannot be opened (kind kOpen) or read (kRead); `error` then holds the reason.
[[nodiscard]] bool detect_format(const std::string& path, InputFormat& format, ReadError& error);

const char* format_name(InputFormat format);

}  // namespace tallyprep
