// The built seqtally program: arguments, screening reports, exit statuses, prompts, the matrix
// file's bytes (date masked) and how the file reaches its path, including failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "gzip_members.h"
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
// Runs the seqtally executable as a child process and checks what its user would see: exit status,
// both output streams and the files left behind. The fixture owns a temporary directory, and
// "@name" in arguments and expected messages becomes a path there, so cases can be written as
// tables. Many tests write small inputs, run the program and compare the matrix file, its date
// masked, with bytes that matrix_file builds from worked_example. Others also call the library, to
// ask for table sizes or to rebuild a file in process. Progress output needs a terminal, so
// run_on_terminal starts the program under a pseudo-terminal instead.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through the __SANITIZE_ADDRESS__ macro.
// The test of the feature is nested because a compiler without __has_feature could not parse it in
// the same condition as the defined() check.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Expected on standard error ahead of other messages when neither -x nor -X is given. A wrong
// number of arguments is found earlier still, so the usage text comes without this note.
const std::string kNote =
    "NOTE: This system can create only XDR-format matrices.\nSome older versions of Quorvane may "
    "not be able to read\nthis newer file format.\n\n";
// The answer to a malformed command line, on standard error with status 1. The text of --help is a
// different one and goes to standard output.
const std::string kUsage =
    "SeqTally version 1.5c\nUSAGE: seqtally [-x] <coding file> <noncoding file> <order> <output "
    "file>\n\n   The '-x' option to seqtally generates matrix files in portable data format\n";
// Normally on standard output. When the matrix itself goes there, the prompts and the closing
// "done." are expected on standard error, so that the matrix bytes stay unmixed.
const std::string kPrompts =
    "--- Enter matrix name --------------------------------- up to 80 characters ---\n"
    "--- Enter matrix author(s) ---------------------------- up to 80 characters ---\n"
    "--- Enter matrix copyright notice --------------------- up to 80 characters ---\n"
    "--- Enter matrix notes ----------------- (end with '.' on a line by itself) ---\n";
const std::string kDone = "done.\n\n";

// GoogleTest constructs a new fixture object for each TEST_F, so tests do not see each other's
// files. Cases looped over within one test do share the directory, and have to rewrite or remove
// what an earlier case left.
class Seqtally : public ::testing::Test {
 protected:
  // "@x" in an argument or an expected text stands for the file x in the test's directory.
  std::string expand(const std::string& text) const {
    // Example: in "\"@c.fa\"\n" the '@' is at index 1 and the closing quote at 6, so the four
    // characters between them are the name. An '@' at the very end of the text is copied as it is.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '@' && i + 1 < text.size()) {
        // A name ends at a blank, a double quote or a newline, or else with the text. Other
        // punctuation belongs to the name: a message with a colon right after the path has to be
        // put together outside expand.
        std::size_t end = text.find_first_of(" \"\n", i + 1);
        if (end == std::string::npos) end = text.size();
        out += (dir_ / text.substr(i + 1, end - i - 1)).string();
        // The loop's own increment then lands on the character that ended the name, which is
        // copied like ordinary text.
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
  // The bytes are not expanded, so file contents may hold a literal '@', as the FASTQ record "@r1"
  // does.
  void write(const std::string& name, const std::string& bytes) { write_file(dir_ / name, bytes); }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(e.path().filename().string());
    }
    // Directory iteration has no specified order; sorting lets tests compare with a fixed list,
    // which must itself be written in sorted order.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The worked example: one coding and one non-coding record.
  void write_worked_example() {
    // The coding file has no header line, so the runs also cover a bare sequence. worked_example()
    // describes the result for these two files at order 0; a test at another order needs a
    // different reference.
    write("c.fa", "ATGAAACCCTAA\n");
    write("n.fa", ">n\nACGTN\n");
  }

  test_support::TempDir dir_;
};

// Both args and err go through expand before use. Status 2 marks input that could be opened but
// not read; the other failures in the table end with 1.
struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::string coding, noncoding;  // written to c.fa and n.fa
  int status;
  std::string err;
};

