// What the command-line tests of tallyshow and tallyhead share: a run without MATPATH, a tiny
// model chosen for its text, damaged files, and a MATPATH layout with the names to resolve.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "matrix_fixtures.h"
#include "test_support.h"

namespace reader_cli {

using fixtures::Encoding;
using fixtures::ModelValues;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

inline const RunOptions kNoMatpath{"", true, {{"MATPATH", std::nullopt}}, {}, {}};

inline void expect_same(const std::string& want, const std::string& got) {
  EXPECT_EQ(test_support::first_difference(want, got), "");
}

// Order 0 with values chosen for their text: ties, values either side of a rounding step, and
// values below the floor.
inline ModelValues tiny_model() {
  ModelValues v;
  v.order = 0;
  v.dctm = {0.1f, 0.2f, 0.3f, 0.4f, 0.25f, 0.25f, 0.25f, 0.25f, 0.0f, 1e-9f, 0.5f, 0.5f};
  v.dntm = {0.9995f, 0.0005f, 0.0625f, 1.0f};
  v.cctm = {0.4f, 0.3f, 0.2f, 0.1f, 0.5f, 0.25f, 0.125f, 0.125f, 1.0f, 0.0f, 0.0f, 0.0f};
  v.cntm = {0.7f, 0.1f, 0.1f, 0.1f};
  v.dcip = {1.0f, 1.0f, 0.0f};
  v.dnip = {1.0f};
  v.ccip = {0.5f, 1e-7f, 1.0f};
  v.cnip = {1.0f};
  return v;
}

inline std::string write_model(const TempDir& dir, const std::string& name, Encoding e,
                               const ModelValues& v, const fixtures::HeaderTexts& texts) {
  std::string path = (dir / name).string();
  test_support::write_file(path, fixtures::matrix_file(e, fixtures::trainer_chunks(e, v, texts)));
  return path;
}

// Runs `exe` with its standard output sent to `out_path` instead of the collecting pipe.
inline RunResult run_with_stdout(const char* exe, const std::vector<std::string>& args,
                                 const std::string& out_path) {
  std::vector<std::string> sh_args = {"-c", "exec \"$0\" \"$@\" >" + out_path, exe};
  sh_args.insert(sh_args.end(), args.begin(), args.end());
  return test_support::run_program("/bin/sh", sh_args, kNoMatpath);
}

// An order-1 model in `good`, and files that must be refused: `cut` and `cut_iff` lose their
// last 10 bytes (a failed copy, in each encoding), `incomplete` lacks its last table.
struct DamagedFiles {
  ModelValues values;  // of `good`
  std::string good, cut, cut_iff, incomplete;
};

inline DamagedFiles write_damaged_files(const TempDir& dir) {
  DamagedFiles d;
  d.values = fixtures::random_values(1, 41);
  const ModelValues& v = d.values;
  const std::string good_bytes =
      fixtures::matrix_file(Encoding::kXdr, fixtures::trainer_chunks(Encoding::kXdr, v, {}));
  d.good = (dir / "good.mat").string();
  test_support::write_file(d.good, good_bytes);
  d.cut = (dir / "cut.mat").string();
  test_support::write_file(d.cut, good_bytes.substr(0, good_bytes.size() - 10));
  const std::string iff_bytes =
      fixtures::matrix_file(Encoding::kIff, fixtures::trainer_chunks(Encoding::kIff, v, {}));
  d.cut_iff = (dir / "cut-iff.mat").string();
  test_support::write_file(d.cut_iff, iff_bytes.substr(0, iff_bytes.size() - 10));
  std::vector<fixtures::Chunk> lacking = fixtures::trainer_chunks(Encoding::kXdr, v, {});
  lacking.pop_back();
  d.incomplete = (dir / "incomplete.mat").string();
  test_support::write_file(d.incomplete, fixtures::matrix_file(Encoding::kXdr, lacking));
  return d;
}

// A name to resolve with the program run in `root`/cwd and MATPATH set to `matpath`.
struct ResolveCase {
  const char* name;
  std::optional<std::string> matpath;
  std::string filename;
  std::string resolved;  // "" for not found
};

// Writes models under `root` in a/, b/ and cwd/, and returns the names to resolve among them.
inline std::vector<ResolveCase> write_search_layout(const TempDir& root) {
  std::filesystem::create_directories(root / "a");
  std::filesystem::create_directories(root / "b");
  std::filesystem::create_directories(root / "cwd");
  const ModelValues v = tiny_model();
  write_model(root, "a/both.mat", Encoding::kXdr, v, {});
  write_model(root, "b/both.mat", Encoding::kXdr, v, {});
  write_model(root, "b/only_b.mat", Encoding::kXdr, v, {});
  write_model(root, "cwd/here.mat", Encoding::kXdr, v, {});
  const std::string a = (root / "a").string(), b = (root / "b").string();
  return {
      {"first MATPATH directory", a + ":" + b + "/", "both.mat", a + "/both.mat"},
      {"second MATPATH directory, one slash", a + ":" + b + "/", "only_b.mat", b + "/only_b.mat"},
      {"unset MATPATH: the current directory", std::nullopt, "here.mat", "./here.mat"},
      {"empty MATPATH", "", "here.mat", "./here.mat"},
      {"MATPATH of colons only", ":::", "here.mat", "./here.mat"},
      {"MATPATH before the current directory", b, "here.mat", "./here.mat"},
      {"absolute name", a, b + "/both.mat", b + "/both.mat"},
      {"not found", a, "only_b.mat", ""},
  };
}

}  // namespace reader_cli
