// Train with seqtally, then read the file back with tallyhead and tallyshow.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::RunResult;
using test_support::TempDir;

// The numbers of one printed line after its label.
std::vector<double> numbers_of(const std::string& line) {
  std::istringstream in(line.substr(line.find('\t') + 1));
  std::vector<double> values;
  for (double v; in >> v;) values.push_back(v);
  return values;
}

TEST(RoundTrip, TrainedProbabilitiesReadBack) {
  TempDir dir;
  const std::string model = (dir / "example.mat").string();
  test_support::RunOptions answers;
  answers.stdin_data = "Example\nA. Trainer\n(c) nobody\nfirst note\nsecond note\n.\n";
  RunResult trained = test_support::run_program(
      SEQTALLY_EXE,
      {"-x", EXAMPLES_DIR "/example-coding.fa", EXAMPLES_DIR "/example-noncoding.fa", "2", model},
      answers);
  ASSERT_EQ(trained.status, 0) << trained.err;

  RunResult summary = test_support::run_program(TALLYHEAD_EXE, {model});
  // The trainer ends every line of the notes with a line feed; the summary prints them as
  // they are.
  EXPECT_EQ(summary.out, model +
                             ":\n\tName   = Example\n\tAuthor = A. Trainer\n\tOrder  = 2\n"
                             "\tNote   = first note\nsecond note\n\n\n");

  RunResult shown = test_support::run_program(TALLYSHOW_EXE, {model});
  ASSERT_EQ(shown.status, 0);
  std::istringstream lines(shown.out);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_EQ(all.size(), 5u + 65 + 65 + 17 + 17);  // file, name, author, order, empty line
  // Each context's four transitions sum to 1 in every column, up to the printed rounding.
  for (std::size_t block : {5u, 5u + 65}) {
    for (std::size_t context = 0; context < 16; ++context) {
      std::vector<double> sum(4, 0.0);
      for (std::size_t x = 0; x < 4; ++x) {
        std::vector<double> v = numbers_of(all[block + 4 * context + x]);
        ASSERT_EQ(v.size(), 4u);
        for (std::size_t c = 0; c < 4; ++c) sum[c] += v[c];
      }
      for (double s : sum) EXPECT_NEAR(s, 1.0, 0.0021) << all[block + 4 * context];
    }
  }
  // Each initial column sums to 1.
  for (std::size_t block : {5u + 130, 5u + 130 + 17}) {
    std::vector<double> sum(4, 0.0);
    for (std::size_t j = 0; j < 16; ++j) {
      std::vector<double> v = numbers_of(all[block + j]);
      for (std::size_t c = 0; c < 4; ++c) sum[c] += v[c];
    }
    for (double s : sum) EXPECT_NEAR(s, 1.0, 1e-5);
  }
}

}  // namespace