// Runs that end before the matrix file: nothing on standard output, no file written.
TEST_F(Seqtally, EndsBeforeWriting) {
  // The messages are expected in record order, so one rejected record must not stop the screening
  // of the next. The first reason found wins: the uag record has 8 letters, fewer than 2 + 7 = 9,
  // yet is reported for its stop.
  const std::string rejected =
      ">stop\nATGTAGCCCTA\n"  // length not a multiple of 3, but the stop is found first
      ">lower stop\nATGtagCCCTAA\n"
      ">taa\nATGtaaCCCTAA\n"
      ">short\nATGAAAAA\n"  // 8 < order 2 + 7, and not a multiple of 3 either
      ">length\nATGAAACCCGTAA\n"
      ">empty\n,"
      ">uag\nATGUAGCC\n";  // U is read as T: UAG is a stop
  // Several cases pin the order of the steps. With an empty or fully rejected coding file the
  // missing non-coding file goes unmentioned, because the run ends on the coding total first.
  // ATGTGACCCTAA is accepted in spite of its in-frame TGA, so that case does reach the missing
  // file. ATGNNNNNNTAA passes the screening but adds nothing to the total, which is why the error
  // about the total follows without a message for that record.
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
       "IGNORED: uag\nreason: sequence contains internal in-frame non-terminal stop\n\n"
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
      {"coding records without a window",
       {"-x", "@c.fa", "@n.fa", "0", "@o.mat"},
       ">n\nATGNNNNNNTAA\n>short\nATGTAA\n",
       "",
       1,
       "IGNORED: short\nreason: sequence too short\n\n"
       "ERROR: combined coding sequence in training: 0\n"},
      {"non-coding records of ambiguity letters only",
       {"-x", "@c.fa", "@n.fa", "1", "@o.mat"},
       "ATGAAACCCTAA",
       ">r\nNNRNN\n>a\nAnCnG\n",
       1,
       "ERROR: combined non-coding sequence in training: 0\n"},
      {"non-coding input is a directory",
       {"@c.fa", "@dir", "0", "@o.mat"},
       "ATGAAACCCTAA",
       "",
       2,
       kNote + "input in flex scanner failed\n"},
  };
  // On Linux a directory can be opened for reading and fails only at the first read, which makes
  // it a read error rather than a missing file.
  std::filesystem::create_directory(path("dir"));
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both files are written for each case, even when empty, so that no case trains on the input
    // of the one before.
    write("c.fa", c.coding);
    write("n.fa", c.noncoding);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, expand(c.err));
    EXPECT_EQ(r.out, "");
    // No case is expected to create the matrix file, so the check holds across the whole loop
    // without removing anything in between.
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
  // The three spellings must give the same bytes; only the note on standard error depends on the
  // switch, and -X counts as -x.
  const Form kForms[] = {
      {{"-x", "@c.fa", "@n.fa", "0", "@o.mat"}, ""},
      {{"@c.fa", "@n.fa", "0", "@o.mat"}, kNote},
      {{"-X", "@c.fa", "@n.fa", " +0 ", "@o.mat"}, ""},  // sign and blanks around the digits
  };
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.args[0] + " " + f.args[3]);
    // Without this, a run that wrote nothing could pass on the file of the previous form.
    std::filesystem::remove(path("o.mat"));
    const RunResult r = run(f.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kPrompts + kDone);
    EXPECT_EQ(r.err, f.err);
    const std::string got = read_file(path("o.mat"));
    EXPECT_EQ(got.size(), 428u);
    // The date is the one part that differs from run to run. mask_date puts a fixed one in its
    // place, and first_difference returns an empty string when the two sides are equal.
    EXPECT_EQ(first_difference(want, mask_date(got)), "");
  }
  // Standard input at its end from the start: no texts, no waiting.
  RunOptions options;
  // End of input at a prompt counts as an empty answer: the prompts are still printed, and the
  // file is the same as with empty lines typed.
  options.stdin_dev_null = true;
  const RunResult r = run_program(
      SEQTALLY_EXE, {"-x", expand("@c.fa"), expand("@n.fa"), "0", expand("@o.mat")}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPrompts + kDone);
  EXPECT_EQ(first_difference(want, mask_date(read_file(path("o.mat")))), "");
}

