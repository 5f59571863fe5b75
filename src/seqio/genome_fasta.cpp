// A strict FASTA reader for genomes: every byte of a sequence line is a letter or a blank.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "seqio.h"

namespace seqio {
namespace {

// kOtherByte comes first so that it is 0: the value-initialised table below then classes every
// byte it does not set as other.
enum ByteClass : std::uint8_t { kOtherByte, kLetter, kBlank };
constexpr std::array<ByteClass, 256> kByteClass = [] {
  std::array<ByteClass, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kLetter;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kLetter;
  t[' '] = kBlank;
  t['\t'] = kBlank;
  return t;
}();
static_assert(kByteClass['n'] == kLetter && kByteClass['\t'] == kBlank && kByteClass['7'] == 0);

// What a byte of a sequence line becomes: a letter its upper case, a blank kDropped, any other
// byte kRefused. One lookup a byte in the loop that reads a genome.
constexpr unsigned char kRefused = 0;
constexpr unsigned char kDropped = 1;
// Upper-case letters are 0x41 to 0x5A, so they never collide with the two marks 0 and 1, and a
// single test "greater than kDropped" finds the bytes to keep. Clearing bit 0x20 folds case: 'a'
// (0x61) becomes 'A' (0x41).
constexpr std::array<unsigned char, 256> kSequenceByte = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = kByteClass[c] == kLetter  ? static_cast<unsigned char>(c & ~0x20)
           : kByteClass[c] == kBlank ? kDropped
                                     : kRefused;
  }
  return t;
}();
static_assert(kSequenceByte['a'] == 'A' && kSequenceByte['Z'] == 'Z' && kSequenceByte[' '] == 1 &&
              kSequenceByte['-'] == 0);

// A byte as a message shows it: 'x' when printable, else its code (0x0D).
std::string show_byte(unsigned char c) {
  // A space fails this test, so it is shown as 0x20 rather than as a blank between quotes.
  if (c > ' ' && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", c);
  return code;
}

}  // namespace

FastaGenomeParser::FastaGenomeParser(std::string file, std::vector<SequenceRecord>& out,
                                     NoticeSink notice)
    : file_(std::move(file)), out_(out), notice_(std::move(notice)) {
  for (const SequenceRecord& r : out_) header_line_.emplace(r.name, 0);
}

