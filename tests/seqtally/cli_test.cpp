// The built seqtally program: arguments, screening reports, exit statuses, prompts, the matrix
// file's bytes (date masked) and how the file reaches its path, including failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "matrix_bytes.h"
#include "seqtally_core.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using seqtally_test::ExpectedMatrix;
using seqtally_test::mask_date;
using seqtally_test::matrix_file;
using test_support::first_difference;
using test_support::read_file;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::write_file;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

const std::string kNote =
    "NOTE: This system can create only XDR-format matrices.\nSome older versions of Quorvane may "
    "not be able to read\nthis newer file format.\n\n";
const std::string kUsage =
    "SeqTally version 1.5c\nUSAGE: seqtally [-x] <coding file> <noncoding file> <order> <output "
    "file>\n\n   The '-x' option to seqtally generates matrix files in portable data format\n";
const std::string kPrompts =
    "--- Enter matrix name --------------------------------- up to 80 characters ---\n"
    "--- Enter matrix author(s) ---------------------------- up to 80 characters ---\n"
    "--- Enter matrix copyright notice --------------------- up to 80 characters ---\n"
    "--- Enter matrix notes ----------------- (end with '.' on a line by itself) ---\n";
const std::string kDone = "done.\n\n";

class Seqtally : public ::testing::Test {
 protected:
  // "@x" in an argument or an expected text stands for the file x in the test's directory.
  std::string expand(const std::string& text) const {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '@' && i + 1 < text.size()) {
        std::size_t end = text.find_first_of(" \"\n", i + 1);
        if (end == std::string::npos) end = text.size();
        out += (dir_ / text.substr(i + 1, end - i - 1)).string();
        i = end - 1;
      } else {
        out += text[i];
      }
    }
    return out;
  }
  RunResult run(const std::vector<std::string>& args, const std::string& answers = "\n\n\n.\n") {
    std::vector<std::string> expanded;
    for (const std::string& a : args) expanded.push_back(expand(a));
    RunOptions options;
    options.stdin_data = answers;
    return run_program(SEQTALLY_EXE, expanded, options);
  }
  void write(const std::string& name, const std::string& bytes) { write_file(dir_ / name, bytes); }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The worked example: one coding and one non-coding record.
  void write_worked_example() {
    write("c.fa", "ATGAAACCCTAA\n");
    write("n.fa", ">n\nACGTN\n");
  }

  test_support::TempDir dir_;
};

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::string coding, noncoding;  // written to c.fa and n.fa
  int status;
  std::string err;
};

// Runs that end before the matrix file: nothing on standard output, no file written.
TEST_F(Seqtally, EndsBeforeWriting) {
  const std::string rejected =
      ">stop\nATGTAGCCCTA\n"  // length not a multiple of 3, but the stop is found first
      ">lower stop\nATGtagCCCTAA\n"
      ">taa\nATGtaaCCCTAA\n"
      ">short\nATGAAAAA\n"  // 8 < order 2 + 7, and not a multiple of 3 either
      ">length\nATGAAACCCGTAA\n"
      ">empty\n,"
      ">uag\nATGUAGCC\n";  // too short: UAG is no stop
  const FailureCase kCases[] = {
      {"no arguments", {}, "", "", 1, kUsage},
      {"-x with four arguments", {"-x", "@c.fa", "@n.fa", "0"}, "", "", 1, kUsage},
      {"five arguments without -x", {"@c.fa", "@n.fa", "0", "@o.mat", "x"}, "", "", 1, kUsage},
      {"order 16",
       {"-X", "@c.fa", "@n.fa", "16", "@o.mat"},
       "",
       "",
       1,
       "ERROR: order 16 out of range\n"},
      {"order -1",
       {"@c.fa", "@n.fa", "-1", "@o.mat"},
       "",
       "",
       1,
       kNote + "ERROR: order -1 out of range\n"},
      {"order beyond an int",
       {"-x", "@c.fa", "@n.fa", "99999999999", "@o.mat"},
       "",
       "",
       1,
       "ERROR: order 99999999999 out of range\n"},
      {"missing coding file",
       {"-x", "@none.fa", "@n.fa", "0", "@o.mat"},
       "",
       "",
       1,
       "ERROR: couldn't get database \"@none.fa\"\n"},
      {"empty coding file",
       {"-x", "@c.fa", "@none.fa", "0", "@o.mat"},
       "",
       "",
       1,
       "WARNING: \nreason: null sequence\n\nERROR: combined coding sequence in training: 0\n"},
      {"every coding record rejected",
       {"-x", "@c.fa", "@none.fa", "2", "@o.mat"},
       rejected,
       "",
       1,
       "IGNORED: stop\nreason: sequence contains internal in-frame non-terminal stop\n\n"
       "IGNORED: lower stop\nreason: sequence contains internal in-frame non-terminal stop\n\n"
       "IGNORED: taa\nreason: sequence contains internal in-frame non-terminal stop\n\n"
       "IGNORED: short\nreason: sequence too short\n\n"
       "IGNORED: length\nreason: sequence length \n\n"
       "WARNING: empty\nreason: null sequence\n\n"
       "IGNORED: uag\nreason: sequence too short\n\n"
       "ERROR: combined coding sequence in training: 0\n"},
      {"missing non-coding file",
       {"-x", "@c.fa", "@none.fa", "2", "@o.mat"},
       ">tga\nATGTGACCCTAA\n",
       "",
       1,
       "ERROR: couldn't get database \"@none.fa\"\n"},
      {"every non-coding record rejected",
       {"-x", "@c.fa", "@n.fa", "2", "@o.mat"},
       ">tga\nATGTGACCCTAA\n",
       ">none\n>\n,>two\nAC\n",
       1,
       "WARNING: none\nreason: null sequence\n\n"
       "IGNORED: two\nreason: sequence too short\n\n"
       "ERROR: combined non-coding sequence in training: 0\n"},
      {"coding input is a directory",
       {"-x", "@dir", "@n.fa", "0", "@o.mat"},
       "",
       "",
       2,
       "input in flex scanner failed\n"},
      {"non-coding input is a directory",
       {"@c.fa", "@dir", "0", "@o.mat"},
       "ATGAAACCCTAA",
       "",
       2,
       kNote + "input in flex scanner failed\n"},
  };
  std::filesystem::create_directory(path("dir"));
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    write("c.fa", c.coding);
    write("n.fa", c.noncoding);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, expand(c.err));
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(path("o.mat")));
  }
}

