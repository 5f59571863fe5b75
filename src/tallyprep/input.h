// Input files of tallyprep: lines of plain or gzip files, and the format told by their content.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "annotation.h"

namespace tallyprep {

enum class InputFormat { kGenBank, kEmbl, kGff3, kFasta, kEmpty, kUnknown };

// Lines of one input, plain or gzip (zlib passes plain input through). Never throws.
class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&& other) noexcept;

  // Opens `path`; false when it cannot be opened (the reason is in errno).
  [[nodiscard]] bool open(const std::string& path);
  // Reads from the file descriptor `fd`, which the reader closes; any stream will do (a pipe, a
  // FIFO, standard input duplicated). False when zlib cannot take it (errno tells why).
  [[nodiscard]] bool open_fd(int fd);
  // The bytes that the next lines come from, as far as one read brings them (decompressed),
  // without taking them: what tells the format. Empty at the end of the input or on a failure.
  std::string_view peek();
  // The next line without its line end (LF, CR LF); false at the end of the file or on a read
  // error (read_failed() tells them apart).
  [[nodiscard]] bool next(std::string& line);
  // The same as a view into the reader's buffer, valid until the next call of next() or peek().
  [[nodiscard]] bool next(std::string_view& line);
  // Number of the line last returned by next(), from 1.
  std::size_t line_number() const { return line_number_; }
  // A read or decompression error, not a clean end; its text is in error_text().
  bool read_failed() const { return read_failed_; }
  const std::string& error_text() const { return error_text_; }

 private:
  bool fill();
  void close();

  gzFile file_ = nullptr;
  // zlib's own buffer; a read of at least twice that much bypasses it for input that is not
  // compressed. The reader's buffer begins at kBufferSize, cheap for the many small files of
  // tests and fuzzing, and grows to kLargeBufferSize once the input has given kBufferSize bytes,
  // so that long inputs are read straight into it.
  static constexpr unsigned kZlibBufferSize = 1 << 17;
  static constexpr std::size_t kBufferSize = 1 << 17;
  static constexpr std::size_t kLargeBufferSize = 1 << 20;
  std::string buffer_;            // kBufferSize bytes or more once opened
  std::uint64_t bytes_read_ = 0;  // from the input so far (decompressed)
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool read_failed_ = false;
  std::string error_text_;
  std::size_t line_number_ = 0;
};

// What an input holds, by its first line that is not blank: "LOCUS" (GenBank), "ID   " (EMBL),
// "##gff-version 3" (GFF3), ">" (FASTA); kEmpty for blank lines only, kUnknown for anything
// else. Looks at what lines.peek() gives and takes nothing from `lines`. False when the input
// cannot be read (kind kRead, `error` names `name`).
[[nodiscard]] bool detect_format(LineReader& lines, const std::string& name, InputFormat& format,
                                 ReadError& error);

const char* format_name(InputFormat format);

}  // namespace tallyprep
