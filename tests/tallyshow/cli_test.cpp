// tallyshow as a user runs it: arguments, MATPATH, working directory; whole standard output,
// standard error and exit status compared.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fifo_writer.h"
#include "matrix_fixtures.h"
#include "reader_cli.h"
#include "test_support.h"

namespace {

using namespace reader_cli;

// One call is one finished run of the program. The case tables below call it in their
// initializers, so a table's runs are over before its first row is compared, and files they read
// must be written before the table.
RunResult show(const std::vector<std::string>& args, const RunOptions& options = kNoMatpath) {
  return test_support::run_program(TALLYSHOW_EXE, args, options);
}

// The text after the "file:" line, which the tests put in front because the path changes with the
// temporary directory. A probability of 1e-6 reads 0.000 in the three-decimal rows and
// 1.000000e-06 in the exponent rows, so a change to the smallest value shown appears only in the
// latter.
const char kTinyShown[] =
    "name:\tTiny\n"
    "author:\tMe\n"
    "order:\t0\n"
    "\n"
    "P(T|,+)\t0.100\t0.250\t0.000\t0.999\n"
    "P(C|,+)\t0.200\t0.250\t0.000\t0.001\n"
    "P(A|,+)\t0.300\t0.250\t0.500\t0.062\n"
    "P(G|,+)\t0.400\t0.250\t0.500\t1.000\n"
    "\n"
    "P(T|,-)\t0.400\t0.500\t1.000\t0.700\n"
    "P(C|,-)\t0.300\t0.250\t0.000\t0.100\n"
    "P(A|,-)\t0.200\t0.125\t0.000\t0.100\n"
    "P(G|,-)\t0.100\t0.125\t0.000\t0.100\n"
    "\n"
    "P(,+)\t1.000000e+00\t1.000000e+00\t1.000000e-06\t1.000000e+00\n"
    "\n"
    "P(,-)\t5.000000e-01\t1.000000e-06\t1.000000e+00\t1.000000e+00\n"
    "\n";

// The viewer's text for a model, written with printf from the file's values: the oracle the
// program's own formatting is held to.
std::string expected_show(const std::string& path, const ModelValues& v) {
  const int m = v.order;
  // There are 4^m contexts of m letters and four times as many context and next letter pairs: 16
  // and 64 at order 2, 1 and 4 at order 0.
  const std::size_t ni = std::size_t{1} << (2 * m), nt = 4 * ni;
  // Writes the index in base 4 with the digits T, C, A, G, filling from the right so that the last
  // letter is the lowest digit. At order 2, index 6 gives 6 % 4 = 2, an A at the end, then 1, a C
  // before it: "CA". At order 0 the word is empty.
  auto word = [m](std::size_t index) {
    std::string w(static_cast<std::size_t>(m), ' ');
    for (int i = m - 1; i >= 0; --i, index /= 4) w[static_cast<std::size_t>(i)] = "TCAG"[index % 4];
    return w;
  };
  // Values below 1e-6 are shown as 1e-6. The maximum is taken in float, the type of the tables,
  // and widened only for printf.
  auto p = [](float x) { return static_cast<double>(std::max(x, 1e-6f)); };
  // There are no name or author lines here, so this text fits only models written without those
  // entries; kTinyShown covers the ones that have them.
  std::string text = "file:\t" + path + "\norder:\t" + std::to_string(m) + "\n\n";
  char line[256];
  for (char strand : {'+', '-'}) {
    const auto& c = strand == '+' ? v.dctm : v.cctm;
    const auto& n = strand == '+' ? v.dntm : v.cntm;
    // The three coding frames lie back to back, nt entries apart, while the noncoding table has a
    // single block. Row 27 at order 2 has next letter 27 % 4 = 3, G, and context 27 / 4 = 6, CA,
    // hence "P(G|CA,+)".
    for (std::size_t j = 0; j < nt; ++j) {
      std::snprintf(line, sizeof line, "P(%c|%s,%c)\t%5.3f\t%5.3f\t%5.3f\t%5.3f\n", "TCAG"[j % 4],
                    word(j / 4).c_str(), strand, p(c[j]), p(c[nt + j]), p(c[2 * nt + j]), p(n[j]));
      text += line;
    }
    text += "\n";
  }
  // The initial probabilities come after the transitions of both strands, not strand by strand.
  // Their frames are ni entries apart, and a row's word is its whole index, with no next letter
  // split off.
  for (char strand : {'+', '-'}) {
    const auto& c = strand == '+' ? v.dcip : v.ccip;
    const auto& n = strand == '+' ? v.dnip : v.cnip;
    for (std::size_t j = 0; j < ni; ++j) {
      std::snprintf(line, sizeof line, "P(%s,%c)\t%e\t%e\t%e\t%e\n", word(j).c_str(), strand,
                    p(c[j]), p(c[ni + j]), p(c[2 * ni + j]), p(n[j]));
      text += line;
    }
    text += "\n";
  }
  return text;
}

// Empty lines are kept, since they separate the blocks and count in the totals below. Letters
// after the last newline are dropped, so only lines that were ended are returned.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(Tallyshow, WithoutArgumentsPrintsUsage) {
  RunResult r = show({});
  // With nothing to show, the usage goes to standard output and the status is still 1; an unknown
  // option sends the same text to standard error.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "USAGE: tallyshow <matrix-file> [ <matrix-file2> ...]\n");
  EXPECT_EQ(r.err, "");
}

