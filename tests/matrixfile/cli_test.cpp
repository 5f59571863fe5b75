// tallyshow and tallyhead as a user runs them: arguments, MATPATH, working directory; whole
// standard output, standard error and exit status compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "matrix_fixtures.h"
#include "test_support.h"

namespace {

using fixtures::Encoding;
using fixtures::ModelValues;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;

// Pairs MATPATH with no value, which the cases below call unset, so that a MATPATH in the tester's
// own environment cannot change which files are found.
const RunOptions kNoMatpath{"", true, {{"MATPATH", std::nullopt}}, {}};

RunResult show(const std::vector<std::string>& args, const RunOptions& options = kNoMatpath) {
  return test_support::run_program(TALLYSHOW_EXE, args, options);
}
RunResult head(const std::vector<std::string>& args, const RunOptions& options = kNoMatpath) {
  return test_support::run_program(TALLYHEAD_EXE, args, options);
}

// Compares through first_difference(), with an empty result meaning equal, so that a failure
// prints the difference instead of two whole outputs, which at order 2 run to 167 lines each.
void expect_same(const std::string& want, const std::string& got) {
  EXPECT_EQ(test_support::first_difference(want, got), "");
}

// Order 0 with values chosen for their text: ties, values either side of a rounding step, and
// values below the floor.
ModelValues tiny_model() {
  ModelValues v;
  v.order = 0;
  // Three frames of four values, each in the order T, C, A, G. The third frame's 0 and 1e-9 both
  // lie below the floor and show as 0.000.
  v.dctm = {0.1f, 0.2f, 0.3f, 0.4f, 0.25f, 0.25f, 0.25f, 0.25f, 0.0f, 1e-9f, 0.5f, 0.5f};
  // 0.0625 is exact in binary, a true tie that printf rounds to the even digit, 0.062. 0.9995f
  // lies just under its tie and shows as 0.999; 0.0005f lies just over and shows as 0.001.
  v.dntm = {0.9995f, 0.0005f, 0.0625f, 1.0f};
  v.cctm = {0.4f, 0.3f, 0.2f, 0.1f, 0.5f, 0.25f, 0.125f, 0.125f, 1.0f, 0.0f, 0.0f, 0.0f};
  v.cntm = {0.7f, 0.1f, 0.1f, 0.1f};
  // At order 0 there is one (empty) context, so each frame has a single initial value. The 0 here
  // and the 1e-7 in ccip both come out as 1.000000e-06.
  v.dcip = {1.0f, 1.0f, 0.0f};
  v.dnip = {1.0f};
  v.ccip = {0.5f, 1e-7f, 1.0f};
  v.cnip = {1.0f};
  return v;
}

// The text after the "file:" line, which the tests put in front because the path changes from run
// to run. The columns are the three coding frames, then the noncoding table.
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

// Returns the full path, which the programs print back and the tests compare. A name with a
// directory in it, such as "a/both.mat", needs that directory to exist first.
std::string write_model(const TempDir& dir, const std::string& name, Encoding e,
                        const ModelValues& v, const fixtures::HeaderTexts& texts) {
  std::string path = (dir / name).string();
  test_support::write_file(path, fixtures::matrix_file(e, fixtures::trainer_chunks(e, v, texts)));
  return path;
}

// The viewer's text for a model, written with printf from the file's values: the oracle the
// program's own formatting is held to.
std::string expected_show(const std::string& path, const ModelValues& v) {
  const int m = v.order;
  // ni is 4^m, the number of contexts of m bases, and nt adds one more base to each: 16 and 64 at
  // order 2.
  const std::size_t ni = std::size_t{1} << (2 * m), nt = 4 * ni;
  // Reads the index as m digits in base 4 with T=0, C=1, A=2, G=3, filling the word from its last
  // letter. At order 2, index 6 is 1*4 + 2, so "CA"; at order 0 the word is empty.
  auto word = [m](std::size_t index) {
    std::string w(static_cast<std::size_t>(m), ' ');
    for (int i = m - 1; i >= 0; --i, index /= 4) w[static_cast<std::size_t>(i)] = "TCAG"[index % 4];
    return w;
  };
  // Applies the floor before printing. 1e-6f is slightly less than one millionth as a double, but
  // %e with its six decimals still gives 1.000000e-06.
  auto p = [](float x) { return static_cast<double>(std::max(x, 1e-6f)); };
  // No "name:" or "author:" line is written, so this oracle fits only models stored without those
  // texts.
  std::string text = "file:\t" + path + "\norder:\t" + std::to_string(m) + "\n\n";
  char line[256];
  for (char strand : {'+', '-'}) {
    const auto& c = strand == '+' ? v.dctm : v.cctm;
    const auto& n = strand == '+' ? v.dntm : v.cntm;
    for (std::size_t j = 0; j < nt; ++j) {
      // The last base is j % 4 and its context j / 4: j = 27 gives G after word 6, "P(G|CA,+)".
      // The coding frames lie one after another in c, nt entries apart, so row j picks c[j], c[nt
      // + j] and c[2 * nt + j].
      std::snprintf(line, sizeof line, "P(%c|%s,%c)\t%5.3f\t%5.3f\t%5.3f\t%5.3f\n", "TCAG"[j % 4],
                    word(j / 4).c_str(), strand, p(c[j]), p(c[nt + j]), p(c[2 * nt + j]), p(n[j]));
      text += line;
    }
    text += "\n";
  }
  for (char strand : {'+', '-'}) {
    const auto& c = strand == '+' ? v.dcip : v.ccip;
    const auto& n = strand == '+' ? v.dnip : v.cnip;
    for (std::size_t j = 0; j < ni; ++j) {
      // The same layout with ni entries a frame, since an initial probability belongs to a whole
      // word and has no following base.
      std::snprintf(line, sizeof line, "P(%s,%c)\t%e\t%e\t%e\t%e\n", word(j).c_str(), strand,
                    p(c[j]), p(c[ni + j]), p(c[2 * ni + j]), p(n[j]));
      text += line;
    }
    text += "\n";
  }
  return text;
}

// Splits at newlines and drops whatever follows the last one. Blank lines are kept as empty
// strings, which the line counts below rely on; an empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// ---- tallyshow ----

TEST(Tallyshow, WithoutArgumentsPrintsUsage) {
  RunResult r = show({});
  // Status 1 marks the missing arguments. Files that are not found or do not load leave the status
  // at 0, as a later test shows.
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
    // The path and the values are the same in both rounds, so both encodings have to give the very
    // same text.
    expect_same(expected_show(path, v), r.out);
    std::vector<std::string> lines = lines_of(r.out);
    // Three heading lines (file, order, blank), then 64 rows and a blank for each strand, then 16
    // rows and a blank for each strand: 167 lines.
    ASSERT_EQ(lines.size(), 3u + 65 + 65 + 17 + 17);
    // These labels are written by hand, so a mistake that expected_show() and the program had in
    // common would still be caught. Row 27 is 6 * 4 + 3: context "CA", base G.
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
  // The good file comes last, so its tables can appear only if the program went on after both
  // failures. The two failures have different messages: one name is not found, the other file is
  // found but refused.
  RunResult r = show({"missing.mat", junk, good});
  EXPECT_EQ(r.status, 0);
  expect_same("file:\t" + good + "\n" + kTinyShown, r.out);
  EXPECT_EQ(r.err, "ERROR: missing.mat not found.\nERROR: '" + junk +
                       "' is not a valid IFF file.\nMatrix:\n\tTiny\nCreated by:\n\tMe\n");
}

// ---- names along MATPATH and the current directory ----

TEST(Readers, ResolveNamesAlongMatpathThenTheCurrentDirectory) {
  TempDir root;
  std::filesystem::create_directories(root / "a");
  std::filesystem::create_directories(root / "b");
  std::filesystem::create_directories(root / "cwd");
  const ModelValues v = tiny_model();
  // "both.mat" lies in a and b to show which directory wins, "only_b.mat" makes the search move on
  // to the second, and "here.mat" can be found only through the working directory.
  write_model(root, "a/both.mat", Encoding::kXdr, v, {});
  write_model(root, "b/both.mat", Encoding::kXdr, v, {});
  write_model(root, "b/only_b.mat", Encoding::kXdr, v, {});
  write_model(root, "cwd/here.mat", Encoding::kXdr, v, {});
  const std::string a = (root / "a").string(), b = (root / "b").string();
  struct ResolveCase {
    const char* name;
    std::optional<std::string> matpath;
    std::string filename;
    std::string resolved;  // "" for not found
  };
  // The slash at the end of the second MATPATH entry checks that the joined path gets one slash,
  // not two. Files found in the current directory are reported with "./" in front.
  const ResolveCase cases[] = {
      {"first MATPATH directory", a + ":" + b + "/", "both.mat", a + "/both.mat"},
      {"second MATPATH directory, one slash", a + ":" + b + "/", "only_b.mat", b + "/only_b.mat"},
      {"unset MATPATH: the current directory", std::nullopt, "here.mat", "./here.mat"},
      {"empty MATPATH", "", "here.mat", "./here.mat"},
      {"MATPATH of colons only", ":::", "here.mat", "./here.mat"},
      {"MATPATH before the current directory", b, "here.mat", "./here.mat"},
      {"absolute name", a, b + "/both.mat", b + "/both.mat"},
      {"not found", a, "only_b.mat", ""},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in cwd, even those meant to match in MATPATH, so the current directory is
    // there to fall back on throughout.
    RunOptions options{"", true, {{"MATPATH", c.matpath}}, root / "cwd"};
    RunResult shown = show({c.filename}, options);
    RunResult summary = head({c.filename}, options);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(summary.status, 0);
    if (c.resolved.empty()) {
      EXPECT_EQ(shown.out, "");
      EXPECT_EQ(shown.err, "ERROR: " + c.filename + " not found.\n");
      // tallyhead writes this message to standard output, in line with its summaries, whereas
      // tallyshow uses standard error.
      EXPECT_EQ(summary.out, "ERROR: matrix \"" + c.filename + "\" not found\n");
    } else {
      // at() throws when there is no output, which fails the test instead of reading past an empty
      // vector.
      EXPECT_EQ(lines_of(shown.out).at(0), "file:\t" + c.resolved);
      EXPECT_EQ(summary.out, c.resolved + ":\n\tOrder  = 0\n\n");
    }
  }
}

// ---- tallyhead ----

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
  // Has the lead of a big-endian form but the type ILBM, so the loader refuses it.
  test_support::write_file(junk, "FORM....ILBM");
  std::vector<fixtures::Chunk> lacking =
      fixtures::trainer_chunks(Encoding::kXdr, v, {"Gone", "", std::nullopt, std::nullopt});
  // Without its last chunk the file lacks a table and does not load, so the name "Gone" must not
  // show up in the summary.
  lacking.pop_back();
  std::string incomplete = (dir / "incomplete.mat").string();
  test_support::write_file(incomplete, fixtures::matrix_file(Encoding::kXdr, lacking));

