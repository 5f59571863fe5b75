// FASTA record reader of the trainer: turns a FASTA stream into records, one per call, by the
// lenient lexical rules of the training files (a '>' starts a header anywhere, a comma ends a
// record, every byte that cannot stand in a sequence is skipped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "inflate.h"

namespace seqtally {

// The sequence bytes of one record. Absent until the record's first sequence byte arrives; when
// present, a NUL-terminated text of size() bytes that the owner may change in place.
class SequenceText {
 public:
  SequenceText() = default;
  SequenceText(const SequenceText&) = delete;
  SequenceText& operator=(const SequenceText&) = delete;
  SequenceText(SequenceText&& other) noexcept { *this = std::move(other); }
  SequenceText& operator=(SequenceText&& other) noexcept {
    buffer_ = std::move(other.buffer_);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    present_ = std::exchange(other.present_, false);
    return *this;
  }

  bool present() const { return present_; }
  std::size_t size() const { return size_; }
  char* data() { return present_ ? buffer_.get() : nullptr; }
  const char* c_str() const { return present_ ? buffer_.get() : nullptr; }
  std::string str() const { return present_ ? std::string(buffer_.get(), size_) : std::string(); }

  // Makes the text absent again; the storage is kept for the next record.
  void reset() {
    present_ = false;
    size_ = 0;
  }
  // Makes room for `extra` more bytes and the terminator. False when no memory can be had.
  [[nodiscard]] bool reserve_extra(std::size_t extra);
  // Room for writing: valid for the bytes made room for by reserve_extra.
  char* tail() { return buffer_.get() + size_; }
  // Takes `count` bytes written at tail(); the text becomes present when count > 0. Bytes
  // written past them are dropped: the terminator is put back.
  void commit(std::size_t count) {
    if (count > 0) {
      present_ = true;
      size_ += count;
    }
    if (present_) buffer_[size_] = '\0';
  }

 private:
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;  // bytes of buffer_, terminator included
  std::size_t size_ = 0;
  bool present_ = false;
};

// One FASTA record.
struct FastaRecord {
  // What followed the '>' of the record's header lines, joined without separator; each line
  // contributes its text up to a NUL byte, if it holds one. Empty when there was no header line.
  std::string header;
  // The sequence bytes in input order, case kept: nucleotide letters, ambiguity letters and '*'.
  SequenceText sequence;
};

// Releases a record handed out by FastaReader::fetch_fasta(); null is allowed.
void free_fasta(FastaRecord* record);
struct FastaDeleter {
  void operator()(FastaRecord* record) const { free_fasta(record); }
};
using FastaPtr = std::unique_ptr<FastaRecord, FastaDeleter>;

enum class ReaderFailure : std::uint8_t {
  kNone,
  kRead,      // the input could not be read (e.g. the path names a directory)
  kNoMemory,  // no memory for the input block or a record
  kCorrupt,   // compressed input that is damaged or cut short
};

// Reads records from one input at a time. Input is taken in large blocks (a terminal one line at
// a time) and scanned byte by byte through a class table. Input that begins with the gzip magic
// bytes is decompressed on the way, whatever its name; it gives the same records as the
// uncompressed file.
class FastaReader {
 public:
  static constexpr std::size_t kReadBlock = std::size_t{1} << 20;

  // block_size: bytes asked for per read; small values serve tests of block boundaries.
  explicit FastaReader(std::size_t block_size = kReadBlock);
  ~FastaReader();
  FastaReader(const FastaReader&) = delete;
  FastaReader& operator=(const FastaReader&) = delete;

  // Closes the current input, then opens the named file for reading. Returns 1 when it was
  // opened, 0 when not (fetch_fasta then returns nothing).
  int set_fasta_db(const char* path);
  // Closes the current input and reads from `stream` instead, from its current position; the
  // reader closes the stream later when `owned`. Returns 1, or 0 for a null stream.
  int set_fasta_stream(std::FILE* stream, bool owned);

  // Fills `record` with the next record, reusing its storage. Returns false when no input is
  // open, the input is exhausted or it failed (see failure()). The record handed out together
  // with the end of input holds whatever came after the previous record, possibly nothing.
  [[nodiscard]] bool fetch_fasta(FastaRecord& record);
  // The same in a new record that the caller owns; null when there is none.
  [[nodiscard]] FastaPtr fetch_fasta();

  // Why the last fetch_fasta() returned nothing, when it was not a clean end.
  ReaderFailure failure() const { return failure_; }
  // For kCorrupt: what is wrong with the compressed input, as a short text.
  const char* failure_detail() const { return gzip_ ? gzip_->detail() : ""; }

 private:
  enum class Mode : std::uint8_t {
    kBody,        // between header lines: sequence bytes, separators, skipped bytes
    kHeader,      // inside a header line, appending to the header text
    kHeaderRest,  // inside a header line after a NUL byte: the rest of the line is dropped
  };
  void close();
  bool refill();  // false at the end of input or on a failure
  bool read_plain();
  bool read_gzip();
  void check_whole_file_read();  // at the end of input: a file that shrank is a read failure

  std::FILE* db_ = nullptr;
  bool owns_db_ = false;
  bool okay_ = true;    // exhausted, failed, or never opened
  bool state_ = false;  // the record under construction already holds a sequence byte
  bool terminal_ = false;
  bool sniffed_ = false;  // the first block was looked at for the gzip magic bytes
  std::int64_t expected_size_ = -1;  // size of a regular file when it was opened, else -1
  std::uint64_t plain_bytes_read_ = 0;  // bytes read from the file by read_plain()
  std::unique_ptr<GzipReader> gzip_;  // present while the input is gzip-compressed
  Mode mode_ = Mode::kBody;
  ReaderFailure failure_ = ReaderFailure::kNone;
  std::size_t block_size_;
  std::unique_ptr<char[]> block_;
  std::size_t pos_ = 0;  // next unscanned byte of block_
  std::size_t end_ = 0;  // bytes of block_ filled by the last read
};

}  // namespace seqtally
