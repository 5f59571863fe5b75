// gzip decompression for every reader of sequence input, with isa-l (igzip) where it was found when
// building and zlib otherwise. Both verify each member's CRC-32 and length.
#include "inflate.h"

#include <cerrno>
#include <cstring>
#include <new>

#if SEQTALLY_INFLATE_ISAL
#include <isa-l/igzip_lib.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#else
#include <zlib.h>
#endif

namespace seqio {

namespace {

// Compressed bytes asked for per read: large enough that the library, not the reads, sets the pace.
constexpr std::size_t kCompressedBlock = std::size_t{256} << 10;

enum class Step : std::uint8_t { kGoOn, kMemberEnd, kCorrupt, kNoMemory };

}  // namespace

#if SEQTALLY_INFLATE_ISAL

namespace {

// isa-l's AVX code can return with the upper halves of the vector registers in use, and the SSE
// code of the reader and the counters would then pay for every instruction; vzeroupper after
// each call restores the clean state.
#if defined(__x86_64__)
__attribute__((target("avx"))) void zero_upper_avx() { _mm256_zeroupper(); }
const bool kHasAvx = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
}();
#endif
inline void clear_upper_vector_state() {
#if defined(__x86_64__)
  if (kHasAvx) zero_upper_avx();
#endif
}

}  // namespace

struct GzipReader::State {
  inflate_state st;
  // The member's header is read on its own, into this record, before the data: isal_inflate
  // would read a header with a file name or comment into fields that are never set.
  isal_gzip_header header;
  bool header_read = false;
  const char* detail = "";

  bool init() {
    isal_inflate_init(&st);
    return true;
  }
  void start_member() {
    isal_inflate_reset(&st);
    std::memset(&header, 0, sizeof header);
    isal_gzip_header_init(&header);  // no buffers: name, comment and extra field are passed over
    header_read = false;
    st.crc_flag = ISAL_GZIP_NO_HDR_VER;  // the data, then the CRC-32 and length are verified
  }
  Step step(const unsigned char* in, std::size_t& in_n, unsigned char* out, std::size_t& out_n) {
    st.next_in = const_cast<unsigned char*>(in);
    st.avail_in = static_cast<std::uint32_t>(in_n);
    st.next_out = out;
    st.avail_out = static_cast<std::uint32_t>(out_n);
    if (!header_read) {
      const int ret = isal_read_gzip_header(&st, &header);
      if (ret == ISAL_END_INPUT || ret == ISAL_DECOMP_OK) {
        header_read = ret == ISAL_DECOMP_OK;
        if (!header_read) {  // the header goes on in the next input
          in_n -= st.avail_in;
          out_n = 0;
          return Step::kGoOn;
        }
      } else {
        detail = ret == ISAL_INCORRECT_CHECKSUM ? "header crc mismatch" : "invalid gzip header";
        return Step::kCorrupt;
      }
    }
    const int ret = isal_inflate(&st);
    clear_upper_vector_state();
    in_n -= st.avail_in;
    out_n -= st.avail_out;
    switch (ret) {
      case ISAL_DECOMP_OK:
      case ISAL_END_INPUT:
      case ISAL_OUT_OVERFLOW:
        return st.block_state == ISAL_BLOCK_FINISH ? Step::kMemberEnd : Step::kGoOn;
      case ISAL_INCORRECT_CHECKSUM:
        detail = "checksum mismatch";
        return Step::kCorrupt;
      case ISAL_INVALID_WRAPPER:
      case ISAL_UNSUPPORTED_METHOD:
        detail = "invalid gzip header";
        return Step::kCorrupt;
      default:
        detail = "invalid compressed data";
        return Step::kCorrupt;
    }
  }
};

#else

struct GzipReader::State {
  z_stream z{};
  bool ready = false;
  const char* detail = "";

  ~State() {
    if (ready) inflateEnd(&z);
  }
  bool init() {
    ready = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK;  // gzip wrapper only
    return ready;
  }
  void start_member() { inflateReset(&z); }
  Step step(const unsigned char* in, std::size_t& in_n, unsigned char* out, std::size_t& out_n) {
    constexpr std::size_t kMaxChunk = 1u << 30;  // zlib counts in 32 bits
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(in_n < kMaxChunk ? in_n : kMaxChunk);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(out_n < kMaxChunk ? out_n : kMaxChunk);
    const uInt in_given = z.avail_in, out_given = z.avail_out;
    const int ret = inflate(&z, Z_NO_FLUSH);
    in_n = in_given - z.avail_in;
    out_n = out_given - z.avail_out;
    switch (ret) {
      case Z_OK:
      case Z_BUF_ERROR:  // no progress possible with what was given: more input is needed
        return Step::kGoOn;
      case Z_STREAM_END:
        return Step::kMemberEnd;
      case Z_MEM_ERROR:
        return Step::kNoMemory;
      default:
        detail = z.msg != nullptr ? z.msg : "invalid compressed data";
        return Step::kCorrupt;
    }
  }
};

