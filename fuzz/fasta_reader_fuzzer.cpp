// libFuzzer target: the trainer's FASTA reader, bytes in, every record out. The input is read
// as a file, as the trainer reads it, twice: once in large blocks and once in blocks of a few
// bytes, which must give the same records. Plain input must also give the records of a direct
// transcription of the reader's lexical rules. Input that begins with the gzip magic bytes is
// decompressed by the reader, which must accept it exactly when zlib does; the records are then
// those of the rules applied to what zlib gives.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "inflate.h"
#include "memory_file.h"
#include "seqio.h"

namespace {

using seqio::FastaReader;
using seqio::FastaRecord;
using seqio::ReaderFailure;

struct Rec {
  std::string header;
  std::optional<std::string> sequence;
  bool operator==(const Rec&) const = default;
};

struct Outcome {
  std::vector<Rec> records;
  ReaderFailure failure = ReaderFailure::kNone;
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool is_sequence_byte(unsigned char c) {
  static constexpr char kLetters[] = "ACGTUBDHKMNRSVWXYacgtubdhkmnrsvwxy*";
  return c != '\0' && std::char_traits<char>::find(kLetters, sizeof kLetters - 1,
                                                   static_cast<char>(c)) != nullptr;
}

Outcome read_all(FastaReader& reader, const char* path) {
  Outcome outcome;
  if (reader.set_fasta_db(path) != 1) fail("set_fasta_db could not open the input");
  FastaRecord record;
  while (reader.fetch_fasta(record)) {
    const bool present = record.sequence.present();
    if (present != (record.sequence.c_str() != nullptr) || present != (record.sequence.size() > 0))
      fail("a sequence is present exactly when it holds bytes");
    if (present && record.sequence.c_str()[record.sequence.size()] != '\0')
      fail("a sequence is terminated");
    outcome.records.push_back(
        {record.header, present ? std::optional(record.sequence.str()) : std::nullopt});
  }
  if (reader.fetch_fasta(record)) fail("an exhausted input gives no more records");
  outcome.failure = reader.failure();
  reader.set_fasta_stream(nullptr, false);  // closes the input
  return outcome;
}

// The lexical rules, one byte at a time: '>' starts a header line (ending the record first
// when it holds sequence), a comma ends the record, sequence letters are kept, all else is
// skipped; a header line's text ends at CR, LF or NUL, and after a NUL the rest of the line
// is dropped. The end of input hands out the record gathered so far.
std::vector<Rec> reference_records(const std::uint8_t* data, std::size_t size) {
  enum { kBody, kHeader, kHeaderRest } mode = kBody;
  std::vector<Rec> records;
  Rec current;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = data[i];
    if (mode == kHeader) {
      if (c == '\n' || c == '\r') {
        mode = kBody;
      } else if (c == '\0') {
        mode = kHeaderRest;
      } else {
        current.header += static_cast<char>(c);
      }
    } else if (mode == kHeaderRest) {
      if (c == '\n' || c == '\r') mode = kBody;
    } else if (c == '>') {
      if (current.sequence) {
        records.push_back(current);
        current = Rec();
      }
      mode = kHeader;
    } else if (c == ',') {
      records.push_back(current);
      current = Rec();
    } else if (is_sequence_byte(c)) {
      if (!current.sequence) current.sequence.emplace();
      *current.sequence += static_cast<char>(c);
    }
  }
  records.push_back(current);
  return records;
}

// Every gzip member of the input, one after another, as zlib decompresses them; nullopt when
// zlib finds the input damaged, cut short or followed by anything but another member.
std::optional<std::string> zlib_members(const std::uint8_t* data, std::size_t size) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) fail("inflateInit2");
  std::string out;
  unsigned char buffer[1 << 14];
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int ret = Z_OK;
  while (ret == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    ret = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
    if (ret == Z_STREAM_END && z.avail_in > 0) ret = inflateReset(&z);    // the next member
    if (ret == Z_BUF_ERROR && z.avail_in == 0 && z.avail_out > 0) break;  // cut short
  }
  inflateEnd(&z);
  if (ret != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile file("fasta");
  static FastaReader large_blocks;  // the trainer's block size
  static FastaReader small_blocks[] = {FastaReader(1), FastaReader(2), FastaReader(3),
                                       FastaReader(7), FastaReader(64)};

  const char* path = file.set(data, size);
  const int free_descriptor = fuzz::lowest_free_descriptor();
  const Outcome whole = read_all(large_blocks, path);
  const Outcome split = read_all(small_blocks[size % std::size(small_blocks)], path);
  // Records read before a failure are never used: compare them only after a clean end.
  if (whole.failure != split.failure) {
    std::fprintf(stderr, "failure %d with large reads, %d with small ones\n",
                 static_cast<int>(whole.failure), static_cast<int>(split.failure));
    fail("the outcome depends on the size of the reads");
  }
  if (whole.failure == ReaderFailure::kNone && whole.records != split.records)
    fail("the records depend on the size of the reads");
  if (!seqio::has_gzip_magic(data, size)) {
    if (whole.failure != ReaderFailure::kNone) fail("plain input from a file cannot fail");
    if (whole.records != reference_records(data, size)) fail("records differ from the rules");
  } else {
    const std::optional<std::string> text = zlib_members(data, size);
    if (whole.failure == ReaderFailure::kNone) {
      if (!text) fail("the reader accepted gzip input that zlib refuses");
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
      if (whole.records != reference_records(bytes, text->size()))
        fail("records of gzip input differ from the rules applied to its decompressed text");
    } else if (text) {
      fail("the reader refused gzip input that zlib accepts");
    }
  }
  if (fuzz::lowest_free_descriptor() != free_descriptor) fail("a file was left open");
  return 0;
}
