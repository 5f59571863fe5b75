// Lines of plain or gzip input, through the one gzip layer of the readers.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "inflate.h"
#include "seqio.h"

namespace seqio {

// The descriptor, and the gzip layer once the first bytes have shown the magic bytes.
struct LineReader::Source {
  std::FILE* file = nullptr;
  std::unique_ptr<GzipReader> gzip;
  bool sniffed = false;
  std::uint64_t plain_bytes = 0;  // read from the file while it was taken as it stands
  // This body runs before the members are destroyed, so the file closes while the gzip layer still
  // points at it; the destructor of GzipReader does not touch the file.
  ~Source() {
    if (file != nullptr) std::fclose(file);
  }

  // Up to n bytes of plain input; 0 at its end. False on a read error (errno tells).
  bool read_plain(char* out, std::size_t n, std::size_t& got) {
    for (;;) {
      std::clearerr(file);
      got = std::fread(out, 1, n, file);
      plain_bytes += got;
      // Bytes that arrived count as success even if an error cut the read short.
      if (got > 0 || !std::ferror(file)) return true;
      if (errno != EINTR) return false;
    }
  }
};

LineReader::LineReader() = default;
LineReader::~LineReader() { close(); }

void LineReader::close() { source_.reset(); }

LineReader::LineReader(LineReader&& other) noexcept { *this = std::move(other); }

LineReader& LineReader::operator=(LineReader&& other) noexcept {
  if (this != &other) {
    close();
    source_ = std::move(other.source_);
    buffer_ = std::move(other.buffer_);
    pos_ = other.pos_;
    end_ = other.end_;
    eof_ = other.eof_;
    read_failed_ = other.read_failed_;
    error_text_ = std::move(other.error_text_);
    line_number_ = other.line_number_;
    bytes_read_ = other.bytes_read_;
    progress_ = std::move(other.progress_);
  }
  return *this;
}

bool LineReader::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  return open_fd(fd);
}

// Takes over the descriptor: it is closed here if no stream can be made, and by Source afterwards.
bool LineReader::open_fd(int fd) {
  close();
  auto source = std::make_unique<Source>();
  source->file = fdopen(fd, "rb");
  if (source->file == nullptr) {
    // Saved because the close below may overwrite errno, which the caller reads after a false
    // return.
    const int error = errno != 0 ? errno : ENOMEM;
    ::close(fd);
    errno = error;
    return false;
  }
  source_ = std::move(source);
  buffer_.resize(kBufferSize);
  bytes_read_ = 0;
  pos_ = end_ = 0;
  eof_ = read_failed_ = false;
  error_text_.clear();
  line_number_ = 0;
  return true;
}

std::uint64_t LineReader::bytes_read() const {
  if (!source_) return 0;
  return source_->plain_bytes + (source_->gzip ? source_->gzip->bytes_read() : 0);
}

// Consumes nothing, so the same bytes are still there for next(). The view is empty at the end of
// input or on failure, and holds only until the buffer is filled again.
std::string_view LineReader::peek() {
  if (pos_ == end_) fill();
  return std::string_view(buffer_.data() + pos_, end_ - pos_);
}