#endif

std::unique_ptr<GzipReader> GzipReader::create(std::FILE* file, const unsigned char* prefix,
                                               std::size_t n) {
  std::unique_ptr<GzipReader> reader(new (std::nothrow) GzipReader);
  if (!reader) return nullptr;
  reader->file_ = file;
  reader->in_capacity_ = n > kCompressedBlock ? n : kCompressedBlock;
  reader->in_.reset(new (std::nothrow) unsigned char[reader->in_capacity_]);
  reader->state_.reset(new (std::nothrow) State);
  if (!reader->in_ || !reader->state_ || !reader->state_->init()) return nullptr;
  std::memcpy(reader->in_.get(), prefix, n);
  reader->in_size_ = n;
  reader->between_members_ = true;  // the first member starts at the first byte
  return reader;
}

GzipReader::~GzipReader() = default;

bool GzipReader::fail(Error error, const char* detail) {
  error_ = error;
  detail_ = detail;
  return false;
}

bool GzipReader::fill() {
  // Bytes not taken yet move to the front; the read appends to them.
  const std::size_t kept = in_size_ - in_pos_;
  if (kept > 0 && in_pos_ > 0) std::memmove(in_.get(), in_.get() + in_pos_, kept);
  in_pos_ = 0;
  in_size_ = kept;
  if (in_eof_) return false;
  for (;;) {
    // A read that a signal cut short after it delivered bytes leaves the error indicator set;
    // cleared here, it tells about this read alone.
    std::clearerr(file_);
    const std::size_t got = std::fread(in_.get() + kept, 1, in_capacity_ - kept, file_);
    if (got > 0) {
      in_size_ += got;
      bytes_read_ += got;
      return true;
    }
    if (!std::ferror(file_)) {
      in_eof_ = true;
      return false;
    }
    if (errno != EINTR) return fail(Error::kRead, std::strerror(errno));
    // A signal is no read error: ask again.
  }
}

std::size_t GzipReader::read(unsigned char* out, std::size_t n) {
  if (error_ != Error::kNone) return 0;
  std::size_t produced = 0;
  while (produced < n) {
    if (in_pos_ == in_size_ && !fill()) {
      if (error_ != Error::kNone) return 0;
      if (between_members_) return produced;  // the last member is complete
      fail(Error::kTruncated, "the input ends inside a gzip member");
      return 0;
    }
    if (between_members_) {
      // Whatever follows a member must be another member.
      if (in_size_ - in_pos_ < 4 && !fill() && error_ != Error::kNone) return 0;
      if (!has_gzip_magic(in_.get() + in_pos_, in_size_ - in_pos_)) {
        fail(Error::kCorrupt, "trailing data after the last gzip member");
        return 0;
      }
      // The three high flag bits are reserved. zlib refuses a member that sets one and isa-l
      // does not look, so the check is made here, with zlib's words, for both.
      if (in_size_ - in_pos_ >= 4 && (in_[in_pos_ + 3] & 0xe0) != 0) {
        fail(Error::kCorrupt, "unknown header flags set");
        return 0;
      }
      state_->start_member();
      between_members_ = false;
    }
    std::size_t in_n = in_size_ - in_pos_;
    std::size_t out_n = n - produced;
    const Step step = state_->step(in_.get() + in_pos_, in_n, out + produced, out_n);
    in_pos_ += in_n;
    produced += out_n;
    switch (step) {
      case Step::kGoOn:
        if (in_n == 0 && out_n == 0 && in_pos_ < in_size_) {
          fail(Error::kCorrupt, "invalid compressed data");  // no progress with input at hand
          return 0;
        }
        break;
      case Step::kMemberEnd:
        between_members_ = true;
        break;
      case Step::kCorrupt:
        fail(Error::kCorrupt, state_->detail);
        return 0;
      case Step::kNoMemory:
        fail(Error::kNoMemory, "out of memory");
        return 0;
    }
  }
  return produced;
}

}  // namespace seqio
