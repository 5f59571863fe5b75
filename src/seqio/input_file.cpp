// Inputs named on a command line, opened once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "seqio.h"

namespace seqio {

// Device and inode together identify a file whatever name led to it, so a path and a link to it
// give equal ids.
std::optional<FileId> file_id(const std::string& path) {
  struct stat st {};
  if (path == "-" ? fstat(STDIN_FILENO, &st) != 0 : stat(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return FileId{st.st_dev, st.st_ino};
}

// ---- InputFile -----------------------------------------------------------------------------

InputFile::~InputFile() { close(); }

InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close();
    name_ = std::move(other.name_);
    // The source is left with a null stream, so its destructor closes nothing.
    stream_ = std::exchange(other.stream_, nullptr);
    is_stdin_ = other.is_stdin_;
    seekable_ = other.seekable_;
    id_ = other.id_;
    size_ = other.size_;
  }
  return *this;
}

// Standard input is let go but never closed here. The null stream makes a second call do nothing.
void InputFile::close() {
  if (stream_ != nullptr && !is_stdin_) std::fclose(stream_);
  stream_ = nullptr;
}

// The caller now owns the stream; a later close() finds null and leaves it open.
std::FILE* InputFile::release() { return std::exchange(stream_, nullptr); }

bool InputFile::open(const std::string& name, std::string& why) {
  close();
  name_ = name;
  is_stdin_ = name == "-";
  int fd = STDIN_FILENO;
  if (is_stdin_) {
    stream_ = stdin;
  } else {
    // O_NONBLOCK would return at once from a FIFO without a writer; a plain open waits for
    // one, as cat does.
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      why = std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    // No stream owns the descriptor yet, so it is closed directly.
    if (!is_stdin_) ::close(fd);
    stream_ = nullptr;
    return false;
  }
  if (!is_stdin_) {
    stream_ = fdopen(fd, "rb");
    if (stream_ == nullptr) {
      // The text is taken before the close below, which may change errno.
      why = std::strerror(errno);
      ::close(fd);
      return false;
    }
  }
  id_ = FileId{st.st_dev, st.st_ino};
  // This goes by what was opened, not by the name: "-" redirected from a regular file is seekable,
  // a pipe is not.
  seekable_ = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
  if (S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

}  // namespace seqio
