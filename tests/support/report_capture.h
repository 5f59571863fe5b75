// Collects what the matrix library reports while it lives, instead of letting it reach the
// process's standard output and error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "matrixfile.h"

namespace test_support {

class ReportCapture {
 public:
  ReportCapture() {
    out_ = open_memstream(&out_text_, &out_size_);
    err_ = open_memstream(&err_text_, &err_size_);
    previous_ = matrixfile::set_message_targets({out_, err_});
  }
  ~ReportCapture() {
    matrixfile::set_message_targets(previous_);
    std::fclose(out_);
    std::fclose(err_);
    std::free(out_text_);
    std::free(err_text_);
  }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

  // What the library sent to standard output and standard error so far.
  std::string out() { return text(out_, out_text_, out_size_); }
  std::string err() { return text(err_, err_text_, err_size_); }

 private:
  // The stream sets `data` and `size` when flushed: read them only after that.
  static std::string text(std::FILE* stream, char* const& data, const std::size_t& size) {
    std::fflush(stream);
    return std::string(data, size);
  }

  std::FILE* out_;
  std::FILE* err_;
  char* out_text_ = nullptr;
  char* err_text_ = nullptr;
  std::size_t out_size_ = 0;
  std::size_t err_size_ = 0;
  matrixfile::MessageTargets previous_;
};

}  // namespace test_support
