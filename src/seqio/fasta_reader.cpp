// FASTA record reader of the trainer: turns a FASTA stream, plain or gzip-compressed, into
// records, one per call.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

#include "inflate.h"
#include "nucleotides.h"
#include "seqio.h"

namespace seqio {

#if defined(__SSE2__)
using nucleotides::letter_bytes;
#endif

namespace {

// Byte classes of the scanner. The values matter: the sequence loop stores every byte and
// advances its output by the class, so kSkip must be 0 and kSequence 1.
enum ByteClass : std::uint8_t {
  kSkip = 0,      // line ends and every byte that cannot stand in a sequence
  kSequence = 1,  // nucleotide letters, ambiguity letters and '*'
  kHeaderMark = 2,
  kSeparator = 3,
};

constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> t{};
  constexpr char kLetters[] = "ACGTUBDHKMNRSVWXY";
  for (const char* c = kLetters; *c != '\0'; ++c) {
    t[static_cast<unsigned char>(*c)] = kSequence;
    t[static_cast<unsigned char>(*c + ('a' - 'A'))] = kSequence;
  }
  t['*'] = kSequence;
  t['>'] = kHeaderMark;
  t[','] = kSeparator;
  return t;
}();
static_assert(kByteClass['h'] == kSequence && kByteClass['e'] == kSkip && kByteClass[0] == kSkip);
static_assert(kByteClass['\n'] == kSkip && kByteClass['\r'] == kSkip && kByteClass[0xC3] == kSkip);

// Bytes that end the text of a header line: the line ends, and NUL, after which the rest of the
// line is dropped.
constexpr std::array<bool, 256> kHeaderStop = [] {
  std::array<bool, 256> t{};
  t['\n'] = t['\r'] = t[0] = true;
  return t;
}();

#if defined(__SSE2__)
// One bit for each of 16 bytes that is A, C, G, T or N in either case: nearly every byte of a
// sequence line, and each of them a sequence byte.
inline unsigned common_letters(__m128i bytes) {
  return static_cast<unsigned>(_mm_movemask_epi8(letter_bytes<'a', 'c', 'g', 't', 'n'>(bytes)));
}
#endif

}  // namespace

bool SequenceText::reserve_extra(std::size_t extra) {
  const std::size_t need = size_ + extra + 1;
  if (need <= capacity_) return true;
  // Doubling keeps the copies linear in the record's length; the storage is reused by the next
  // record, so memory stays at the longest record plus one input block.
  std::size_t capacity = capacity_ < need / 2 ? need : 2 * capacity_;
  if (capacity < need) capacity = need;
  std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity]);
  if (!bigger) return false;
  if (size_ > 0) std::memcpy(bigger.get(), buffer_.get(), size_);
  bigger[size_] = '\0';
  buffer_ = std::move(bigger);
  capacity_ = capacity;
  return true;
}

void free_fasta(FastaRecord* record) { delete record; }

FastaReader::FastaReader(std::size_t block_size) : block_size_(block_size == 0 ? 1 : block_size) {}

FastaReader::~FastaReader() { close(); }

const char* FastaReader::failure_detail() const { return gzip_ ? gzip_->detail() : ""; }

void FastaReader::close() {
  gzip_.reset();
  if (db_ != nullptr && owns_db_) std::fclose(db_);
  db_ = nullptr;
  owns_db_ = false;
}

int FastaReader::set_fasta_stream(std::FILE* stream, bool owned) {
  close();
  db_ = stream;
  owns_db_ = owned;
  state_ = false;
  mode_ = Mode::kBody;
  pos_ = end_ = 0;
  failure_ = ReaderFailure::kNone;
  terminal_ = false;
  sniffed_ = false;
  expected_size_ = -1;
  plain_bytes_read_ = 0;
  head_.clear();
  okay_ = stream == nullptr;
  if (stream == nullptr) return 0;
  const int fd = fileno(stream);
  if (fd < 0) return 1;  // a stream in memory
  // A terminal delivers one line per read, so records come out as their lines are typed.
  terminal_ = isatty(fd) != 0;
  // A regular file read from its start must deliver as many bytes as it had when opened: one
  // that ends sooner was cut while being read, and its records would be an incomplete training
  // set.
  struct stat st;
  if (!terminal_ && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftello(stream) == 0) {
    expected_size_ = st.st_size;
  }
  return 1;
}

int FastaReader::set_fasta_db(const char* path) {
  close();
  return set_fasta_stream(std::fopen(path, "r"), true);
}

bool FastaReader::refill() {
  if (!fill()) return false;
  if (head_.size() < kHeadBytes) {
    head_.append(block_.get(), std::min(end_, kHeadBytes - head_.size()));
  }
  if (progress_) progress_(bytes_read());
  return true;
}

std::uint64_t FastaReader::bytes_read() const {
  return plain_bytes_read_ + (gzip_ ? gzip_->bytes_read() : 0);
}

bool FastaReader::fill() {
  pos_ = end_ = 0;
  if (!block_) {
    // At least the two bytes that tell gzip input from plain input.
    block_.reset(new (std::nothrow) char[block_size_ < 2 ? 2 : block_size_]);
    if (!block_) {
      failure_ = ReaderFailure::kNoMemory;
      return false;
    }
  }
  if (terminal_) {
    const ssize_t got = read(fileno(db_), block_.get(), block_size_);
    if (got > 0) {
      end_ = static_cast<std::size_t>(got);
      plain_bytes_read_ += end_;
      return true;
    }
    if (got < 0) failure_ = ReaderFailure::kRead;
    return false;
  }
  if (gzip_) return read_gzip();
  if (!read_plain()) return false;
  if (!sniffed_) {
    sniffed_ = true;
    const auto* first = reinterpret_cast<const unsigned char*>(block_.get());
    if (has_gzip_magic(first, end_)) {
      gzip_ = GzipReader::create(db_, first, end_);
      if (!gzip_) {
        failure_ = ReaderFailure::kNoMemory;
        return false;
      }
      return read_gzip();
    }
  }
  return true;
}