bool FastaGenomeParser::add_line(std::string_view line, std::size_t line_number, ReadError& error) {
  if (!line.empty() && line[0] == '>') {
    // A CR inside the line means lines ended by CR alone: the whole file would pass for one
    // header. Other control bytes may stand in headers (NCBI joins titles with 0x01).
    if (line.find('\r') != std::string_view::npos) {
      error = {file_, line_number, "a carriage return inside a FASTA header line"};
      return false;
    }
    // The search starts after the '>', and blanks before the name are skipped: for ">  chr1 test",
    // b is 3 and e is 7, which gives "chr1". Without a blank after the name, npos as the length
    // takes the rest of the line.
    std::size_t b = line.find_first_not_of(" \t", 1);
    if (b == std::string_view::npos) {
      error = {file_, line_number, "a FASTA header without a sequence name"};
      return false;
    }
    std::size_t e = line.find_first_of(" \t", b);
    std::string name(line.substr(b, e == std::string_view::npos ? e : e - b));
    // emplace leaves an existing entry alone and returns it, so on a duplicate it->second is still
    // the line of the first header. A name stays taken even when its record turns out to be empty
    // and is left out.
    auto [it, fresh] = header_line_.emplace(name, line_number);
    if (!fresh) {
      error = {file_, line_number,
               "sequence \"" + name + "\" appears twice" +
                   (it->second > 0 ? " (first at line " + std::to_string(it->second) + ")" : "")};
      return false;
    }
    // The previous record has to be stored before current_ is overwritten, because
    // complete_record() takes its name and header line from these members.
    complete_record();
    current_ = std::move(name);
    current_line_ = line_number;
    return true;
  }
  // Once a header has been accepted, every line that does not start with '>' belongs to its
  // record, an empty line included; that one adds nothing.
  if (current_) {
    // Written in place, then cut back to the letters kept.
    if (!reserve(line.size())) {
      error = {file_, line_number, "out of memory for the sequence of \"" + *current_ + "\""};
      return false;
    }
    // The pointer is taken only after reserve(), which may have moved the letters to a new buffer.
    // A byte read gives at most one byte written, so room for the line's size is enough.
    char* const start = pending_.get() + pending_size_;
    char* out = start;
    const char* in = line.data();
    const char* const end = in + line.size();
#if defined(__SSE2__)
    // Sixteen letters a step: each kept as its upper case. A block holding anything else goes
    // the byte-by-byte way.
    const __m128i fold = _mm_set1_epi8(0x20);
    const __m128i before_a = _mm_set1_epi8('a' - 1), after_z = _mm_set1_epi8('z' + 1);
    const __m128i upper = _mm_set1_epi8(static_cast<char>(~0x20));
    for (; end - in >= 16; in += 16, out += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      const __m128i low = _mm_or_si128(v, fold);
      // The comparisons are signed, so bytes from 0x80 up count as negative and fail the first
      // one. Setting bit 0x20 turns '@' into 0x60 and '[' into 0x7B, exactly the two excluded
      // bounds, so the neighbours of the letters are not mistaken for them.
      const __m128i letter =
          _mm_and_si128(_mm_cmpgt_epi8(low, before_a), _mm_cmpgt_epi8(after_z, low));
      if (_mm_movemask_epi8(letter) != 0xffff) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(v, upper));
    }
#endif
    for (; in != end; ++in) {
      // The cast matters where char is signed: a byte such as 0xE9 would otherwise be a negative
      // index.
      const unsigned char kept = kSequenceByte[static_cast<unsigned char>(*in)];
      if (kept > kDropped) {
        *out++ = static_cast<char>(kept);
      } else if (kept == kRefused) {
        error = {file_, line_number,
                 "unexpected character " + show_byte(static_cast<unsigned char>(*in)) +
                     " in a sequence line"};
        return false;
      }
    }
    pending_size_ += static_cast<std::size_t>(out - start);
    return true;
  }
  // No header has been seen yet, so there is no record to add to: the line is only checked, and
  // nothing but blanks gets through.
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    switch (kByteClass[byte]) {
      case kBlank:
        break;
      case kLetter:
        error = {file_, line_number, "sequence letters before the first FASTA header"};
        return false;
      default:
        error = {file_, line_number,
                 "unexpected character " + show_byte(byte) + " in a sequence line"};
        return false;
    }
  }
  return true;
}

// The text must begin at the start of a line, since a '>' in its first byte is taken as a header.
// A record may run across calls: current_ and the pending letters carry over to the next block.
bool FastaGenomeParser::add_lines(std::string_view lines, std::size_t& line_number,
                                  ReadError& error) {
  const char* in = lines.data();
  const char* const end = in + lines.size();
  while (in != end) {
    if (!current_ || *in == '>') {
      // Headers, and whatever comes before the first one, line by line.
      const char* lf =
          static_cast<const char*>(std::memchr(in, '\n', static_cast<std::size_t>(end - in)));
      const char* stop = lf != nullptr ? lf : end;
      std::string_view line(in, static_cast<std::size_t>(stop - in));
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!add_line(line, ++line_number, error)) return false;
      in = lf != nullptr ? lf + 1 : end;
      continue;
    }
    // Sequence lines, one after the other while no header comes: at most the rest of the text.
    if (!reserve(static_cast<std::size_t>(end - in))) {
      error = {file_, line_number + 1, "out of memory for the sequence of \"" + *current_ + "\""};
      return false;
    }
    char* out = pending_.get() + pending_size_;
    char* const start = out;
    for (;;) {
#if defined(__SSE2__)
      const __m128i fold = _mm_set1_epi8(0x20);
      const __m128i before_a = _mm_set1_epi8('a' - 1), after_z = _mm_set1_epi8('z' + 1);
      const __m128i upper = _mm_set1_epi8(static_cast<char>(~0x20));
      while (end - in >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i low = _mm_or_si128(v, fold);
        const __m128i letter =
            _mm_and_si128(_mm_cmpgt_epi8(low, before_a), _mm_cmpgt_epi8(after_z, low));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(letter));
        // Stored before the mask is tested: bytes past the last letter are either overwritten by
        // later letters or lie beyond pending_size_, where they are not part of the sequence.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_and_si128(v, upper));
        if (mask == 0xffff) {
          in += 16;
          out += 16;
          continue;
        }
        // The letters before the first other byte are kept; that byte is looked at below.
        const int letters = __builtin_ctz(~mask);
        in += letters;
        out += letters;
        break;
      }
#endif
      if (in == end) break;
      const auto c = static_cast<unsigned char>(*in);
      const unsigned char kept = kSequenceByte[c];
      if (kept > kDropped) {
        *out++ = static_cast<char>(kept);
        ++in;
        continue;
      }
      if (kept == kDropped) {
        ++in;
        continue;
      }
      // A CR counts as part of a line end only directly before LF or as the last byte of the text;
      // anywhere else it falls through to the error.
      if (c == '\n' || (c == '\r' && (in + 1 == end || in[1] == '\n'))) {
        in += c == '\r' && in + 1 != end ? 2 : 1;
        ++line_number;
        // '>' is looked for only right after a line end, where it hands control back to the header
        // branch. Inside a sequence line it is refused like any other unexpected byte.
        if (in == end || *in == '>') break;
        continue;
      }
      pending_size_ += static_cast<std::size_t>(out - start);
      // line_number counts the lines already finished, so the line being read is one further on.
      error = {file_, line_number + 1,
               "unexpected character " + show_byte(c) + " in a sequence line"};
      return false;
    }
    // A last line without its line end is a line too.
    if (in == end && lines.back() != '\n') ++line_number;
    pending_size_ += static_cast<std::size_t>(out - start);
  }
  return true;
}

