// Decompression of gzip input for the readers: one member after another (as gzip and bgzip
// write them) until the input ends, every member's checksum and length verified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "seqio.h"

namespace seqio {

class GzipReader {
 public:
  enum class Error : std::uint8_t {
    kNone,
    kRead,       // the compressed file could not be read
    kCorrupt,    // not valid gzip data, or a checksum or length that does not match
    kTruncated,  // the input ends inside a member
    kNoMemory,
  };

  // Reads compressed data from `file`, which the caller keeps open; `prefix` holds the first
  // `n` bytes of that data, already read from `file`. Null when no memory can be had.
  static std::unique_ptr<GzipReader> create(std::FILE* file, const unsigned char* prefix,
                                            std::size_t n);
  ~GzipReader();
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Fills `out` with up to `n` decompressed bytes. Returns how many; 0 at the end of the last
  // member, or on a failure (error() tells which).
  std::size_t read(unsigned char* out, std::size_t n);
  Error error() const { return error_; }
  // What went wrong, as a short text; empty when nothing did.
  const char* detail() const { return detail_; }
  // Compressed bytes read from the file so far, the prefix not counted.
  std::uint64_t bytes_read() const { return bytes_read_; }

  struct State;  // the decompressing library's own state

 private:
  GzipReader() = default;
  bool fill();  // more compressed input; false at its end or on a read error
  bool fail(Error error, const char* detail);

  std::FILE* file_ = nullptr;
  std::unique_ptr<unsigned char[]> in_;
  std::size_t in_capacity_ = 0;
  std::size_t in_pos_ = 0;   // next compressed byte of in_
  std::size_t in_size_ = 0;  // compressed bytes in in_
  bool in_eof_ = false;      // the file has no more bytes
  std::uint64_t bytes_read_ = 0;
  bool between_members_ = false;  // no member is open: the next byte starts one, if any
  std::unique_ptr<State> state_;
  Error error_ = Error::kNone;
  const char* detail_ = "";
};

}  // namespace seqio
