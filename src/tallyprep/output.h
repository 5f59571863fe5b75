// Writing the training files as FASTA.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "extract.h"
#include "orfs.h"

namespace tallyprep {

// Appends one FASTA record to `out`: ">header", then the sequence in lines of 70 letters.
void append_fasta(std::string& out, std::string_view header, std::string_view sequence);

// Writes FASTA records, as append_fasta() lays them out, to a stream it does not own, through a
// buffer of its own so that the stream sees few large writes.
class FastaWriter {
 public:
  explicit FastaWriter(std::FILE* out) : out_(out) {}
  FastaWriter(const FastaWriter&) = delete;
  FastaWriter& operator=(const FastaWriter&) = delete;

  void write(std::string_view header, std::string_view sequence);
  // Hands what is buffered to the stream. False when any write so far failed (errno tells why).
  [[nodiscard]] bool flush();

 private:
  static constexpr std::size_t kFlushAt = std::size_t{1} << 20;
  std::FILE* out_;
  std::string buffer_;
  bool failed_ = false;
};

// Writes `entries` to `out` as append_fasta() lays them out. False when a write failed (errno
// tells why).
[[nodiscard]] bool write_fasta(std::FILE* out, const std::vector<FastaEntry>& entries);

}  // namespace tallyprep
