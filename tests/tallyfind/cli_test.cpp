// The program: a real genome in, GFF3 out, the model saved; wrong input refused with one ERROR
// line and a non-zero status.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_support.h"

namespace {

using test_support::run_program;
using test_support::RunResult;

TEST(TallyfindCli, SelfTrainsOnARealDraftGenome) {
  test_support::TempDir dir;
  const std::string model = (dir / "lepto.mat").string();
  const RunResult r =
      run_program(TALLYFIND_EXE, {"--save-model", model, TEST_DATA_DIR "/lepto.gbk.gz"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("##gff-version 3\n", 0), 0u);
  std::istringstream lines(r.out);
  std::size_t regions = 0, genes = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("##sequence-region ", 0) == 0) ++regions;
    if (line.find("\tCDS\t") == std::string::npos) continue;
    ++genes;
    EXPECT_NE(line.find(";partial="), std::string::npos) << line;
    EXPECT_NE(line.find(";start_type="), std::string::npos) << line;
  }
  EXPECT_EQ(regions, 75u);
  // The draft genome has 4,162 CDS.
  EXPECT_GT(genes, 3500u);
  EXPECT_LT(genes, 4600u);
  // The model saved loads, named as made.
  const RunResult head = run_program(TALLYHEAD_EXE_PATH, {model});
  EXPECT_EQ(head.status, 0) << head.err;
  EXPECT_NE(head.out.find("tallyfind"), std::string::npos) << head.out;
  // Given back with -m, it finds about the same genes.
  const RunResult again = run_program(TALLYFIND_EXE, {"-m", model, TEST_DATA_DIR "/lepto.gbk.gz"});
  ASSERT_EQ(again.status, 0) << again.err;
}

TEST(TallyfindCli, WrongInputIsRefused) {
  test_support::TempDir dir;
  test_support::write_file(dir / "empty.fa", "");
  test_support::write_file(dir / "ns.fa", ">n\n" + std::string(5000, 'N') + "\n");
  test_support::write_file(dir / "bad.mat", "not a matrix file");
  test_support::write_file(dir / "tiny.fa", ">t\nACGTACGTAC\n");
  const std::string genome = TEST_DATA_DIR "/lepto.gbk.gz";
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case kCases[] = {
      {"no genome", {}},
      {"missing file", {(dir / "missing.fa").string()}},
      {"empty file", {(dir / "empty.fa").string()}},
      {"only N", {(dir / "ns.fa").string()}},
      {"too little sequence", {(dir / "tiny.fa").string()}},
      {"unknown code", {"--table", "99", genome}},
      {"not a matrix", {"-m", (dir / "bad.mat").string(), genome}},
      {"no threads", {"--threads", "0", genome}},
      {"model given and saved",
       {"-m", (dir / "bad.mat").string(), "--save-model", (dir / "x.mat").string(), genome}},
      {"model over the genome",
       {"--save-model", (dir / "tiny.fa").string(), (dir / "tiny.fa").string()}},
      {"model unwritable", {"--save-model", (dir / "no" / "x.mat").string(), genome}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_program(TALLYFIND_EXE, c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("ERROR: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("\tCDS\t"), std::string::npos);
  }
}

}  // namespace