  RunResult r = head({full, "nowhere.mat", junk, incomplete, bare});
  EXPECT_EQ(r.status, 0);
  expect_same(full +
                  ":\n\tName   = Lepto\n\tAuthor = A. Author\n\tOrder  = 2\n"
                  "\tNote   = line one\nline two\n\n"
                  "ERROR: matrix \"nowhere.mat\" not found\n" +
                  bare + ":\n\tOrder  = 0\n\n",
              r.out);
  EXPECT_EQ(r.err, "");
}

// The loader's array messages go to standard output, so the summary shows them, before the
// block of the file concerned.
TEST(Tallyhead, ArrayMessagesAppearBeforeTheFileBlock) {
  TempDir dir;
  std::vector<fixtures::Chunk> chunks = fixtures::trainer_chunks(
      Encoding::kXdr, tiny_model(), {"Tiny", std::nullopt, std::nullopt, std::nullopt});
  // A count of 2,000,000 is over the decoder's limit of 1,000,000 and has no values behind it. The
  // proper DNTM chunk comes later and still supplies the table, so the file loads.
  chunks.insert(chunks.begin() + 1, {"DNTM", fixtures::be32(2000000)});
  std::string path = (dir / "odd.mat").string();
  test_support::write_file(path, fixtures::matrix_file(Encoding::kXdr, chunks));
  // The same file is given twice to show that the message is repeated for each load and stays
  // ahead of its own block.
  RunResult r = head({path, path});
  EXPECT_EQ(r.out, "error in xdr_array call on ID_DNTM\n" + path +
                       ":\n\tName   = Tiny\n\tOrder  = 0\n\n" +
                       "error in xdr_array call on ID_DNTM\n" + path +
                       ":\n\tName   = Tiny\n\tOrder  = 0\n\n");
}