TEST_F(Seqtally, WorkedExample) {
  write_worked_example();
  const std::string want = matrix_file(seqtally_test::worked_example());
  struct Form {
    std::vector<std::string> args;
    std::string err;
  };
  const Form kForms[] = {
      {{"-x", "@c.fa", "@n.fa", "0", "@o.mat"}, ""},
      {{"@c.fa", "@n.fa", "0", "@o.mat"}, kNote},
      {{"-X", "@c.fa", "@n.fa", "abc", "@o.mat"}, ""},  // no leading digits: order 0
  };
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.args[0] + " " + f.args[3]);
    std::filesystem::remove(path("o.mat"));
    const RunResult r = run(f.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kPrompts + kDone);
    EXPECT_EQ(r.err, f.err);
    const std::string got = read_file(path("o.mat"));
    EXPECT_EQ(got.size(), 428u);
    EXPECT_EQ(first_difference(want, mask_date(got)), "");
  }
  // Standard input at its end from the start: no texts, no waiting.
  RunOptions options;
  options.stdin_dev_null = true;
  const RunResult r = run_program(
      SEQTALLY_EXE, {"-x", expand("@c.fa"), expand("@n.fa"), "0", expand("@o.mat")}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPrompts + kDone);
  EXPECT_EQ(first_difference(want, mask_date(read_file(path("o.mat")))), "");
}

TEST_F(Seqtally, PromptAnswers) {
  write_worked_example();
  const std::string hundred = "0123456789" + std::string(90, 'n');
  std::string long_notes;
  for (int i = 0; i < 200; ++i)
    long_notes += std::string(60, static_cast<char>('a' + i % 26)) + "\n";
  struct AnswerCase {
    const char* name;
    std::string input;
    std::optional<std::string> name_text, author, copyright, note;
  };
  const AnswerCase kCases[] = {
      {"81 bytes of 100, CR LF, blanks, notes",
       hundred + "\nA. Author\r\n   \nabc\n\ndef\n. \n.\nrest\n", hundred.substr(0, 81),
       "A. Author", "   ", "abc\n\ndef\n. \n"},
      {"only a copyright notice", "\n\n(c) 2024\n.\n", std::nullopt, std::nullopt, "(c) 2024",
       std::nullopt},
      {"one empty notes line", "\n\n\n\r\n.\r\n", std::nullopt, std::nullopt, std::nullopt, "\n"},
      {"notes beyond 8091 characters", "n\na\nc\n" + long_notes, "n", "a", "c",
       long_notes.substr(0, 61 * 133)},
  };
  for (const AnswerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run({"-x", "@c.fa", "@n.fa", "0", "@o.mat"}, c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kPrompts + kDone);
    ExpectedMatrix want = seqtally_test::worked_example();
    want.name = c.name_text;
    want.author = c.author;
    want.copyright = c.copyright;
    want.note = c.note;
    EXPECT_EQ(first_difference(matrix_file(want), mask_date(read_file(path("o.mat")))), "");
  }
}

