// The checked output file: what open() refuses before any work, where the temporary file goes,
// what commit() leaves at the path, and what a failure leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "cliapp.h"
#include "test_support.h"

namespace cliapp {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Opens, writes `text` and commits; "" when that worked, else the reason.
std::string write_through(const fs::path& path, const std::string& text,
                          std::span<const FileId> inputs = {}) {
  OutputFile out;
  std::string why;
  if (!out.open(path.string(), inputs, why)) return why;
  std::FILE* stream = out.stream(why);
  if (stream == nullptr) return why;
  std::fputs(text.c_str(), stream);
  return out.commit(why) ? "" : why;
}

TEST(OutputFile, NewReplacedAndLinkedFiles) {
  TempDir dir;
  const fs::path path = dir / "m.out";
  const mode_t mask = umask(022);
  EXPECT_EQ(write_through(path, "first"), "");
  EXPECT_EQ(read_file(path), "first");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // An earlier file is replaced whole and keeps its mode.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(write_through(path, "second"), "");
  umask(mask);
  EXPECT_EQ(read_file(path), "second");
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Through a symbolic link the file it names is replaced, or made when it is not there yet;
  // the links stay.
  fs::create_symlink("m.out", dir / "link.out");
  fs::create_symlink("sub/later.out", dir / "dangling.out");
  fs::create_directory(dir / "sub");
  EXPECT_EQ(write_through(dir / "link.out", "third"), "");
  EXPECT_EQ(write_through(dir / "dangling.out", "fourth"), "");
  EXPECT_TRUE(fs::is_symlink(dir / "link.out"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.out"));
  EXPECT_EQ(read_file(path), "third");
  EXPECT_EQ(read_file(dir / "sub" / "later.out"), "fourth");
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"dangling.out", "link.out", "m.out", "sub"}));
}

// The checks and the temporary file come with open(), before there is anything to write; the
// temporary file has a short name of its own beside the file it will replace.
TEST(OutputFile, TemporaryFileBesideTheTarget) {
  TempDir dir;
  const std::string name(250, 'm');  // no room for a suffix
  {
    OutputFile out;
    std::string why;
    ASSERT_TRUE(out.open((dir / name).string(), {}, why)) << why;
    const std::vector<std::string> names = names_in(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind(std::string(".") + program_name() + ".", 0), 0u) << names[0];
    ASSERT_NE(out.stream(why), nullptr);
    ASSERT_TRUE(out.commit(why)) << why;
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
  {
    OutputFile abandoned;  // a run that fails before writing
    std::string why;
    ASSERT_TRUE(abandoned.open((dir / "later").string(), {}, why));
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
}

TEST(OutputFile, Refusals) {
  TempDir dir;
  write_file(dir / "in.fa", ">a\nACGT\n");
  const FileId input = *file_id((dir / "in.fa").string());
  fs::create_symlink("in.fa", dir / "in.link");
  const struct {
    const char* name;
    fs::path path;
    std::string why;  // the reason holds this
  } kCases[] = {
      {"the input itself", dir / "in.fa", "is one of the input files"},
      {"a link to the input", dir / "in.link", "is one of the input files"},
      {"a folder", dir.path(), "Is a directory"},
      {"a missing folder", dir / "none" / "x", "No such file or directory"},
      {"a file for a folder", dir / "in.fa" / "x", "Not a directory"},
      {"an empty name", "", "empty"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    OutputFile out;
    std::string why;
    EXPECT_FALSE(out.open(c.path.string(), {&input, 1}, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  EXPECT_EQ(read_file(dir / "in.fa"), ">a\nACGT\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.fa", "in.link"}));
  // A device is written directly and fails on the write, not on open; /dev/null may be both an
  // input and the output.
  EXPECT_NE(write_through("/dev/full", "x").find("No space left on device"), std::string::npos);
  const FileId null = *file_id("/dev/null");
  EXPECT_EQ(write_through("/dev/null", "x", {&null, 1}), "");
}

// Files that belong together are written whole or not at all: when one cannot be written,
// every path keeps what it held.
TEST(OutputFile, CommitAllOrNothing) {
  TempDir dir;
  write_file(dir / "a", "old a");
  OutputFile a, full;
  std::string why;
  ASSERT_TRUE(a.open((dir / "a").string(), {}, why));
  ASSERT_TRUE(full.open("/dev/full", {}, why));
  std::fputs("new a", a.stream(why));
  std::fputs("x", full.stream(why));
  OutputFile* both[] = {&a, &full};
  EXPECT_FALSE(OutputFile::commit_all(both, why));
  EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
  EXPECT_EQ(read_file(dir / "a"), "old a");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace cliapp