// Does nothing before the first header, so it can be called at every header and at the end.
void FastaGenomeParser::complete_record() {
  if (!current_) return;
  if (pending_size_ == 0) {
    // Calling an empty std::function throws, hence the test.
    if (notice_) {
      notice_({file_, current_line_, "record \"" + *current_ + "\" holds no sequence; left out"});
    }
  } else {
    // Exactly its length; the buffer keeps its room for the next record.
    out_.push_back(
        SequenceRecord{std::move(*current_), std::string(pending_.get(), pending_size_), false});
  }
  pending_size_ = 0;
  // The optional still holds a moved-from string after the move above; reset() is what marks that
  // no record is open, so a second call adds nothing.
  current_.reset();
}

void FastaGenomeParser::finish() { complete_record(); }

bool FastaGenomeParser::reserve(std::size_t extra) {
  if (pending_capacity_ - pending_size_ >= extra) return true;
  std::size_t capacity = std::max<std::size_t>(pending_capacity_ * 2, 1 << 16);
  while (capacity - pending_size_ < extra) capacity *= 2;
  std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]);
  if (!grown) return false;
  // Skipped while there are no letters, as pending_ may still be null then.
  if (pending_size_ > 0) std::memcpy(grown.get(), pending_.get(), pending_size_);
  pending_ = std::move(grown);
  pending_capacity_ = capacity;
  return true;
}

bool read_fasta(LineReader& lines, const std::string& name, std::vector<SequenceRecord>& out,
                ReadError& error, const NoticeSink& notice) {
  FastaGenomeParser parser(name, out, notice);
  std::string_view block;
  std::size_t line_number = 0;
  while (lines.next_lines(block)) {
    if (!parser.add_lines(block, line_number, error)) return false;
  }
  // next_lines() returns false both at a clean end and on a failure. On a failure finish() is not
  // reached, so a record cut short is not appended; records completed earlier remain in `out`.
  if (lines.read_failed()) {
    error = {name, 0, lines.error_text(), ReadError::Kind::kRead};
    return false;
  }
  parser.finish();
  return true;
}

bool read_fasta(const std::string& path, std::vector<SequenceRecord>& out, ReadError& error,
                const NoticeSink& notice) {
  LineReader lines;
  // Cleared so that the message cannot report a value left over from an earlier call.
  errno = 0;
  if (!lines.open(path)) {
    error = {path, 0, std::strerror(errno), ReadError::Kind::kOpen};
    return false;
  }
  return read_fasta(lines, path, out, error, notice);
}

bool read_fasta_text(std::string_view text, const std::string& file, std::size_t first_line,
                     std::vector<SequenceRecord>& out, ReadError& error, const NoticeSink& notice) {
  FastaGenomeParser parser(file, out, notice);
  std::size_t line_number = first_line;
  for (std::size_t pos = 0; pos < text.size(); ++line_number) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!parser.add_line(line, line_number, error)) return false;
    // Steps over the LF. Text ending in LF leaves pos equal to the size and gives no extra empty
    // line; without a final LF pos ends one past the size, which also stops the loop.
    pos = end + 1;
  }
  parser.finish();
  return true;
}

}  // namespace seqio
