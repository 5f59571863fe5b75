// Loading fixture bytes in-process, with what the loader reports collected.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "matrix_fixtures.h"
#include "matrixfile.h"
#include "report_capture.h"
#include "test_support.h"

namespace fixtures {

struct Loaded {
  matrixfile::MatrixPtr model;
  std::string out;  // what the loader wrote to standard output
  std::string err;  // what it wrote to standard error, the file's path replaced by <path>
};

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

inline Loaded load_bytes(const std::string& bytes, float floor = 1e-6f) {
  test_support::TempDir dir;
  std::string path = (dir / "model.mat").string();
  test_support::write_file(path, bytes);
  Loaded result;
  test_support::ReportCapture report;
  result.model.reset(matrixfile::load_matrix(path.c_str(), floor));
  result.out = report.out();
  result.err = replace_all(report.err(), path, "<path>");
  return result;
}

}  // namespace fixtures