TEST_F(Seqtally, FullDevice) {
  write_worked_example();
  const RunResult r = run({"-x", "@c.fa", "@n.fa", "0", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompts);
  EXPECT_EQ(r.err, "ERROR: could not write \"/dev/full\": No space left on device\n");
}

// A run that fails while writing leaves an earlier file whole, and no temporary file.
TEST_F(Seqtally, EarlierFileSurvivesAFailedWrite) {
  write_worked_example();
  write("o.mat", "earlier matrix");
  // SIGXFSZ ignored: a write past the file size limit fails with EFBIG instead of killing. The
  // order 4 file has about 40 kB, the limit is 8 blocks.
  const RunResult s =
      run_program("/bin/sh",
                  {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"", SEQTALLY_EXE, "-x",
                   expand("@c.fa"), expand("@n.fa"), "4", expand("@o.mat")},
                  RunOptions{"\n\n\n.\n", false, {}, {}});
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.out, kPrompts);
  EXPECT_EQ(s.err, expand("ERROR: could not write \"@o.mat\": File too large\n"));
  EXPECT_EQ(read_file(path("o.mat")), "earlier matrix");
  EXPECT_EQ(files(), (std::vector<std::string>{"c.fa", "n.fa", "o.mat"}));

  const RunResult t = run({"-x", "@c.fa", "@n.fa", "0", "@no/o.mat"});
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.out, kPrompts);
  EXPECT_EQ(t.err, expand("ERROR: could not open \"@no/o.mat\" for writing\n\n"));
}

// A FIFO is written directly, in one forward pass.
TEST_F(Seqtally, WritesIntoAFifo) {
  write_worked_example();
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  std::string got;
  std::thread reader([&got, fifo = path("fifo")] { got = read_file(fifo); });
  const RunResult r = run({"-x", "@c.fa", "@n.fa", "0", "@fifo"});
  reader.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(first_difference(matrix_file(seqtally_test::worked_example()), mask_date(got)), "");
}

TEST_F(Seqtally, OrderWhoseTablesDoNotFit) {
  const std::uint64_t need = seqtally::table_bytes(14);
  const std::optional<std::uint64_t> available = seqtally::available_memory();
  if (!available || *available >= need) GTEST_SKIP() << "this machine has room for order 14";
  write_worked_example();
  const RunResult r = run({"-x", "@c.fa", "@n.fa", "14", "@o.mat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("ERROR: order 14 needs 128849018880 bytes (120.0 GiB) of memory", 0), 0u)
      << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
  EXPECT_FALSE(std::filesystem::exists(path("o.mat")));
}

TEST_F(Seqtally, AddressSpaceLimitIsHonoured) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
  write_worked_example();
  // 480 MiB of tables for order 10 under a limit of 200 MiB.
  const RunResult r =
      run_program("/bin/sh", {"-c", "ulimit -v 204800; exec \"$0\" \"$@\"", SEQTALLY_EXE, "-x",
                              expand("@c.fa"), expand("@n.fa"), "10", expand("@o.mat")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("ERROR: order 10 needs 503316480 bytes (0.5 GiB)", 0), 0u) << r.err;
  EXPECT_FALSE(std::filesystem::exists(path("o.mat")));
}

// The program on the bundled example data gives the file that the modules give when every record
// is counted: all example genes pass the screening.
TEST_F(Seqtally, ExampleData) {
  const std::string coding = EXAMPLES_DIR "/example-coding.fa";
  const std::string noncoding = EXAMPLES_DIR "/example-noncoding.fa";
  const RunResult r = run({"-x", coding, noncoding, "2", "@o.mat"}, "Example\nMe\n\nNotes\n.\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  seqtally::CountTables tables;
  ASSERT_TRUE(seqtally::init_counts(tables, 2));
  seqtally::FastaReader reader;
  int records = 0;
  for (const std::string& file : {coding, noncoding}) {
    ASSERT_EQ(reader.set_fasta_db(file.c_str()), 1);
    seqtally::FastaRecord record;
    while (reader.fetch_fasta(record)) {
      ++records;
      file == coding ? seqtally::count_coding(tables, record, 2)
                     : seqtally::count_noncoding(tables, record, 2);
    }
  }
  EXPECT_EQ(records, 400);
  seqtally::calculate_probabilities(tables);
  seqtally::HeaderTexts texts;
  texts.name = "Example";
  texts.author = "Me";
  texts.note = "Notes\n";
  texts.date = "2024.03.05 07:08:09";
  ASSERT_EQ(seqtally::save_xdr(path("want.mat").c_str(), tables, texts).status,
            seqtally::SaveStatus::kSaved);
  EXPECT_EQ(first_difference(read_file(path("want.mat")), mask_date(read_file(path("o.mat")))), "");
}

}  // namespace