bool FastaReader::read_plain() {
  const std::size_t want = !sniffed_ && block_size_ < 2 ? 2 : block_size_;
  for (;;) {
    // A read that a signal cut short after it delivered bytes leaves the error indicator set;
    // cleared here, it tells about this read alone.
    std::clearerr(db_);
    const std::size_t got = std::fread(block_.get(), 1, want, db_);
    if (got > 0) {
      end_ = got;
      plain_bytes_read_ += got;
      return true;
    }
    if (!std::ferror(db_)) {
      check_whole_file_read();
      return false;
    }
    if (errno != EINTR) {
      failure_ = ReaderFailure::kRead;
      return false;
    }
    // A signal is no read error: ask again.
  }
}

void FastaReader::check_whole_file_read() {
  if (expected_size_ >= 0 && bytes_read() < static_cast<std::uint64_t>(expected_size_)) {
    failure_ = ReaderFailure::kRead;
  }
}

bool FastaReader::read_gzip() {
  pos_ = 0;
  end_ = gzip_->read(reinterpret_cast<unsigned char*>(block_.get()), block_size_);
  if (end_ > 0) return true;
  switch (gzip_->error()) {
    case GzipReader::Error::kNone:
      check_whole_file_read();
      return false;
    case GzipReader::Error::kRead:
      failure_ = ReaderFailure::kRead;
      return false;
    case GzipReader::Error::kNoMemory:
      failure_ = ReaderFailure::kNoMemory;
      return false;
    case GzipReader::Error::kCorrupt:
    case GzipReader::Error::kTruncated:
      failure_ = ReaderFailure::kCorrupt;
      return false;
  }
  return false;
}

bool FastaReader::fetch_fasta(FastaRecord& record) {
  if (db_ == nullptr || okay_) return false;
  record.header.clear();
  record.sequence.reset();
  state_ = false;
  try {
    for (;;) {
      if (pos_ == end_ && !refill()) {
        okay_ = true;
        return failure_ == ReaderFailure::kNone;  // at the end, the record gathered so far
      }
      const unsigned char* const block = reinterpret_cast<const unsigned char*>(block_.get());
      const unsigned char* p = block + pos_;
      const unsigned char* const end = block + end_;
      switch (mode_) {
        case Mode::kHeader: {
          const unsigned char* q = p;
          while (q < end && !kHeaderStop[*q]) ++q;
          record.header.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
          pos_ = static_cast<std::size_t>(q - block);
          if (q < end) {
            // The line end itself is left to the body scanner, which skips it.
            if (*q == '\0') {
              mode_ = Mode::kHeaderRest;
              ++pos_;
            } else {
              mode_ = Mode::kBody;
            }
          }
          break;
        }
        case Mode::kHeaderRest: {
          const unsigned char* q = p;
          while (q < end && *q != '\n' && *q != '\r') ++q;
          pos_ = static_cast<std::size_t>(q - block);
          if (q < end) mode_ = Mode::kBody;
          break;
        }
        case Mode::kBody: {
          if (!record.sequence.reserve_extra(static_cast<std::size_t>(end - p))) {
            failure_ = ReaderFailure::kNoMemory;
            okay_ = true;
            return false;
          }
          char* const start = record.sequence.tail();
          char* out = start;
          while (p < end) {
#if defined(__SSE2__)
            if (end - p >= 16) {
              // Sixteen bytes are stored at once and kept as far as they are common letters;
              // the byte that ends them goes through the class table below. The room made
              // above covers the whole rest of the block, so the store stays inside it.
              const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
              _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
              const unsigned common = common_letters(bytes);
              if (common == 0xffff) {
                out += 16;
                p += 16;
                continue;
              }
              const int n = __builtin_ctz(~common);
              out += n;
              p += n;
            }
#endif
            const std::uint8_t cls = kByteClass[*p];
            if (cls > kSequence) break;
            *out = static_cast<char>(*p);
            out += cls;
            ++p;
          }
          record.sequence.commit(static_cast<std::size_t>(out - start));
          if (out != start) state_ = true;
          pos_ = static_cast<std::size_t>(p - block);
          if (p == end) break;
          if (*p == '>') {
            // A header line ends a record that already has sequence and starts the next one.
            if (state_) {
              state_ = false;
              return true;
            }
            ++pos_;
            mode_ = Mode::kHeader;
          } else {
            ++pos_;  // a comma ends the record at once
            state_ = false;
            return true;
          }
          break;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    failure_ = ReaderFailure::kNoMemory;
    okay_ = true;
    return false;
  }
}

FastaPtr FastaReader::fetch_fasta() {
  if (db_ == nullptr || okay_) return nullptr;
  FastaPtr record(new (std::nothrow) FastaRecord);
  if (!record) {
    failure_ = ReaderFailure::kNoMemory;
    okay_ = true;
    return nullptr;
  }
  if (!fetch_fasta(*record)) return nullptr;
  return record;
}

}  // namespace seqio
