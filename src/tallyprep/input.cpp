// Reading lines of plain or gzip input, and telling formats apart.
#include "input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tallyprep {

// Serves plain or gzip input as lines from one growing buffer, where pos_ to end_ marks the bytes
// read but not yet handed out. An open call must come first; next() then cuts lines from that
// window and calls fill() when no line end is left in it, while peek() shows the window without
// moving pos_. Since fill() shifts or reallocates the buffer, views given out earlier do not
// survive it. End of input and read errors are sticky until the reader is opened again.
// detect_format() relies on peek(), so the line reading that follows still starts at the first
// byte.
LineReader::~LineReader() { close(); }

void LineReader::close() {
  if (file_ != nullptr) gzclose(file_);
  file_ = nullptr;
}

// The member initialisers have already set file_ to null, so the close() inside the assignment has
// nothing to release.
LineReader::LineReader(LineReader&& other) noexcept { *this = std::move(other); }

LineReader& LineReader::operator=(LineReader&& other) noexcept {
  if (this != &other) {
    close();
    // Leaving null in the source gives the handle one owner, so gzclose() runs once for it.
    file_ = std::exchange(other.file_, nullptr);
    buffer_ = std::move(other.buffer_);
    pos_ = other.pos_;
    end_ = other.end_;
    eof_ = other.eof_;
    read_failed_ = other.read_failed_;
    error_text_ = std::move(other.error_text_);
    line_number_ = other.line_number_;
    bytes_read_ = other.bytes_read_;
  }
  return *this;
}

bool LineReader::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  return open_fd(fd);
}

// Takes ownership of fd: gzclose() closes it later, and the failure path closes it here. All state
// is reset, so one reader can be opened repeatedly.
bool LineReader::open_fd(int fd) {
  close();
  file_ = gzdopen(fd, "rb");
  if (file_ == nullptr) {
    // Saved because close() may change errno, which the caller reads for the reason.
    const int error = errno != 0 ? errno : ENOMEM;
    ::close(fd);
    errno = error;
    return false;
  }
  // zlib accepts a buffer size only before the first read.
  gzbuffer(file_, kZlibBufferSize);
  buffer_.resize(kBufferSize);
  bytes_read_ = 0;
  pos_ = end_ = 0;
  eof_ = read_failed_ = false;
  error_text_.clear();
  line_number_ = 0;
  return true;
}

std::string_view LineReader::peek() {
  if (pos_ == end_) fill();
  return std::string_view(buffer_.data() + pos_, end_ - pos_);
}

// Adds bytes after end_, keeping the unread ones. False means nothing was added, through end of
// input, an error or no open file.
bool LineReader::fill() {
  if (eof_ || read_failed_ || file_ == nullptr) return false;
  // Moving the unread bytes to the front makes room and changes pos_, so callers must recompute
  // any offset they hold.
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // A line longer than the buffer makes the buffer grow; lines are bounded by the file's size.
  if (end_ == buffer_.size()) {
    buffer_.resize(buffer_.size() * 2);
  } else if (buffer_.size() < kLargeBufferSize && bytes_read_ >= kBufferSize) {
    buffer_.resize(kLargeBufferSize);
  }
  int got = gzread(file_, buffer_.data() + end_, static_cast<unsigned>(buffer_.size() - end_));
  if (got < 0) {
    int code = 0;
    const char* text = gzerror(file_, &code);
    read_failed_ = true;
    error_text_ = code == Z_ERRNO ? std::strerror(errno) : text;
    return false;
  }
  if (got == 0) {
    int code = 0;
    gzerror(file_, &code);
    // zlib reports a gzip stream cut short only as the end of the data, with Z_BUF_ERROR.
    if (code == Z_BUF_ERROR) {
      read_failed_ = true;
      error_text_ = "unexpected end of compressed data";
      return false;
    }
    eof_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  bytes_read_ += static_cast<std::uint64_t>(got);
  return true;
}

bool LineReader::next(std::string& line) {
  std::string_view view;
  if (!next(view)) return false;
  line.assign(view);
  return true;
}

bool LineReader::next(std::string_view& line) {
  // Start of the bytes not yet searched, so a long line is not searched again from its beginning
  // after each fill().
  std::size_t scanned = pos_;
  for (;;) {
    const char* start = buffer_.data() + scanned;
    const void* lf = std::memchr(start, '\n', end_ - scanned);
    if (lf != nullptr) {
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data());
      std::size_t stop = at;
      // The bound keeps an empty line from looking at a byte before its own start.
      if (stop > pos_ && buffer_[stop - 1] == '\r') --stop;
      line = std::string_view(buffer_.data() + pos_, stop - pos_);
      pos_ = at + 1;
      ++line_number_;
      return true;
    }
    std::size_t scanned_bytes = end_ - pos_;
    if (!fill()) break;
    // With pos_ 100 and end_ 130, 30 bytes were searched; fill() moves them to 0, and the search
    // resumes at 30.
    scanned = pos_ + scanned_bytes;
  }
  // After a read error the unfinished tail is dropped rather than passed off as a whole line.
  if (read_failed_ || pos_ == end_) return false;
  // The last line of a file without a final line end.
  std::size_t stop = end_;
  if (buffer_[stop - 1] == '\r') --stop;
  line = std::string_view(buffer_.data() + pos_, stop - pos_);
  pos_ = end_;
  ++line_number_;
  return true;
}

bool detect_format(LineReader& lines, const std::string& name, InputFormat& format,
                   ReadError& error) {
  std::string_view head = lines.peek();
  if (lines.read_failed()) {
    error = {name, 0, lines.error_text(), ReadError::Kind::kRead};
    return false;
  }
  // The first line that is not blank; only its start matters.
  std::size_t at = 0;
  for (;;) {
    // A head without a line end is judged as it stands, since the peeked bytes may stop inside a
    // line.
    const std::size_t end = head.find('\n', at);
    const std::string_view line = head.substr(at, end == std::string_view::npos ? end : end - at);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos ||
        end == std::string_view::npos) {
      head = line;
      break;
    }
    at = end + 1;
  }
  const std::size_t text = head.find_first_not_of(" \t\r");
  if (text == std::string_view::npos) {
    format = InputFormat::kEmpty;
  } else if (head.rfind("LOCUS", 0) == 0) {
    format = InputFormat::kGenBank;
  } else if (head.rfind("ID   ", 0) == 0) {
    // The tests are anchored at the first column, so an indented keyword ends up as kUnknown.
    format = InputFormat::kEmbl;
  } else if (head.rfind("##gff-version", 0) == 0 &&
             head.find_first_not_of(" \t", 13) != std::string_view::npos &&
             head[head.find_first_not_of(" \t", 13)] == '3') {
    format = InputFormat::kGff3;
  } else if (head[0] == '>') {
    format = InputFormat::kFasta;
  } else {
    format = InputFormat::kUnknown;
  }
  return true;
}

const char* format_name(InputFormat format) {
  switch (format) {
    case InputFormat::kGenBank:
      return "GenBank";
    case InputFormat::kEmbl:
      return "EMBL";
    case InputFormat::kGff3:
      return "GFF3";
    case InputFormat::kFasta:
      return "FASTA";
    case InputFormat::kEmpty:
      return "empty";
    case InputFormat::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace tallyprep
