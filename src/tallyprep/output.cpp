// Temporary files beside their targets, renamed when complete.
#include "output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tallyprep {

constexpr std::size_t kLineLength = 70;

std::string fasta_text(const std::vector<FastaEntry>& entries) {
  std::size_t size = 0;
  for (const FastaEntry& e : entries) {
    size += e.header.size() + 2 + e.sequence.size() + e.sequence.size() / kLineLength + 1;
  }
  std::string out;
  out.reserve(size);
  for (const FastaEntry& e : entries) {
    out += '>';
    out += e.header;
    out += '\n';
    for (std::size_t i = 0; i < e.sequence.size(); i += kLineLength) {
      out.append(e.sequence, i, kLineLength);
      out += '\n';
    }
  }
  return out;
}

bool write_files_atomically(const std::vector<std::string>& paths,
                            const std::vector<const std::string*>& texts, std::string& error) {
  std::vector<std::string> temporary;
  auto remove_all = [&temporary]() {
    for (const std::string& t : temporary) std::remove(t.c_str());
  };
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string name = paths[i] + ".XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) {
      error = "cannot create a file beside \"" + paths[i] + "\": " + std::strerror(errno);
      remove_all();
      return false;
    }
    temporary.push_back(name);
    // mkstemp creates the file for its owner alone; the training files are ordinary output.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    const std::string& text = *texts[i];
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = "cannot write \"" + paths[i] + "\": " + std::strerror(n < 0 ? errno : ENOSPC);
        close(fd);
        remove_all();
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) {
      error = "cannot write \"" + paths[i] + "\": " + std::strerror(errno);
      remove_all();
      return false;
    }
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (std::rename(temporary[i].c_str(), paths[i].c_str()) != 0) {
      error = "cannot create \"" + paths[i] + "\": " + std::strerror(errno);
      temporary.erase(temporary.begin(), temporary.begin() + static_cast<std::ptrdiff_t>(i));
      remove_all();
      return false;
    }
  }
  return true;
}

}  // namespace tallyprep