// Adds at least one byte behind the unread ones or returns false; the end and a failure both
// stick. Unread bytes move and the buffer may be reallocated, so views handed out earlier become
// invalid and callers must work from pos_ and end_ again.
bool LineReader::fill() {
  if (eof_ || read_failed_ || !source_) return false;
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // A line longer than the buffer makes the buffer grow; lines are bounded by the file's size.
  if (end_ == buffer_.size()) {
    // Growing also keeps room above zero: a read of no bytes would be taken for the end of input.
    buffer_.resize(buffer_.size() * 2);
  } else if (buffer_.size() < kLargeBufferSize && bytes_read_ >= kBufferSize) {
    buffer_.resize(kLargeBufferSize);
  }
  // Taken only after the resizing above, which may move the buffer.
  char* out = buffer_.data() + end_;
  const std::size_t room = buffer_.size() - end_;
  std::size_t got = 0;
  Source& source = *source_;
  if (source.gzip) {
    got = source.gzip->read(reinterpret_cast<unsigned char*>(out), room);
  } else {
    if (!source.read_plain(out, room, got)) {
      read_failed_ = true;
      error_text_ = std::strerror(errno);
      return false;
    }
    if (!source.sniffed && got > 0) {
      // Only the first bytes decide. Magic bytes that turn up later in plain input are ordinary
      // data.
      source.sniffed = true;
      // One byte is not enough to tell: take a second one when it comes.
      if (got == 1 && room > 1) {
        std::size_t more = 0;
        if (!source.read_plain(out + 1, 1, more)) {
          read_failed_ = true;
          error_text_ = std::strerror(errno);
          return false;
        }
        got += more;
      }
      const auto* first = reinterpret_cast<const unsigned char*>(out);
      if (has_gzip_magic(first, got)) {
        source.plain_bytes -= got;
        // The prefix lies in buffer_ itself. create() copies it, so the read below may write
        // decompressed text over the same place.
        source.gzip = GzipReader::create(source.file, first, got);
        if (!source.gzip) {
          read_failed_ = true;
          error_text_ = std::strerror(ENOMEM);
          return false;
        }
        got = source.gzip->read(reinterpret_cast<unsigned char*>(out), room);
      }
    }
  }
  // Checked before the test for zero bytes, because read() returns 0 both on failure and at the
  // end; a damaged file would otherwise pass for a complete one.
  if (source.gzip && source.gzip->error() != GzipReader::Error::kNone) {
    read_failed_ = true;
    error_text_ = source.gzip->error() == GzipReader::Error::kRead
                      ? std::string(source.gzip->detail())
                      : std::string(kCorruptGzip) + source.gzip->detail();
    return false;
  }
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += got;
  // Counts bytes as they land in the buffer, after any decompression, and decides when the larger
  // buffer is due. The progress callback gets the count on the file's side instead.
  bytes_read_ += got;
  if (progress_) progress_(bytes_read());
  return true;
}

bool LineReader::next(std::string& line) {
  std::string_view view;
  if (!next(view)) return false;
  line.assign(view);
  return true;
}

// The view leaves out the line end and is valid until the next call that fills the buffer. With
// "ab\r\n" at pos_ 0, the line feed is at 3, stop drops to 2, the line is "ab" and pos_ becomes 4.
bool LineReader::next(std::string_view& line) {
  std::size_t scanned = pos_;
  for (;;) {
    const char* start = buffer_.data() + scanned;
    const void* lf = std::memchr(start, '\n', end_ - scanned);
    if (lf != nullptr) {
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data());
      std::size_t stop = at;
      // An empty line has no byte of its own before the line feed, hence the test against pos_.
      if (stop > pos_ && buffer_[stop - 1] == '\r') --stop;
      line = std::string_view(buffer_.data() + pos_, stop - pos_);
      pos_ = at + 1;
      ++line_number_;
      return true;
    }
    // Kept relative to pos_ because fill() moves the data. With pos_ 90 and end_ 100 this is 10;
    // after the move the search resumes at 10, past the bytes already searched.
    std::size_t scanned_bytes = end_ - pos_;
    if (!fill()) break;
    scanned = pos_ + scanned_bytes;
  }
  // After a failure the partial line is withheld, not passed off as the last one.
  if (read_failed_ || pos_ == end_) return false;
  // The last line of a file without a final line end.
  std::size_t stop = end_;
  if (buffer_[stop - 1] == '\r') --stop;
  line = std::string_view(buffer_.data() + pos_, stop - pos_);
  pos_ = end_;
  ++line_number_;
  return true;
}

// Hands out all complete lines in the buffer at once, line ends included, and does not advance
// line_number_. From "a\nb\nc" it gives "a\nb\n" and keeps "c", which comes out alone once the
// input has ended.
bool LineReader::next_lines(std::string_view& lines) {
  for (;;) {
    const void* lf = memrchr(buffer_.data() + pos_, '\n', end_ - pos_);
    if (lf != nullptr) {
      const auto after =
          static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data()) + 1;
      lines = std::string_view(buffer_.data() + pos_, after - pos_);
      pos_ = after;
      return true;
    }
    if (!fill()) break;
  }
  if (read_failed_ || pos_ == end_) return false;
  lines = std::string_view(buffer_.data() + pos_, end_ - pos_);
  pos_ = end_;
  return true;
}

// Judges the decompressed text and leaves it unread. An empty input is no error and gives
// Format::kEmpty; on failure, format is left as it was.
bool sniff(LineReader& lines, const std::string& name, Format& format, ReadError& error) {
  const std::string_view head = lines.peek();
  if (lines.read_failed()) {
    error = {name, 0, lines.error_text(), ReadError::Kind::kRead};
    return false;
  }
  format = sniff(head);
  return true;
}

}  // namespace seqio
