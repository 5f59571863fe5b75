// Where the library's messages go: the targets a caller sets, null ones that discard, and the
// standard streams when the previous targets are restored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "matrix_fixtures.h"
#include "matrixfile.h"
#include "test_support.h"

namespace {

using fixtures::Encoding;

// Points the process's file descriptors 1 and 2 at `path` while it lives, so that a test sees
// what reaches its own standard output and error.
class StandardStreamsToFile {
 public:
  explicit StandardStreamsToFile(const std::string& path) {
    std::fflush(stdout);
    std::fflush(stderr);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    saved_out_ = dup(STDOUT_FILENO);
    saved_err_ = dup(STDERR_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StandardStreamsToFile() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, STDOUT_FILENO);
    dup2(saved_err_, STDERR_FILENO);
    close(saved_out_);
    close(saved_err_);
  }
  StandardStreamsToFile(const StandardStreamsToFile&) = delete;
  StandardStreamsToFile& operator=(const StandardStreamsToFile&) = delete;

 private:
  int saved_out_;
  int saved_err_;
};

// Loads a refused file, then a named model: one line of refusal and the model's texts.
void load_both(const std::string& junk, const std::string& good) {
  EXPECT_EQ(matrixfile::load_matrix(junk.c_str(), 1e-6f), nullptr);
  matrixfile::MatrixPtr model{matrixfile::load_matrix(good.c_str(), 1e-6f)};
  EXPECT_TRUE(model);
}

TEST(MessageTargets, RedirectDiscardAndRestore) {
  test_support::TempDir dir;
  const std::string junk = (dir / "junk.mat").string();
  test_support::write_file(junk, "not a matrix\n");
  const std::string good = (dir / "good.mat").string();
  test_support::write_file(
      good, fixtures::trainer_file(Encoding::kXdr, fixtures::uniform_values(0),
                                   {"Tiny", std::nullopt, std::nullopt, std::nullopt}));
  const std::string messages = "ERROR: '" + junk + "' is not a valid IFF file.\nMatrix:\n\tTiny\n";
  const std::string seen = (dir / "seen.txt").string();

  char* out_text = nullptr;
  char* err_text = nullptr;
  std::size_t out_size = 0;
  std::size_t err_size = 0;
  std::FILE* out = open_memstream(&out_text, &out_size);
  std::FILE* err = open_memstream(&err_text, &err_size);
  ASSERT_TRUE(out != nullptr && err != nullptr);

  // Redirected: every message on the error target, none on the process's streams.
  matrixfile::MessageTargets standard;
  {
    StandardStreamsToFile streams(seen);
    standard = matrixfile::set_message_targets({out, err});
    load_both(junk, good);
  }
  EXPECT_EQ(standard.out, stdout);
  EXPECT_EQ(standard.err, stderr);
  std::fflush(out);
  std::fflush(err);
  EXPECT_EQ(std::string(err_text, err_size), messages);
  EXPECT_EQ(std::string(out_text, out_size), "");
  EXPECT_EQ(test_support::read_file(seen), "");

  // Null targets: the same messages go nowhere, neither to the old targets nor to the
  // process's streams.
  matrixfile::MessageTargets mine;
  {
    StandardStreamsToFile streams(seen);
    mine = matrixfile::set_message_targets({nullptr, nullptr});
    load_both(junk, good);
  }
  EXPECT_EQ(mine.out, out);
  EXPECT_EQ(mine.err, err);
  std::fflush(err);
  EXPECT_EQ(std::string(err_text, err_size), messages);
  EXPECT_EQ(test_support::read_file(seen), "");

  // Restored: standard error again.
  matrixfile::MessageTargets none;
  {
    StandardStreamsToFile streams(seen);
    none = matrixfile::set_message_targets(standard);
    load_both(junk, good);
  }
  EXPECT_EQ(none.out, nullptr);
  EXPECT_EQ(none.err, nullptr);
  EXPECT_EQ(test_support::read_file(seen), messages);

  std::fclose(out);
  std::fclose(err);
  std::free(out_text);
  std::free(err_text);
}

}  // namespace