TEST(Tallyshow, Order0ByteForByteInBothEncodings) {
  TempDir dir;
  for (Encoding e : {Encoding::kXdr, Encoding::kIff}) {
    SCOPED_TRACE(fixtures::encoding_name(e));
    std::string path =
        write_model(dir, "tiny.mat", e, tiny_model(), {"Tiny", "Me", "(c) x", std::nullopt});
    RunResult r = show({path});
    EXPECT_EQ(r.status, 0);
    expect_same("file:\t" + path + "\n" + kTinyShown, r.out);
    EXPECT_EQ(r.err, "Matrix:\n\tTiny\nCreated by:\n\tMe\n");
  }
}

TEST(Tallyshow, Order2ByteForByteInBothEncodings) {
  TempDir dir;
  const ModelValues v = fixtures::random_values(2, 21);
  for (Encoding e : {Encoding::kXdr, Encoding::kIff}) {
    SCOPED_TRACE(fixtures::encoding_name(e));
    std::string path = write_model(dir, "order2.mat", e, v, {});
    RunResult r = show({path});
    EXPECT_EQ(r.status, 0);
    expect_same(expected_show(path, v), r.out);
    std::vector<std::string> lines = lines_of(r.out);
    // Three heading lines (file, order, empty), then 64 transition rows and an empty line for each
    // strand, then 16 initial rows and an empty line for each strand.
    ASSERT_EQ(lines.size(), 3u + 65 + 65 + 17 + 17);
    // These labels are written out by hand, so a mistake in letter order made alike by the program
    // and by expected_show would still be caught.
    EXPECT_EQ(lines[3].substr(0, 10), "P(T|TT,+)\t");
    EXPECT_EQ(lines[3 + 27].substr(0, 10), "P(G|CA,+)\t");
    EXPECT_EQ(lines[3 + 63].substr(0, 10), "P(G|GG,+)\t");
    EXPECT_EQ(lines[3 + 65 + 65].substr(0, 8), "P(TT,+)\t");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Tallyshow, GoesOnAfterNamesNotFoundAndFilesThatDoNotLoad) {
  TempDir dir;
  std::string good = write_model(dir, "good.mat", Encoding::kXdr, tiny_model(),
                                 {"Tiny", "Me", std::nullopt, std::nullopt});
  std::string junk = (dir / "junk.mat").string();
  test_support::write_file(junk, "not a matrix\n");
  RunResult r = show({"missing.mat", junk, good});
  // The last file loads, yet the status stays 1: a later success does not clear an earlier
  // failure.
  EXPECT_EQ(r.status, 1);
  expect_same("file:\t" + good + "\n" + kTinyShown, r.out);
  EXPECT_EQ(r.err, "ERROR: missing.mat not found.\nERROR: '" + junk +
                       "' is not a valid IFF file.\nMatrix:\n\tTiny\nCreated by:\n\tMe\n");
}

// ---- failures: every one ends with status 1, the next name still taken ----

TEST(Tallyshow, FailuresEndWithStatus1) {
  TempDir dir;
  const DamagedFiles files = write_damaged_files(dir);
  const std::string& good = files.good;
  const std::string& cut = files.cut;
  const std::string& cut_iff = files.cut_iff;
  const std::string& incomplete = files.incomplete;
  const std::string good_shown = expected_show(good, files.values);
  const std::string cut_error = "' ends inside its CNTM table: the file is cut short.\n";

  struct FailureCase {
    const char* name;
    RunResult result;
    std::string out, err;
    int status;
  };
  // A damaged file must leave nothing on standard output, not even its "file:" line. A name given
  // twice is shown twice. In the last row the output goes to /dev/full, so the failed write can be
  // seen only in standard error and the status.
  const FailureCase cases[] = {
      {"show: cut XDR file, then a good one", show({cut, good}), good_shown,
       "ERROR: '" + cut + cut_error, 1},
      {"show: cut big-endian file", show({cut_iff}), "", "ERROR: '" + cut_iff + cut_error, 1},
      {"show: a table missing", show({incomplete}), "",
       "ERROR: '" + incomplete + "' lacks its CNTM table.\n", 1},
      {"show: not found", show({"nowhere.mat", good}), good_shown,
       "ERROR: nowhere.mat not found.\n", 1},
      {"show: every name good", show({good, good}), good_shown + good_shown, "", 0},
      {"show: standard output full", run_with_stdout(TALLYSHOW_EXE, {good, good}, "/dev/full"), "",
       "ERROR: could not write standard output: No space left on device\n", 1},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(c.out, c.result.out);
    EXPECT_EQ(c.result.err, c.err);
    EXPECT_EQ(c.result.status, c.status);
  }
}

// A stream that cannot seek is read into memory first, up to the largest loadable size.
TEST(Tallyshow, StreamsThatCannotSeek) {
  const ModelValues v = fixtures::random_values(1, 42);
  const std::string bytes =
      fixtures::matrix_file(Encoding::kIff, fixtures::trainer_chunks(Encoding::kIff, v, {}));
  auto piped = [](const std::string& data) { return RunOptions{data, false, {}, {}, {}}; };
  struct StreamCase {
    const char* name;
    RunResult result;
    std::string out, err;
    int status;
  };
  // One byte above the limit named in the message. The content is no matrix either, so the
  // expected error also shows that size is judged before format.
  const std::string too_large(11534465, 'x');
  const StreamCase cases[] = {
      {"show", show({"/dev/stdin"}, piped(bytes)), expected_show("/dev/stdin", v), "", 0},
      {"not a matrix file", show({"/dev/stdin"}, piped("hello\n")), "",
       "ERROR: '/dev/stdin' is not a valid IFF file.\n", 1},
      {"cut short", show({"/dev/stdin"}, piped(bytes.substr(0, bytes.size() - 1))), "",
       "ERROR: '/dev/stdin' ends inside its CNTM table: the file is cut short.\n", 1},
      {"one byte more than the largest loadable file", show({"/dev/stdin"}, piped(too_large)), "",
       "ERROR: '/dev/stdin' holds more than 11534464 bytes, the size of the largest matrix file "
       "that loads from a stream (order 8 in the XDR encoding).\n",
       1},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same(c.out, c.result.out);
    EXPECT_EQ(c.result.err, c.err);
    EXPECT_EQ(c.result.status, c.status);
  }
}

// A FIFO named along MATPATH is opened once: a writer that starts as soon as a reader opens it
// never loses its reader to a probe, and the whole model (well over the 64 KiB a pipe holds)
// arrives every time.
TEST(Tallyshow, FifoAlongMatpathIsReadWholeEveryTime) {
  TempDir dir;
  const ModelValues v = fixtures::random_values(5, 43);
  const std::string bytes = fixtures::trainer_file(Encoding::kXdr, v);
  // A model that fitted into the pipe could be written whole before anyone read it, and a lost
  // reader might then go unnoticed.
  ASSERT_GT(bytes.size(), 2u * 65536u);
  const std::string fifo = (dir / "model.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The path expected is the one found through MATPATH, not the bare name given on the command
  // line.
  const std::string want = expected_show(fifo, v);
  const RunOptions options{"", true, {{"MATPATH", dir.path().string()}}, {}, {}};
  // Whether a second open would lose the writer depends on timing, so one good run proves little.
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    // The writer has to exist before the program starts, because opening a FIFO for reading waits
    // for a writer.
    test_support::FifoWriter writer(fifo, bytes);
    RunResult r = show({"model.fifo"}, options);
    EXPECT_TRUE(writer.finish()) << "the writer lost its reader";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    expect_same(want, r.out);
    if (HasFailure()) break;
  }
}

// ---- the command line ----

TEST(Tallyshow, HelpVersionUnknownOptionsAndDoubleDash) {
  TempDir dir;
  const ModelValues v = tiny_model();
  // A file really named "-x" lets the same argument be tried both ways: as an unknown option, and
  // as a name after "--".
  write_model(dir, "-x", Encoding::kXdr, v, {});
  const std::string show_usage = "USAGE: tallyshow <matrix-file> [ <matrix-file2> ...]\n";
  const RunOptions in_dir{"", true, {{"MATPATH", std::nullopt}}, dir.path(), {}};
  struct ArgsCase {
    const char* name;
    RunResult result;
    std::string out;  // a prefix of standard output
    std::string err;
    int status;
  };
  const ArgsCase cases[] = {
      {"show --help", show({"--help"}), "Usage: tallyshow [options] <matrix-file>", "", 0},
      {"show -h", show({"-h", "x.mat"}), "Usage: tallyshow [options] <matrix-file>", "", 0},
      {"show --version", show({"--version"}), "tallyshow 1.5c\n", "", 0},
      {"show -V", show({"-V"}), "tallyshow 1.5c\n", "", 0},
      {"show unknown option", show({"--bogus", "x.mat"}), "", show_usage, 1},
      {"show unknown short option after a name", show({"x.mat", "-x"}, in_dir), "", show_usage, 1},
      {"show -- then a file named -x", show({"--", "-x"}, in_dir), "file:\t./-x\norder:\t0\n", "",
       0},
      {"show options but no name", show({"--tsv"}), show_usage, "", 1},
  };
  for (const ArgsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only as many characters as the row gives are compared, so rows with an empty prefix are
    // decided by standard error and status.
    EXPECT_EQ(c.result.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(c.result.err, c.err);
    EXPECT_EQ(c.result.status, c.status);
  }
  // The help names every option and shows an example.
  RunResult help = show({"--help"});
  for (const char* word : {"--help", "--version", "Example:"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  EXPECT_NE(show({"-h"}).out.find("--tsv"), std::string::npos);
}

// One header row for the whole run, before the rows of the first file shown.
TEST(Tallyshow, TsvHasOneHeaderRow) {
  TempDir dir;
  std::string path = write_model(dir, "tiny.mat", Encoding::kXdr, tiny_model(), {});
  // The missing name comes first, so the header must come out once whether or not the first name
  // loads.
  RunResult r = show({"--tsv", "nowhere.mat", path, path});
  const std::string header = "section\tstrand\tcontext\tnext\tframe0\tframe1\tframe2\tnoncoding\n";
  // Nine significant digits show the stored floats: 0.1 reads 0.100000001, and a zero reads as the
  // 1e-6 floor, 9.99999997e-07. The context of an order 0 model is empty, which leaves two tabs
  // side by side.
  const std::string rows = "transition\t+\t\tT\t0.100000001\t0.25\t9.99999997e-07\t0.999499977\n";
  EXPECT_EQ(r.out.substr(0, header.size() + rows.size()), header + rows);
  // The header, then for each of the two showings four transition rows per strand and one initial
  // row per strand.
  EXPECT_EQ(lines_of(r.out).size(), 1u + 2 * (4 + 4 + 1 + 1));
  EXPECT_EQ(r.status, 1);  // for the name not found
}

// ---- names along MATPATH and the current directory ----

TEST(Tallyshow, ResolveNamesAlongMatpathThenTheCurrentDirectory) {
  TempDir root;
  for (const ResolveCase& c : write_search_layout(root)) {
    SCOPED_TRACE(c.name);
    // The program runs inside "cwd", so names not found along MATPATH are looked up there and not
    // where the tests were started.
    RunOptions options{"", true, {{"MATPATH", c.matpath}}, root / "cwd", {}};
    RunResult shown = show({c.filename}, options);
    EXPECT_EQ(shown.status, c.resolved.empty() ? 1 : 0);
    if (c.resolved.empty()) {
      EXPECT_EQ(shown.out, "");
      EXPECT_EQ(shown.err, "ERROR: " + c.filename + " not found.\n");
    } else {
      // The first line names the file that was chosen, which is all this test is about; the tables
      // are compared elsewhere.
      EXPECT_EQ(lines_of(shown.out).at(0), "file:\t" + c.resolved);
    }
  }
}

}  // namespace
