// The test helpers themselves: a child's streams, status and environment come back intact.
#include "test_support.h"

#include <gtest/gtest.h>

using test_support::run_program;
using test_support::RunOptions;

// Runs small shell scripts whose streams, status and environment are known in advance, and checks
// which byte first_difference names.
TEST(RunProgram, FeedsStdinAndCapturesBothStreams) {
  RunOptions options;
  // More than a Linux pipe holds by default (65536 bytes), so one write cannot deliver it; 200000
  // letters and the newline make the 200001 that wc counts.
  options.stdin_data = std::string(200000, 'x') + "\n";
  auto r = run_program("/bin/sh", {"-c", "wc -c; echo oops >&2; exit 3"}, options);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "200001\n");
  EXPECT_EQ(r.err, "oops\n");
}

TEST(RunProgram, SetsAndRemovesEnvironment) {
  test_support::EnvGuard home("SEQTALLY_TEST_VAR", "outer");
  RunOptions options;
  options.env = {{"SEQTALLY_TEST_VAR", std::nullopt}, {"OTHER_TEST_VAR", "x y"}};
  auto r = run_program("/bin/sh", {"-c", "echo \"${SEQTALLY_TEST_VAR-unset}/$OTHER_TEST_VAR\""},
                       options);
  EXPECT_EQ(r.out, "unset/x y\n");
}

TEST(FirstDifference, PointsAtTheByte) {
  EXPECT_EQ(test_support::first_difference("abc", "abc"), "");
  EXPECT_NE(test_support::first_difference("abc", "abd").find("byte 2"), std::string::npos);
}
