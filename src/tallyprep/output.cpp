// FASTA records in lines of 70 letters.
#include "output.h"

#include <algorithm>

namespace tallyprep {

// Records are laid out in a string and reach the stream in large pieces: write() appends to the
// buffer and flushes it at kFlushAt, and the remainder goes out only when the caller calls
// flush(). A failed write is remembered, so later flushes also return false.
constexpr std::size_t kLineLength = 70;

void append_fasta(std::string& out, std::string_view header, std::string_view sequence) {
  const std::size_t lines = (sequence.size() + kLineLength - 1) / kLineLength;
  const std::size_t at = out.size();
  // The 2 is for '>' and the header's newline; 150 letters take 3 lines, hence 3 more newlines,
  // and an empty sequence adds none.
  out.resize(at + header.size() + 2 + sequence.size() + lines);
  char* p = out.data() + at;
  *p++ = '>';
  p = std::copy(header.begin(), header.end(), p);
  *p++ = '\n';
  for (std::size_t i = 0; i < sequence.size(); i += kLineLength) {
    const std::size_t n = std::min(kLineLength, sequence.size() - i);
    p = std::copy_n(sequence.data() + i, n, p);
    *p++ = '\n';
  }
}

void FastaWriter::write(std::string_view header, std::string_view sequence) {
  append_fasta(buffer_, header, sequence);
  if (buffer_.size() >= kFlushAt) failed_ = !flush() || failed_;
}

bool FastaWriter::flush() {
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) {
    failed_ = true;
  }
  buffer_.clear();
  return !failed_ && std::ferror(out_) == 0;
}

bool write_fasta(std::FILE* out, const std::vector<FastaEntry>& entries) {
  FastaWriter writer(out);
  for (const FastaEntry& e : entries) writer.write(e.header, e.sequence);
  return writer.flush();
}

}  // namespace tallyprep