TEST_F(Seqtally, PromptAnswers) {
  write_worked_example();
  // One hundred bytes, of which 81 are expected in the file although the prompt speaks of 80. The
  // rest of the line is dropped and does not become the answer to the author prompt.
  const std::string hundred = "0123456789" + std::string(90, 'n');
  // 200 lines of 61 bytes with the newline. After 132 lines the notes hold 8052 characters, after
  // 133 they hold 8113, so the line that passes 8091 is kept whole and the reading stops there.
  // The letter changes from line to line, so a lost or repeated line shows up as a difference.
  std::string long_notes;
  for (int i = 0; i < 200; ++i)
    long_notes += std::string(60, static_cast<char>('a' + i % 26)) + "\n";
  // An empty answer is expected as nullopt, which is not the same as a text: notes made of one
  // empty line are expected as "\n".
  struct AnswerCase {
    const char* name;
    std::string input;
    std::optional<std::string> name_text, author, copyright, note;
  };
  // The first case shows that a line of blanks is a text, that a CR before the newline is removed,
  // and that only "." alone ends the notes: ". " with a blank after it is part of them, and "rest"
  // is no longer read.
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
  // Linux lets /dev/full be opened and fails the writes with ENOSPC. The run therefore gets past
  // its early checks and the prompts and fails only while writing, so the prompts appear without
  // "done.".
  const RunResult r = run({"-x", "@c.fa", "@n.fa", "0", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kPrompts);
  EXPECT_EQ(r.err, "ERROR: could not write \"/dev/full\": No space left on device\n");
}

// A run that fails while writing leaves an earlier file whole, and no temporary file.
TEST_F(Seqtally, EarlierFileSurvivesAFailedWrite) {
  write_worked_example();
  write("n.fa", ">n\nACGTA\n");  // at order 4 ACGTN holds no window and would train nothing
  write("o.mat", "earlier matrix");
  // SIGXFSZ ignored: a write past the file size limit fails with EFBIG instead of killing. The
  // order 4 file has about 40 kB, the limit is 8 blocks.
  const RunResult s =
      run_program("/bin/sh",
                  {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"", SEQTALLY_EXE, "-x",
                   expand("@c.fa"), expand("@n.fa"), "4", expand("@o.mat")},
                  RunOptions{"\n\n\n.\n", false, {}, {}, {}});
  // In the shell command the program is "$0" and its arguments are "$@". exec replaces the shell
  // but keeps the file size limit and the ignored signal, so this status comes from the program
  // itself.
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.out, kPrompts);
  EXPECT_EQ(s.err, expand("ERROR: could not write \"@o.mat\": File too large\n"));
  EXPECT_EQ(read_file(path("o.mat")), "earlier matrix");
  // The full listing is compared because a temporary file left behind could have any name.
  EXPECT_EQ(files(), (std::vector<std::string>{"c.fa", "n.fa", "o.mat"}));

  // The directory of the output path does not exist, which shows without any write.
  const RunResult t = run({"-x", "@c.fa", "@n.fa", "0", "@no/o.mat"});
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.out, "");  // known before the input is read: no prompts
  EXPECT_EQ(t.err, expand("ERROR: could not open \"@no/o.mat\" for writing\n\n"));
}

// A FIFO is written directly, in one forward pass.
TEST_F(Seqtally, WritesIntoAFifo) {
  write_worked_example();
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  std::string got;
  // The reader has to run in its own thread and be started first: opening a FIFO blocks until the
  // other end is opened too. It gets its own copy of the path and a reference to the string it
  // fills.
  std::thread reader([&got, fifo = path("fifo")] { got = read_file(fifo); });
  const RunResult r = run({"-x", "@c.fa", "@n.fa", "0", "@fifo"});
  // The reader returns at end of file, once the program has closed its end. Only after the join
  // may this thread look at the string.
  reader.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(first_difference(matrix_file(seqtally_test::worked_example()), mask_date(got)), "");
}

