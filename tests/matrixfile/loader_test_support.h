// Loading fixture bytes in-process, with what the loader reports collected.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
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
  // What try_load_matrix() returned for the same file, which wrote nothing.
  matrixfile::LoadStatus status = matrixfile::LoadStatus::kCannotOpen;
  std::optional<std::int32_t> order;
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
  {
    test_support::ReportCapture report;
    result.model.reset(matrixfile::load_matrix(path.c_str(), floor));
    result.out = report.out();
    result.err = replace_all(report.err(), path, "<path>");
  }
  // The quiet call agrees with the printing one, and its reason is the "ERROR:" line, the
  // last line a refusal writes.
  test_support::ReportCapture quiet;
  matrixfile::LoadResult r = matrixfile::try_load_matrix(path.c_str(), floor);
  EXPECT_EQ(quiet.out() + quiet.err(), "") << "try_load_matrix wrote a message";
  EXPECT_EQ(r.model != nullptr, result.model != nullptr);
  EXPECT_EQ(r.status == matrixfile::LoadStatus::kOk, result.model != nullptr);
  const std::size_t error_at = result.err.find("ERROR: ");
  const std::string reason = replace_all(r.reason, path, "<path>");
  EXPECT_EQ(reason.empty() ? "" : "ERROR: " + reason + "\n",
            error_at == std::string::npos ? "" : result.err.substr(error_at));
  if (result.model) {
    EXPECT_EQ(r.order, result.model->order);
  }
  result.status = r.status;
  result.order = r.order;
  return result;
}

}  // namespace fixtures
