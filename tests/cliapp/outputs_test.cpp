// The outputs of a run checked together: prefixes that name special files, folders made for a
// prefix and taken back when the run fails, one wording for every clash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "cliapp.h"
#include "test_support.h"

namespace cliapp {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Drives Outputs through refusals, a failed run and a committed run, checking both what it returns
// and what is left on disk. An Outputs takes the run's inputs, turns a given prefix into a name
// stem, and hands out files by name. Without a commit before it goes out of scope, the files and
// folders it made are taken back.
TEST(Outputs, PrefixesOfSpecialFilesAreRefused) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const std::string& given : {std::string("/dev/null"), (dir / "fifo").string()}) {
    SCOPED_TRACE(given);
    Outputs outputs({"in.fa"});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(outputs.prefix(given, "in.fa", "-o"));
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start, so the kind of file named after "names a"
    // may differ between the two cases.
    EXPECT_EQ(err.rfind("ERROR: -o \"" + given + "\" names a", 0), 0u) << err;
  }
  EXPECT_FALSE(fs::exists("/dev/null.coding.fa"));
}

TEST(Outputs, FoldersOfAPrefixAreMadeAndTakenBackOnFailure) {
  TempDir dir;
  const std::string given = (dir / "a/b/").string();
  {
    Outputs outputs({"-"});
    const std::optional<std::string> prefix = outputs.prefix(given, "genome.gbk.gz", "-o");
    ASSERT_TRUE(prefix);
    // The given prefix ends in a slash, so the stem comes from the input name: "genome.gbk.gz"
    // loses both endings and gives "genome".
    EXPECT_EQ(*prefix, given + "genome");
    EXPECT_TRUE(fs::is_directory(dir / "a/b"));
    ASSERT_NE(outputs.open(*prefix + ".txt"), nullptr);
  }  // no commit: the run failed
  // Checks "a" and not just "a/b", so every folder level made for the prefix must be gone.
  EXPECT_FALSE(fs::exists(dir / "a"));
  {
    Outputs outputs({"-"});
    // Without a trailing slash the last part is the stem itself, so the input name "in" plays no
    // part and the file is "a/b/x.txt".
    const std::optional<std::string> prefix = outputs.prefix(given + "x", "in", "-o");
    ASSERT_TRUE(prefix);
    OutputFile* file = outputs.open(*prefix + ".txt");
    ASSERT_NE(file, nullptr);
    std::string why;
    std::fputs("done\n", file->stream(why));
    ASSERT_TRUE(outputs.commit());
  }
  // Read after the Outputs is destroyed, so its cleanup must spare committed files.
  EXPECT_EQ(test_support::read_file(dir / "a/b/x.txt"), "done\n");
}

TEST(Outputs, ClashesReadTheSameEverywhere) {
  TempDir dir;
  test_support::write_file(dir / "in.fa", ">a\nACGT\n");
  fs::create_symlink(dir / "in.fa", dir / "link.fa");
  struct Case {
    const char* name;
    std::string first, second;
    std::string message;
  };
  const Case kCases[] = {
      {"an input", (dir / "in.fa").string(), "",
       "ERROR: output \"" + (dir / "in.fa").string() + "\" would overwrite the input \"" +
           (dir / "in.fa").string() + "\"\n"},
      {"a link to an input", (dir / "link.fa").string(), "",
       "ERROR: output \"" + (dir / "link.fa").string() + "\" would overwrite the input \"" +
           (dir / "in.fa").string() + "\"\n"},
      {"two names of one new file", (dir / "out.txt").string(), (dir / "./out.txt").string(),
       "ERROR: outputs \"" + (dir / "out.txt").string() + "\" and \"" +
           (dir / "./out.txt").string() + "\" are the same file\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Outputs outputs({(dir / "in.fa").string()});
    testing::internal::CaptureStderr();
    bool opened = outputs.open(c.first) != nullptr;
    // Only the third case gets here with a second name. Neither path exists beforehand, so the
    // clash must be found between "out.txt" and "./out.txt" as spelled by the caller.
    if (opened && !c.second.empty()) opened = outputs.open(c.second) != nullptr;
    EXPECT_FALSE(opened);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

}  // namespace
}  // namespace cliapp
