// Reading lines of plain or gzip input, and telling formats apart.
#include "input.h"

#include <cerrno>
#include <cstring>

namespace tallyprep {

LineReader::~LineReader() {
  if (file_ != nullptr) gzclose(file_);
}

bool LineReader::open(const std::string& path) {
  file_ = gzopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    if (errno == 0) errno = ENOMEM;
    return false;
  }
  gzbuffer(file_, 1 << 17);
  buffer_.resize(kBufferSize);
  return true;
}

bool LineReader::fill() {
  if (eof_ || read_failed_ || file_ == nullptr) return false;
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // A line longer than the buffer makes the buffer grow; lines are bounded by the file's size.
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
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
  return true;
}

bool LineReader::next(std::string& line) {
  std::size_t scanned = pos_;
  for (;;) {
    const char* start = buffer_.data() + scanned;
    const void* lf = std::memchr(start, '\n', end_ - scanned);
    if (lf != nullptr) {
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_.data());
      std::size_t stop = at;
      if (stop > pos_ && buffer_[stop - 1] == '\r') --stop;
      line.assign(buffer_.data() + pos_, stop - pos_);
      pos_ = at + 1;
      ++line_number_;
      return true;
    }
    std::size_t scanned_bytes = end_ - pos_;
    if (!fill()) break;
    scanned = pos_ + scanned_bytes;
  }
  if (read_failed_ || pos_ == end_) return false;
  // The last line of a file without a final line end.
  std::size_t stop = end_;
  if (buffer_[stop - 1] == '\r') --stop;
  line.assign(buffer_.data() + pos_, stop - pos_);
  pos_ = end_;
  ++line_number_;
  return true;
}

static bool is_blank(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos;
}

bool detect_format(const std::string& path, InputFormat& format, ReadError& error) {
  LineReader reader;
  errno = 0;
  if (!reader.open(path)) {
    error = {path, 0, std::strerror(errno), ReadError::Kind::kOpen};
    return false;
  }
  std::string line;
  while (reader.next(line)) {
    if (is_blank(line)) continue;
    if (line.rfind("LOCUS", 0) == 0) {
      format = InputFormat::kGenBank;
    } else if (line.rfind("ID   ", 0) == 0) {
      format = InputFormat::kEmbl;
    } else if (line.rfind("##gff-version", 0) == 0 &&
               line.find_first_not_of(" \t", 13) != std::string::npos &&
               line[line.find_first_not_of(" \t", 13)] == '3') {
      format = InputFormat::kGff3;
    } else if (line[0] == '>') {
      format = InputFormat::kFasta;
    } else {
      format = InputFormat::kUnknown;
    }
    return true;
  }
  if (reader.read_failed()) {
    error = {path, 0, reader.error_text(), ReadError::Kind::kRead};
    return false;
  }
  format = InputFormat::kEmpty;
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