// A size field that claims 4 GiB in a file of a few hundred bytes costs no more memory than
// the file holds: the summary still loads it with a 200 MB address-space limit.
TEST(Readers, SizeBeyondTheFileNeedsNoMemoryBeyondTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
  TempDir dir;
  std::string file = fixtures::matrix_file(
      Encoding::kIff, fixtures::trainer_chunks(Encoding::kIff, tiny_model(),
                                               {"Huge", std::nullopt, std::nullopt, std::nullopt}));
  // In this encoding the size follows the four tag letters directly. rfind() picks the last CNTM
  // in the file, so the same letters earlier on would not be hit.
  file.replace(file.rfind("CNTM") + 4, 4, fixtures::be32(0xfffffff0u));
  std::string path = (dir / "huge.mat").string();
  test_support::write_file(path, file);
  // The shell takes the first word after the script as $0 and the rest as "$@", so exec starts
  // tallyhead with the path. ulimit -v counts in KiB, and the && keeps the program from running
  // without the limit if setting it fails.
  RunResult r = test_support::run_program(
      "/bin/sh", {"-c", "ulimit -v 200000 && exec \"$0\" \"$@\"", TALLYHEAD_EXE, path});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, path + ":\n\tName   = Huge\n\tOrder  = 0\n\n");
#endif
}

}  // namespace
