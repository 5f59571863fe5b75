// tallyhead as a user runs it: arguments, MATPATH, working directory; whole standard output,
// standard error and exit status compared.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fifo_writer.h"
#include "matrix_fixtures.h"
#include "reader_cli.h"
#include "test_support.h"

namespace {

using namespace reader_cli;

RunResult head(const std::vector<std::string>& args, const RunOptions& options = kNoMatpath) {
  return test_support::run_program(TALLYHEAD_EXE, args, options);
}

// ---- failures: every one ends with status 1, the next name still taken ----

TEST(Tallyhead, FailuresEndWithStatus1) {
  TempDir dir;
  const DamagedFiles files = write_damaged_files(dir);
  const std::string& good = files.good;
  const std::string& cut = files.cut;
  const std::string& incomplete = files.incomplete;
  const std::string good_summary = good + ":\n\tOrder  = 1\n\n";

  struct FailureCase {
    const char* name;
    RunResult result;
    std::string out, err;
    int status;
  };
  const FailureCase cases[] = {
      {"head: cut file, then a good one", head({cut, good}), good_summary, "", 1},
      {"head: a table missing", head({incomplete}), "", "", 1},
      {"head: standard output full", run_with_stdout(TALLYHEAD_EXE, {good}, "/dev/full"), "",
       "ERROR: could not write standard output: No space left on device\n", 1},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(c.out, c.result.out);
    EXPECT_EQ(c.result.err, c.err);
    EXPECT_EQ(c.result.status, c.status);
  }
}

// A stream that cannot seek is read into memory first.
TEST(Tallyhead, StreamsThatCannotSeek) {
  const ModelValues v = fixtures::random_values(1, 42);
  const std::string bytes =
      fixtures::matrix_file(Encoding::kIff, fixtures::trainer_chunks(Encoding::kIff, v, {}));
  RunResult r = head({"/dev/stdin"}, RunOptions{bytes, false, {}, {}, {}});
  expect_same("/dev/stdin:\n\tOrder  = 1\n\n", r.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A FIFO named along MATPATH is opened once: a writer that starts as soon as a reader opens it
// never loses its reader to a probe, and the whole model arrives every time.
TEST(Tallyhead, FifoAlongMatpathIsReadWholeEveryTime) {
  TempDir dir;
  fixtures::HeaderTexts texts;
  texts.name = "Five";
  const std::string bytes =
      fixtures::trainer_file(Encoding::kXdr, fixtures::random_values(5, 44), texts);
  ASSERT_GT(bytes.size(), 2u * 65536u);
  const std::string fifo = (dir / "model.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const RunOptions options{"", true, {{"MATPATH", dir.path().string()}}, {}, {}};
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    test_support::FifoWriter writer(fifo, bytes);
    RunResult r = head({"model.fifo"}, options);
    EXPECT_TRUE(writer.finish()) << "the writer lost its reader";
    EXPECT_EQ(r.out, fifo + ":\n\tName   = Five\n\tOrder  = 5\n\n");
    EXPECT_EQ(r.status, 0);
    if (HasFailure()) break;
  }
}

// ---- the command line ----

TEST(Tallyhead, HelpVersionUnknownOptionsAndDoubleDash) {
  TempDir dir;
  const ModelValues v = tiny_model();
  write_model(dir, "-x", Encoding::kXdr, v, {});
  const std::string head_usage = "USAGE: tallyhead <matrix-file> [<matrix-file2> ...]\n";
  const RunOptions in_dir{"", true, {{"MATPATH", std::nullopt}}, dir.path(), {}};
  struct ArgsCase {
    const char* name;
    RunResult result;
    std::string out;  // a prefix of standard output
    std::string err;
    int status;
  };
  const ArgsCase cases[] = {
      {"head --help", head({"--help"}), "Usage: tallyhead [options] <matrix-file>", "", 0},
      {"head -V", head({"-V"}), "tallyhead 1.5c\n", "", 0},
      {"head unknown option", head({"--name", "x.mat"}), "", head_usage, 1},
      {"head -- then a file named -x", head({"--", "-x"}, in_dir), "./-x:\n\tOrder  = 0\n\n", "",
       0},
      {"head options but no name", head({"--json", "--all"}), head_usage, "", 1},
  };
  for (const ArgsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(c.result.err, c.err);
    EXPECT_EQ(c.result.status, c.status);
  }
  // The help names every option and shows an example.
  RunResult help = head({"--help"});
  for (const char* word : {"--help", "--version", "Example:"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  RunResult head_help = head({"-h"});
  EXPECT_NE(head_help.out.find("--json"), std::string::npos);
  EXPECT_NE(head_help.out.find("--all"), std::string::npos);
}

// --all adds the copyright, date and creator lines before the note, each only when present.
TEST(Tallyhead, AllShowsCopyrightDateAndCreator) {
  TempDir dir;
  const ModelValues v = tiny_model();
  std::string full =
      write_model(dir, "full.mat", Encoding::kIff, v, {"Lepto", "Me", "(c) 2026 Me", "a note"});
  std::vector<fixtures::Chunk> bare_chunks = fixtures::trainer_chunks(Encoding::kXdr, v, {});
  std::erase_if(bare_chunks,
                [](const fixtures::Chunk& c) { return c.tag == "FVER" || c.tag == "DATE"; });
  std::string bare = (dir / "bare.mat").string();
  test_support::write_file(bare, fixtures::matrix_file(Encoding::kXdr, bare_chunks));
  RunResult r = head({"--all", full, bare});
  EXPECT_EQ(r.status, 0);
  expect_same(full + ":\n\tName   = Lepto\n\tAuthor = Me\n\tOrder  = 0\n\tRights = (c) 2026 Me\n" +
                  "\tDate   = " + fixtures::kDateText + "\n\tMaker  = " + fixtures::kCreatorText +
                  "\n\tNote   = a note\n\n" + bare + ":\n\tOrder  = 0\n\n",
              r.out);
  // Without --all the same files give the lines of old.
  EXPECT_EQ(head({full}).out,
            full + ":\n\tName   = Lepto\n\tAuthor = Me\n\tOrder  = 0\n" + "\tNote   = a note\n\n");
}

// JSON Lines: absent texts are null, bytes that are not UTF-8 become U+FFFD, a codon table of
// its own is told, and a name not found stays off standard output.
TEST(Tallyhead, JsonLines) {
  TempDir dir;
  const ModelValues v = tiny_model();
  std::vector<fixtures::Chunk> chunks = fixtures::trainer_chunks(
      Encoding::kIff, v, {"Caf\xe9", std::nullopt, std::nullopt, "a\n\"b\""});
  chunks.push_back(fixtures::codon_chunk(Encoding::kIff, std::string(128, 'M')));
  std::string odd = (dir / "odd.mat").string();
  test_support::write_file(odd, fixtures::matrix_file(Encoding::kIff, chunks));
  RunResult r = head({"--json", odd, "nowhere.mat"});
  EXPECT_EQ(r.out, "{\"path\":\"" + odd +
                       "\",\"encoding\":\"big-endian\",\"order\":0,\"name\":\"Caf\xef\xbf\xbd\","
                       "\"author\":null,\"copyright\":null,\"date\":\"" +
                       fixtures::kDateText + "\",\"creator\":\"" + fixtures::kCreatorText +
                       "\",\"notes\":\"a\\n\\\"b\\\"\",\"custom_codon_table\":true}\n");
  EXPECT_EQ(r.err, "ERROR: matrix \"nowhere.mat\" not found\n");
  EXPECT_EQ(r.status, 1);
}

// ---- names along MATPATH and the current directory ----

TEST(Tallyhead, ResolveNamesAlongMatpathThenTheCurrentDirectory) {
  TempDir root;
  for (const ResolveCase& c : write_search_layout(root)) {
    SCOPED_TRACE(c.name);
    RunOptions options{"", true, {{"MATPATH", c.matpath}}, root / "cwd", {}};
    RunResult summary = head({c.filename}, options);
    EXPECT_EQ(summary.status, c.resolved.empty() ? 1 : 0);
    if (c.resolved.empty()) {
      EXPECT_EQ(summary.out, "ERROR: matrix \"" + c.filename + "\" not found\n");
    } else {
      EXPECT_EQ(summary.out, c.resolved + ":\n\tOrder  = 0\n\n");
    }
  }
}

TEST(Tallyhead, WithoutArgumentsPrintsUsage) {
  RunResult r = head({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "USAGE: tallyhead <matrix-file> [<matrix-file2> ...]\n");
  EXPECT_EQ(r.err, "");
}

TEST(Tallyhead, SummariesInOrderAndNothingOnStandardError) {
  TempDir dir;
  const ModelValues v = fixtures::random_values(2, 31);
  std::string full = write_model(dir, "full.mat", Encoding::kIff, v,
                                 {"Lepto", "A. Author", "(c) hidden", "line one\nline two"});
  std::string bare = write_model(dir, "bare.mat", Encoding::kXdr, tiny_model(), {});
  std::string junk = (dir / "junk.mat").string();
  test_support::write_file(junk, "FORM....ILBM");
  std::vector<fixtures::Chunk> lacking =
      fixtures::trainer_chunks(Encoding::kXdr, v, {"Gone", "", std::nullopt, std::nullopt});
  lacking.pop_back();
  std::string incomplete = (dir / "incomplete.mat").string();
  test_support::write_file(incomplete, fixtures::matrix_file(Encoding::kXdr, lacking));

  RunResult r = head({full, "nowhere.mat", junk, incomplete, bare});
  EXPECT_EQ(r.status, 1);
  expect_same(full +
                  ":\n\tName   = Lepto\n\tAuthor = A. Author\n\tOrder  = 2\n"
                  "\tNote   = line one\nline two\n\n"
                  "ERROR: matrix \"nowhere.mat\" not found\n" +
                  bare + ":\n\tOrder  = 0\n\n",
              r.out);
  EXPECT_EQ(r.err, "");
}

// The loader's array messages go to standard error, so they never mix with the summary.
TEST(Tallyhead, ArrayMessagesStayOffStandardOutput) {
  TempDir dir;
  std::vector<fixtures::Chunk> chunks = fixtures::trainer_chunks(
      Encoding::kXdr, tiny_model(), {"Tiny", std::nullopt, std::nullopt, std::nullopt});
  chunks.insert(chunks.begin() + 1, {"DNTM", fixtures::be32(2000000)});
  std::string path = (dir / "odd.mat").string();
  test_support::write_file(path, fixtures::matrix_file(Encoding::kXdr, chunks));
  RunResult r = head({path, path});
  EXPECT_EQ(r.out, path + ":\n\tName   = Tiny\n\tOrder  = 0\n\n" + path +
                       ":\n\tName   = Tiny\n\tOrder  = 0\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A size field that claims 4 GiB in a file of a few hundred bytes costs no more memory than
// the file holds: with a 200 MB address-space limit the summary refuses it as cut short,
// without running out of memory.
TEST(Tallyhead, SizeBeyondTheFileNeedsNoMemoryBeyondTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  TempDir dir;
  std::string file = fixtures::matrix_file(
      Encoding::kIff, fixtures::trainer_chunks(Encoding::kIff, tiny_model(),
                                               {"Huge", std::nullopt, std::nullopt, std::nullopt}));
  file.replace(file.rfind("CNTM") + 4, 4, fixtures::be32(0xfffffff0u));
  std::string path = (dir / "huge.mat").string();
  test_support::write_file(path, file);
  RunResult r = test_support::run_program(
      "/bin/sh", {"-c", "ulimit -v 200000 && exec \"$0\" \"$@\"", TALLYHEAD_EXE, path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
#endif
}

}  // namespace
