// Temporary-file-and-rename output.
#include "output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace tallyeval {

// Closes the stream before unlinking. After a successful commit() both members are empty and
// nothing happens here; after a failed rename only the temporary name is left to remove.
OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool OutputFile::open(const std::string& path) {
  path_ = path;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
  }
  // mkstemp() overwrites the X's in place, so it needs a writable, NUL-terminated buffer.
  // "out/a.svg" becomes "out/a.svg.tmp-" plus six characters, in the same directory.
  std::vector<char> name(path.begin(), path.end());
  for (char c : std::string(".tmp-XXXXXX")) name.push_back(c);
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  temporary_ = name.data();
  // A new file gets the permissions a plain fopen would give it.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    // close() may change errno, and the caller is to see why fdopen() failed.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  }
  return true;
}

bool OutputFile::commit() {
  if (file_ == nullptr) return false;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  int saved = errno;
  // The stream is closed even when flushing failed; `saved` then keeps the earlier error.
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  file_ = nullptr;
  if (ok && !temporary_.empty()) {
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
      ok = false;
      saved = errno;
    } else {
      // An empty name tells the destructor there is nothing to remove.
      temporary_.clear();
    }
  }
  errno = saved;
  return ok;
}

bool same_file(const std::string& output, const std::string& input) {
  // The error_code overload reports failure without throwing.
  std::error_code ec;
  return std::filesystem::equivalent(output, input, ec) && !ec;
}

}  // namespace tallyeval
