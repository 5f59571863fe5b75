// Output files that never show half-written: written beside their path and renamed into place
// once complete.
#pragma once

#include <cstdio>
#include <string>

namespace tallyeval {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless commit() succeeded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens a temporary file in the directory of `path`; a path naming something other than a
  // regular file (a device, a FIFO) is opened directly. False, with errno set, on failure.
  [[nodiscard]] bool open(const std::string& path);
  std::FILE* get() const { return file_; }
  // Flushes and closes the file and renames it to its path. False, with errno set, when any of
  // that fails; the path then keeps what it held before.
  [[nodiscard]] bool commit();

 private:
  std::string path_;
  std::string temporary_;  // empty when writing directly to path_
  std::FILE* file_ = nullptr;
};

// True when `output` names an existing file that is also one of the inputs (same file by
// device and inode), so writing it would destroy input.
bool same_file(const std::string& output, const std::string& input);

}  // namespace tallyeval