TEST_F(Seqtally, OrderWhoseTablesDoNotFit) {
  // Four orders up from order 10 multiply the need by 256: 503316480 bytes become 128849018880,
  // the number in the message below.
  const std::uint64_t need = seqtally::table_bytes(14);
  const std::optional<std::uint64_t> available = seqtally::available_memory();
  // The refusal can be observed only where the machine reports its free memory and has less than
  // the tables need; elsewhere the run would really allocate them.
  if (!available || *available >= need) GTEST_SKIP() << "this machine has room for order 14";
  write_worked_example();
  const RunResult r = run({"-x", "@c.fa", "@n.fa", "14", "@o.mat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // rfind with position 0 can match only at the start, so this compares the beginning of the
  // message and leaves its remainder open.
  EXPECT_EQ(r.err.rfind("ERROR: order 14 needs 128849018880 bytes (120.0 GiB) of memory", 0), 0u)
      << r.err;
  // The first newline is also the last character.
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
  // ulimit -v counts in KiB, so 204800 is 200 MiB. The machine may have plenty of free memory; the
  // refusal has to come from the limit that the program inherited through exec.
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

  // The same result is built here in process, without any screening: initialise the tables for the
  // order, count the records of both files, turn the counts into probabilities, then save. The
  // probabilities come from the finished counts, so that step must follow the last record.
  seqtally::CountTables tables;
  ASSERT_TRUE(seqtally::init_counts(tables, 2));
  // One reader serves both files; set_fasta_db moves it on to the next.
  seqio::FastaReader reader;
  int records = 0;
  for (const std::string& file : {coding, noncoding}) {
    ASSERT_EQ(reader.set_fasta_db(file.c_str()), 1);
    seqio::FastaRecord record;
    while (reader.fetch_fasta(record)) {
      ++records;
      // The file decides how a record is counted. The comparison is by path, so the two paths must
      // differ.
      file == coding ? seqtally::count_coding(tables, record, 2)
                     : seqtally::count_noncoding(tables, record, 2);
    }
  }
  // Guards against an agreement that means nothing, as when both sides had read too few records.
  EXPECT_EQ(records, 400);
  seqtally::calculate_probabilities(tables);
  seqtally::HeaderTexts texts;
  texts.name = "Example";
  texts.author = "Me";
  texts.note = "Notes\n";
  // Must be the same date that mask_date puts into the program's file, or the two could not
  // compare equal.
  texts.date = "2024.03.05 07:08:09";
  std::FILE* want = std::fopen(path("want.mat").c_str(), "wb");
  ASSERT_NE(want, nullptr);
  ASSERT_EQ(seqtally::save_to_stream(want, tables, texts).status, seqtally::SaveStatus::kSaved);
  // Closing flushes the buffered bytes; the file is read back right after.
  std::fclose(want);
  EXPECT_EQ(first_difference(read_file(path("want.mat")), mask_date(read_file(path("o.mat")))), "");
}

// There is no status field because a refusal is expected to end with 1 throughout.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  std::string err;
};

// Mistakes known from the command line and the output alone end the run before any input is
// read (the directory given as coding input would be a read error) and before the prompts:
// status 1, nothing on standard output, every file as it was.
TEST_F(Seqtally, RefusedBeforeReadingInput) {
  write_worked_example();
  // Neither link can be recognised by comparing path texts: the symbolic link has to be followed,
  // and the hard link is a second name for the same file.
  std::filesystem::create_symlink(path("c.fa"), path("link.fa"));
  std::filesystem::create_hard_link(path("n.fa"), path("hard.fa"));
  std::filesystem::create_directory(path("dir"));
  // The text is quoted as typed. An "@name" in it is replaced later, when the whole expected
  // message goes through expand.
  auto not_a_number = [](const std::string& text) {
    return "ERROR: order \"" + text + "\" is not a whole number\n";
  };
  // Numbers out of range are also reported as typed: " 16" leaves two blanks in the message, and
  // twenty digits appear in full although they exceed 64 bits. "Both inputs -" adds --batch so
  // that the clash with the prompts cannot be the reason for the refusal. "@dir/.." names the
  // test's own directory, which exists but cannot be written as a file.
  const RefusalCase kCases[] = {
      {"output is the coding file",
       {"-x", "@c.fa", "@n.fa", "0", "@c.fa"},
       "ERROR: output \"@c.fa\" would overwrite the input \"@c.fa\"\n"},
      {"the same with ./",
       {"@c.fa", "@n.fa", "0", "@./n.fa"},
       kNote + "ERROR: output \"@./n.fa\" would overwrite the input \"@n.fa\"\n"},
      {"a symbolic link to an input",
       {"-x", "@c.fa", "@n.fa", "0", "@link.fa"},
       "ERROR: output \"@link.fa\" would overwrite the input \"@c.fa\"\n"},
      {"a hard link to an input",
       {"-x", "@c.fa", "@n.fa", "0", "@hard.fa"},
       "ERROR: output \"@hard.fa\" would overwrite the input \"@n.fa\"\n"},
      {"order and output swapped", {"-x", "@dir", "@n.fa", "@o.mat", "@5"}, not_a_number("@o.mat")},
      {"order abc", {"-x", "@dir", "@n.fa", "abc", "@o.mat"}, not_a_number("abc")},
      {"empty order", {"-x", "@dir", "@n.fa", "", "@o.mat"}, not_a_number("")},
      {"hexadecimal order", {"-x", "@dir", "@n.fa", "0x10", "@o.mat"}, not_a_number("0x10")},
      {"digits and letters", {"-x", "@dir", "@n.fa", "5x", "@o.mat"}, not_a_number("5x")},
      {"fraction", {"-x", "@dir", "@n.fa", "5.9", "@o.mat"}, not_a_number("5.9")},
      {"exponent", {"-x", "@dir", "@n.fa", "1e1", "@o.mat"}, not_a_number("1e1")},
      {"sign alone", {"-x", "@dir", "@n.fa", "- 1", "@o.mat"}, not_a_number("- 1")},
      {"order beyond 64 bits, as typed",
       {"-x", "@dir", "@n.fa", "99999999999999999999", "@o.mat"},
       "ERROR: order 99999999999999999999 out of range\n"},
      {"out of range with blanks, as typed",
       {"-x", "@dir", "@n.fa", " 16", "@o.mat"},
       "ERROR: order  16 out of range\n"},
      {"missing output directory",
       {"-x", "@dir", "@n.fa", "0", "@no/o.mat"},
       "ERROR: could not open \"@no/o.mat\" for writing\n\n"},
      {"output is a directory",
       {"-x", "@dir", "@n.fa", "0", "@dir/.."},
       "ERROR: could not open \"@dir/..\" for writing\n\n"},
      {"input - leaves no room for the prompts",
       {"-x", "-", "@n.fa", "0", "@o.mat"},
       "ERROR: input \"-\" is standard input, where the answers to the prompts would be read: "
       "give the texts as options (--name, --author, --copyright, --notes) or use --batch\n"},
      {"both inputs -",
       {"-x", "--batch", "-", "-", "0", "@o.mat"},
       "ERROR: only one input can be standard input (\"-\")\n"},
      {"notes file missing",
       {"-x", "--notes-file", "@none.txt", "@dir", "@n.fa", "0", "@o.mat"},
       "ERROR: couldn't get notes file \"@none.txt\"\n"},
  };
  for (const RefusalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Standard input holds a FASTA record instead of answers, since some cases name it as an
    // input.
    const RunResult r = run(c.args, ">x\nACGT\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, expand(c.err));
    // The inputs are written once, before the loop, so these checks cover the damage any earlier
    // case could have done as well.
    EXPECT_EQ(read_file(path("c.fa")), "ATGAAACCCTAA\n");
    EXPECT_EQ(read_file(path("n.fa")), ">n\nACGTN\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"c.fa", "dir", "hard.fa", "link.fa", "n.fa"}));
  }
}

// Renaming over a file ignores the file's permission; the run asks for it as opening would.
TEST_F(Seqtally, ReadOnlyOutputSurvives) {
  write_worked_example();
  write("o.mat", "earlier");
  ASSERT_EQ(chmod(path("o.mat").c_str(), 0444), 0);
  // The program's path comes first because setpriv needs it among its own arguments. Without
  // setpriv it is taken off again, as run_program receives the executable separately.
  std::vector<std::string> args = {SEQTALLY_EXE,    "-x", expand("@c.fa"),
                                   expand("@n.fa"), "0",  expand("@o.mat")};
  std::string exe = SEQTALLY_EXE;
  if (geteuid() == 0) {
    // Root may write any file: the run is made as an unprivileged user, in a directory where
    // that user could create the temporary file.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
    // Inserted ahead of the program's path, this gives "setpriv <options> -- seqtally -x ...". The
    // "--" keeps setpriv from reading -x as an option of its own.
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    exe = "/usr/bin/setpriv";
  } else {
    args.erase(args.begin());
  }
  RunOptions options;
  options.stdin_data = "\n\n\n.\n";
  const RunResult r = run_program(exe, args, options);
  // 126 and 127 are the usual statuses for a command that cannot be executed or found, and setpriv
  // names itself in its messages. Both mean that the program under test never ran, so the test is
  // skipped rather than failed.
  if (r.status == 126 || r.status == 127 || r.err.find("setpriv") != std::string::npos) {
    GTEST_SKIP() << "cannot run as another user: " << r.err;
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, expand("ERROR: could not open \"@o.mat\" for writing\n\n"));
  // Replacing the file by a rename would have succeeded here, since that needs permission on the
  // directory only; the old contents show that it was not done.
  EXPECT_EQ(read_file(path("o.mat")), "earlier");
  EXPECT_EQ(files(), (std::vector<std::string>{"c.fa", "n.fa", "o.mat"}));
}

TEST_F(Seqtally, LongOutputName) {
  write_worked_example();
  // Common Linux file systems allow 255 bytes in a file name. 250 is valid for the output but
  // leaves five for a suffix, so a temporary name made by appending more than that could not be
  // created.
  const std::string name(250, 'm');
  const RunResult r = run({"-x", "@c.fa", "@n.fa", "0", "@" + name});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(first_difference(matrix_file(seqtally_test::worked_example()),
                             mask_date(read_file(path(name)))),
            "");
  EXPECT_EQ(files(), (std::vector<std::string>{"c.fa", name, "n.fa"}));
}

// Only the warnings vary: the runs are expected to succeed with status 0 whatever the input looks
// like.
struct WarningCase {
  const char* name;
  std::string coding, noncoding;  // written to c.fa and n.fa
  std::string err;
};

// Input that does not look like training data is still read, with one warning per file; a pass
// that ignored most of its records says so at its end.
TEST_F(Seqtally, WarnsAboutUnlikelyTrainingData) {
  const std::string gene = ">g\nATGAAACCCTAA\n";
  const std::string genbank =
      "LOCUS       AB000001   12 bp    DNA\nORIGIN\n  1 atgaaaccct aa\n//\n";
  // The compressed GenBank case requires that the format is judged after decompression. The last
  // two cases mark the threshold: 2 of 3 records ignored gives the warning, 1 of 2 does not, so it
  // takes more than half.
  const WarningCase kCases[] = {
      {"FASTQ", gene, "@r1\nACGTACGT\n+\nIIIIIIII\n",
       "WARNING: \"@n.fa\" does not look like nucleotide FASTA (it starts like FASTQ)\n"},
      {"protein FASTA", gene, ">sp|P1\nMKVLAAGIVGLLLAQPEFWIRS\n",
       "WARNING: \"@n.fa\" does not look like nucleotide FASTA (it starts like protein FASTA)\n"},
      {"GenBank, gzip-compressed", test_support::gzip_member(genbank), ">n\nACGT\n",
       "WARNING: \"@c.fa\" does not look like nucleotide FASTA (it starts like GenBank)\n"},
      {"most coding records ignored", ">a\nATGTAGCCCTAA\n>b\nATGTAACCCTAA\n" + gene, ">n\nACGT\n",
       "IGNORED: a\nreason: sequence contains internal in-frame non-terminal stop\n\n"
       "IGNORED: b\nreason: sequence contains internal in-frame non-terminal stop\n\n"
       "WARNING: 2 of 3 records of \"@c.fa\" were ignored\n"},
      {"half ignored is no majority", ">a\nATGTAGCCCTAA\n" + gene, ">n\nACGT\n",
       "IGNORED: a\nreason: sequence contains internal in-frame non-terminal stop\n\n"},
  };
  for (const WarningCase& c : kCases) {
    SCOPED_TRACE(c.name);
    write("c.fa", c.coding);
    write("n.fa", c.noncoding);
    const RunResult r = run({"-x", "--batch", "@c.fa", "@n.fa", "0", "@o.mat"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, expand(c.err));
  }
}

TEST_F(Seqtally, OrderTheReadersCannotLoad) {
  // Order 9 needs longer input than the worked example: a coding record must have at least 9 + 7 =
  // 16 letters, and this one has 27.
  write("c.fa", ">g\nATGAAACCCGGGTTTAAACCCGGGTAA\n");
  write("n.fa", ">n\nACGTACGTACGTAC\n");
  const RunResult r = run({"-x", "--batch", "@c.fa", "@n.fa", "9", "@o.mat"});
  // Such an order is a warning and not an error, so the file is still written.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "WARNING: a matrix file of order 9 cannot be loaded by tallyshow or tallyhead (orders "
            "0 to 8)\n");
  EXPECT_TRUE(std::filesystem::exists(path("o.mat")));
}

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out, err;
};

TEST_F(Seqtally, HelpVersionAndOptionErrors) {
  // The help text is checked loosely here, by its beginning and the options it names, and then
  // serves as the exact expected output of -h.
  std::string help = run({"--help"}).out;
  EXPECT_EQ(help.rfind("Usage: seqtally [options] [-x] <coding file>", 0), 0u) << help;
  for (const char* option : {"--name", "--author", "--copyright", "--notes", "--notes-file",
                             "--batch", "--quiet", "--version", "Example:"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // Help and version are answered even with other arguments present or the file names missing. In
  // the last case --batch stands after the file names, so it counts as a fifth file argument and
  // gives the usage error.
  const OptionCase kCases[] = {
      {"-h", {"-h", "c.fa"}, 0, help, ""},
      {"--version", {"--version"}, 0, "seqtally 1.5c\n", ""},
      {"-V", {"-x", "-V"}, 0, "seqtally 1.5c\n", ""},
      {"unknown option", {"--bogus", "@c.fa", "@n.fa", "0", "@o.mat"}, 1, "", kUsage},
      {"option without its text", {"--name"}, 1, "", kUsage},
      {"--notes with --notes-file",
       {"--notes", "a", "--notes-file", "@c.fa", "@c.fa", "@n.fa", "0", "@o.mat"},
       1,
       "",
       kUsage},
      {"options after a file name are file names",
       {"@c.fa", "@n.fa", "0", "@o.mat", "--batch"},
       1,
       "",
       kUsage},
  };
  for (const OptionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// "--" ends the options, so a file whose name begins with '-' can be named.
TEST_F(Seqtally, DoubleDashEndsTheOptions) {
  write("-c.fa", "ATGAAACCCTAA\n");
  write("n.fa", ">n\nACGTN\n");
  RunOptions options;
  // The name has to be relative: an absolute path starts with '/', and the leading '-' under test
  // would be gone. For the same reason the test calls run_program directly and not through run,
  // which has no working directory to set.
  options.cwd = dir_.path();
  options.stdin_data = "\n\n\n.\n";
  // Without "--" the name is taken for an unknown option.
  RunResult r = run_program(SEQTALLY_EXE, {"-x", "-c.fa", "n.fa", "0", "o.mat"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kUsage);
  r = run_program(SEQTALLY_EXE, {"-x", "--", "-c.fa", "n.fa", "0", "o.mat"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(first_difference(matrix_file(seqtally_test::worked_example()),
                             mask_date(read_file(path("o.mat")))),
            "");
}

// Texts given as options make the file that the same texts typed at the prompts make.
TEST_F(Seqtally, TextsAsOptionsGiveTheTypedFile) {
  write_worked_example();
  // The euro sign takes three bytes in UTF-8, here bytes 80 to 82, so the 81-byte limit falls
  // inside it. Typed and given names must be cut in the same way there.
  const std::string name = std::string(79, 'n') + "\u20ac" + std::string(9000, 'x');
  // Collects the line endings that could be treated differently: CR LF, an empty line, a CR at the
  // start of a line, "." followed by a blank, and a last line without a newline.
  const std::string notes = "first line\r\n\n\rsecond\n. \nlast";
  // A notes file also ends at a line with "." alone; the text after it must not reach the matrix.
  write("notes.txt", notes + "\n.\nnot read\n");
  const RunResult typed = run({"-x", "@c.fa", "@n.fa", "2", "@typed.mat"},
                              name + "\nA. Author\n(c) 2026\n" + notes + "\n.\n");
  ASSERT_EQ(typed.status, 0) << typed.err;
  // The reference is the program's own output for typed answers, so the test requires that the
  // ways of giving texts agree with one another, not that they match a separately built file.
  const std::string want = mask_date(read_file(path("typed.mat")));

  struct Form {
    const char* name;
    std::vector<std::string> options;
    std::string answers, out;
  };
  const std::vector<std::string> all = {"--name",    name,          "--author",
                                        "A. Author", "--copyright", "(c) 2026"};
  // Takes its argument by value and puts the three shared options in front of it, leaving the
  // shared list unchanged.
  auto with = [&all](std::vector<std::string> more) {
    more.insert(more.begin(), all.begin(), all.end());
    return more;
  };
  const Form kForms[] = {
      {"all four", with({"--notes", notes}), "ignored\n", kDone},
      {"notes from a file", with({"--notes-file", "@notes.txt"}), "", kDone},
      {"--batch with all four", with({"--batch", "--notes", notes}), "", kDone},
      {"notes typed, the rest given", all, notes + "\n.\n",
       "--- Enter matrix notes ----------------- (end with '.' on a line by itself) ---\n" + kDone},
  };
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    std::vector<std::string> args = {"-x"};
    args.insert(args.end(), f.options.begin(), f.options.end());
    // The order must be the 2 of the typed run, or the files would differ for a reason unrelated
    // to the texts.
    args.insert(args.end(), {"@c.fa", "@n.fa", "2", "@o.mat"});
    const RunResult r = run(args, f.answers);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, f.out);
    EXPECT_EQ(first_difference(want, mask_date(read_file(path("o.mat")))), "");
  }
  // --batch alone: no prompt, and the answers waiting on standard input are not taken.
  const RunResult r = run({"-x", "--batch", "@c.fa", "@n.fa", "0", "@o.mat"}, "Name\n\n\n.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kDone);
  EXPECT_EQ(first_difference(matrix_file(seqtally_test::worked_example()),
                             mask_date(read_file(path("o.mat")))),
            "");
}

TEST_F(Seqtally, StandardStreams) {
  write_worked_example();
  const std::string want = matrix_file(seqtally_test::worked_example());
  struct StreamCase {
    const char* name;
    std::vector<std::string> args;
    std::string in;
    // Selects where the matrix is read from. When it is on standard output, nothing else may be
    // there, so "done." is then expected in err.
    bool matrix_on_stdout;
    std::string err;
  };
  // The gzip case gives --name with an empty text and nothing else. That is enough to let "-" be
  // an input: no prompt is printed, and the file still has no texts.
  const StreamCase kCases[] = {
      {"coding input -",
       {"-x", "--batch", "-", "@n.fa", "0", "@o.mat"},
       "ATGAAACCCTAA\n",
       false,
       ""},
      {"gzip on standard input",
       {"-x", "--name", "", "@c.fa", "-", "0", "@o.mat"},
       test_support::gzip_member(">n\nACGTN\n"),
       false,
       ""},
      {"output -", {"-x", "@c.fa", "@n.fa", "0", "-"}, "\n\n\n.\n", true, kPrompts + kDone},
      {"output /dev/stdout",
       {"-x", "@c.fa", "@n.fa", "0", "/dev/stdout"},
       "\n\n\n.\n",
       true,
       kPrompts + kDone},
      {"output - in batch", {"-x", "--batch", "@c.fa", "@n.fa", "0", "-"}, "", true, kDone},
  };
  for (const StreamCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Two of the cases read this file and must not find the one an earlier case wrote.
    std::filesystem::remove(path("o.mat"));
    const RunResult r = run(c.args, c.in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    const std::string got = c.matrix_on_stdout ? r.out : read_file(path("o.mat"));
    if (!c.matrix_on_stdout) {
      EXPECT_EQ(r.out, kDone);
    }
    EXPECT_EQ(first_difference(want, mask_date(got)), "");
  }
}

// What a run under a terminal shows on its standard error, and its exit status. Standard input
// and output are /dev/null unless `stdout_terminal`, which leaves standard output on the terminal.
RunResult run_on_terminal(const std::vector<std::string>& args, bool stdout_terminal = false) {
  int master = -1;
  // The child gets a new pseudo-terminal as its three standard streams, and the parent holds the
  // other end. The code below then moves input, and usually output, to /dev/null, so that what
  // arrives here is standard error.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    if (!stdout_terminal) dup2(null, STDOUT_FILENO);
    // execv takes pointers to non-const characters but does not change the strings, hence the
    // casts. The list has to end with a null pointer.
    std::vector<char*> argv = {const_cast<char*>(SEQTALLY_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(SEQTALLY_EXE, argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and the stdio buffers that the
    // child copied from the test process, which would otherwise run or be written twice.
    _exit(127);
  }
  RunResult result;
  if (pid < 0) return result;
  char buffer[4096];
  // Reading comes before waitpid because a terminal buffers only a limited amount: a child with
  // more to write would block while the parent waited for its end.
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the child has closed the terminal
    result.err.append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal is reported as shells do it, as 128 plus the signal number.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Progress on a terminal, for an input beyond 100 MB: a sparse file whose long run of NUL bytes
// the reader skips.
TEST_F(Seqtally, ProgressOnATerminal) {
  write_worked_example();
  // The start of the file is real sequence for twice kHeadBytes, so that the NUL bytes further on
  // do not make the input look binary and bring up a warning among the progress output.
  std::string head = ">n\n";
  while (head.size() < 2 * seqio::FastaReader::kHeadBytes) head += "ACGTTGCAAC\n";
  write("big.fa", head);
  // Growing the file fills it with zero bytes, which take no disk space where the file system
  // supports holes. 101'000'000 bytes lie just above the 100 MB at which progress starts and are
  // shown as 101.0 MB.
  std::filesystem::resize_file(path("big.fa"), 101'000'000);
  const std::vector<std::string> args = {"-x", "--batch",       expand("@c.fa"), expand("@big.fa"),
                                         "0",  expand("@o.mat")};
  const RunResult r = run_on_terminal(args);
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the path goes through expand, since the colon would be taken as part of the name. The
  // "\r" returns to the start of the line, so that an update overwrites the one before.
  const std::string line = "\r" + expand("@big.fa") + ": ";
  EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" of 101.0 MB ("), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" MB/s, "), std::string::npos) << r.err;
  // Erased at the end of the pass: the last thing written.
  EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\033[K") << r.err;
  EXPECT_EQ(r.err.find(expand("@c.fa")), std::string::npos) << "the small input shows none";

  std::vector<std::string> quiet = args;
  quiet.insert(quiet.begin(), "--quiet");
  const RunResult q = run_on_terminal(quiet);
  EXPECT_EQ(q.status, 0);
  // With --quiet even the erasing sequence must be missing.
  EXPECT_EQ(q.err, "");

  // The matrix file never goes to a terminal.
  const RunResult t =
      run_on_terminal({"-x", "--batch", expand("@c.fa"), expand("@n.fa"), "0", "-"}, true);
  // Here standard output is the terminal as well, and the run has to refuse. The message ends in
  // "\r\n" because a terminal turns each newline written to it into that pair.
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.err,
            "ERROR: standard output is a terminal: redirect it to write the matrix file there\r\n");
}

}  // namespace
