// The evaluator's command line: what it prints, writes and exits with.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "trainer_run.h"

namespace {

using test_support::RunResult;
using test_support::TempDir;

// `EXAMPLES_DIR` has to expand to a string literal, because it is joined to the file name by
// literal concatenation. The path's exact spelling matters later: the score table's first column
// is compared with this string to tell coding rows from non-coding ones.
const std::string kCoding = EXAMPLES_DIR "/example-coding.fa";
const std::string kNoncoding = EXAMPLES_DIR "/example-noncoding.fa";

// Runs the evaluator with default options: empty standard input, and the environment and working
// directory of the test process. A failing run comes back as a status and captured text, so each
// test has to check `status` itself.
RunResult eval(const std::vector<std::string>& args) {
  return test_support::run_program(TALLYEVAL_EXE, args);
}

// Holds one order-3 model shared by the whole suite, so that the trainer runs once and not once
// per test. Tests may add files to `dir_` under names of their own but must leave `*model_`
// unchanged, since later tests score with it. A test that needs a damaged model makes its own
// copy.
class TallyEval : public ::testing::Test {
 protected:
  // The directory must exist before training, which writes its inputs and the model into it.
  // `train` records a failure when the trainer fails but still returns the path, so the tests
  // would then run against a model that may not be there.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    model_ = new std::string(test_support::train(*dir_, "example", test_support::read_file(kCoding),
                                                 test_support::read_file(kNoncoding), 3));
  }
  // Deleting `dir_` removes the directory with everything in it, including the model file and the
  // tables and pictures written by the tests.
  static void TearDownTestSuite() {
    delete model_;
    delete dir_;
  }
  // Static, because the suite-wide set-up has no fixture object to store into. As pointers they
  // let the suite decide when the directory is made and removed, instead of tying that to program
  // start and exit.
  static TempDir* dir_;
  static std::string* model_;
};
TempDir* TallyEval::dir_ = nullptr;
std::string* TallyEval::model_ = nullptr;

// Scores the same model and records through each output form and checks them against the same
// totals: 200 coding records and 400 in all.
TEST_F(TallyEval, SummaryJsonAndTsvAgree) {
  const std::string tsv = (*dir_ / "scores.tsv").string();
  const RunResult text = eval({*model_, kCoding, kNoncoding, "--tsv", tsv});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");  // the loader's header texts stay off the terminal
  EXPECT_NE(text.out.find("coding      200 records scored, 0 rejected\n"), std::string::npos);
  // The leading newline pins each label to the start of a line, and the trailing spaces pin its
  // end, so a label cannot match inside another number.
  for (const char* row : {"\nall  ", "\n0-299  ", "\n300-599  ", "\n600-1199  ", "\n1200-  "}) {
    EXPECT_NE(text.out.find(row), std::string::npos) << row << text.out;
  }

  const RunResult json = eval({"--json", *model_, kCoding, kNoncoding});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["order"], 3);
  EXPECT_EQ(j["records"]["coding"]["scored"], 200);
  EXPECT_EQ(j["records"]["noncoding"]["rejected"], 0);
  // Trained on these very records: they separate well.
  EXPECT_GT(j["auc"].get<double>(), 0.9);
  EXPECT_GT(j["coding_accuracy"].get<double>(), 0.8);
  EXPECT_GT(j["noncoding_accuracy"].get<double>(), 0.7);
  // Bins are half-open in the JSON: the second has min 300 and max 600, which the text output
  // prints as 300-599. The last bin has no upper end, so its max is null.
  ASSERT_EQ(j["by_length"].size(), 4u);
  EXPECT_EQ(j["by_length"][1]["min"], 300);
  EXPECT_EQ(j["by_length"][1]["max"], 600);
  EXPECT_TRUE(j["by_length"][3]["max"].is_null());
  // The sum shows that the bins cover the lengths without gap or overlap: a coding record left out
  // or counted twice would move the total away from 200.
  std::size_t binned = 0;
  for (const auto& bin : j["by_length"]) binned += bin["coding"].get<std::size_t>();
  EXPECT_EQ(binned, 200u);

  // One header row and one row of ten columns per record; the best frame is the highest score.
  std::istringstream rows(test_support::read_file(tsv));
  std::string line;
  // Takes the header row off the stream, so that the loop below sees score rows alone and `n`
  // counts records.
  std::getline(rows, line);
  EXPECT_EQ(line, "file\theader\tlength\td0\td1\td2\tc0\tc1\tc2\tbest");
  std::size_t n = 0, coding_rows = 0;
  const char* names[] = {"d0", "d1", "d2", "c0", "c1", "c2"};
  while (std::getline(rows, line)) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    ASSERT_EQ(cells.size(), 10u) << line;
    // Works out the best frame again from the printed scores. These start at column 3, after file,
    // header and length, so `f` from 0 to 5 reads columns 3 to 8. With d0 = 1.5, d1 = 2.5 and the
    // rest lower, `best` becomes 1 and column 9 must say "d1". The strict comparison keeps the
    // earlier column on a tie.
    std::size_t best = 0;
    for (std::size_t f = 1; f < 6; ++f) {
      if (std::stod(cells[3 + f]) > std::stod(cells[3 + best])) best = f;
    }
    EXPECT_EQ(cells[9], names[best]) << line;
    // The comparison adds 0 or 1. With 400 rows in total and 200 of them from the coding file, the
    // other 200 must come from the non-coding one.
    coding_rows += cells[0] == kCoding;
    ++n;
  }
  EXPECT_EQ(n, 400u);
  EXPECT_EQ(coding_rows, 200u);
}

// One usable gene is enough for the run to succeed: rejected records are counted and warned about,
// and the exit status stays 0. When every record of a file is rejected the run fails instead,
// which `Errors` covers.
TEST_F(TallyEval, RejectedRecordsAreCountedAndReported) {
  TempDir dir;
  const std::string coding = (dir / "c.fa").string();
  // A stop in frame, a length not a multiple of 3, a record too short, and one good gene.
  test_support::write_file(coding,
                           ">stop\nATGTAGCCCAAACCCTTTGGGTAA\n>length\nATGCCCAAACCCTTTGGGTAAA\n"
                           ">short\nATGCCCTAA\n>good\nATGCCCAAACCCTTTGGGAAATAA\n");
  const RunResult r = eval({"--json", *model_, coding, kNoncoding});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["records"]["coding"]["scored"], 1);
  EXPECT_EQ(j["records"]["coding"]["rejected"], 3);
  // Record numbers start at 1 and count the rejected records too, which is why "short", the third
  // record of the file, is reported as record 3 below.
  EXPECT_NE(r.err.find("WARNING: " + coding +
                       ": record 1 \"stop\" not scored: sequence contains "
                       "internal in-frame non-terminal stop\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("record 3 \"short\" not scored: sequence too short\n"), std::string::npos);
}

// The picture's format follows from its file name, and the upper-case ".PNG" checks that the
// ending is matched without regard to case. The long and short spellings of the option get one run
// each.
TEST_F(TallyEval, Pictures) {
  const std::string svg = (*dir_ / "scores.svg").string();
  const std::string png = (*dir_ / "scores.PNG").string();
  ASSERT_EQ(eval({*model_, kCoding, kNoncoding, "--plot", svg}).status, 0);
  ASSERT_EQ(eval({*model_, kCoding, kNoncoding, "-p", png}).status, 0);
  const std::string s = test_support::read_file(svg);
  // `rfind` with position 0 can match at the very start and nowhere else, so this is a "starts
  // with" test.
  EXPECT_EQ(s.rfind("<?xml", 0), 0u);
  EXPECT_NE(s.find("</svg>"), std::string::npos);
  // Both series, in their colours.
  EXPECT_NE(s.find("rgb(0%,44.7%,69.8%)"), std::string::npos);
  EXPECT_NE(s.find("rgb(83.5%,36.9%,0%)"), std::string::npos);
  const std::string p = test_support::read_file(png);
  // Guards the `substr` calls below, which read up to byte 23 and would throw on a file too short
  // to hold their starting offset.
  ASSERT_GT(p.size(), 24u);
  EXPECT_EQ(p.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(p.substr(12, 4), "IHDR");
  // Width and height are big-endian 32-bit numbers right after the IHDR tag: 0x02d0 is 2 * 256 +
  // 208 = 720 and 0x01b8 is 256 + 184 = 440. The explicit length 8 is needed because the literal
  // starts with a zero byte and would otherwise become an empty string.
  EXPECT_EQ(p.substr(16, 8), std::string("\0\0\x02\xd0\0\0\x01\xb8", 8));  // 720 x 440
}

TEST_F(TallyEval, HelpAndVersion) {
  for (const char* flag : {"--help", "-h"}) {
    const RunResult r = eval({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: tallyeval [OPTIONS] MODEL CODING.fa NONCODING.fa"),
              std::string::npos);
    EXPECT_NE(r.out.find("Example:"), std::string::npos);
    // --cv has a default number of folds, not a default value of the option.
    EXPECT_NE(r.out.find("--cv [K] "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("[K]="), std::string::npos) << r.out;
  }
  for (const char* flag : {"--version", "-V"}) {
    const RunResult r = eval({flag});
    EXPECT_EQ(r.status, 0);
    // Compared whole, so an extra line or a missing newline fails as well.
    EXPECT_EQ(r.out, "tallyeval 1.5c\n");
  }
}

// Each case must end with the expected status, one error line and nothing on standard output. The
// files are prepared first because the expected messages quote their full paths.
TEST_F(TallyEval, Errors) {
  TempDir dir;
  const std::string empty = (dir / "empty.fa").string();
  test_support::write_file(empty, "");
  const std::string short_only = (dir / "short.fa").string();
  test_support::write_file(short_only, ">a\nACG\n>b\nAC\n");
  const std::string not_model = (dir / "not.mat").string();
  test_support::write_file(not_model, "hello, this is no matrix file\n");
  // The trainer accepts order 9, so this is a well-formed model that the evaluator must turn down
  // for its order, not for its contents.
  const std::string order9 = test_support::train(dir, "order9", test_support::read_file(kCoding),
                                                 test_support::read_file(kNoncoding), 9);
  // The last table of an order-3 model holds 4^4 = 256 floats of 4 bytes, 1024 bytes in all, so
  // dropping 10 bytes ends the file inside that table and the message can name it.
  const std::string cut_model = (dir / "cut.mat").string();
  const std::string model_bytes = test_support::read_file(*model_);
  test_support::write_file(cut_model, model_bytes.substr(0, model_bytes.size() - 10));
  const std::string missing = (dir / "missing.fa").string();
  // A copy, because one case names this file as both input and output. If the refusal ever failed,
  // the copy would be overwritten and not the example that the other tests read.
  const std::string copy_of_coding = (dir / "coding.fa").string();
  // Fifty random proteins of 300 letters, and records of N alone.
  const std::string protein = (dir / "protein.fa").string();
  {
    // The fixed seed gives the same letters on every run, as the standard defines this generator's
    // output exactly. The alphabet includes A, C, G and T, so the text is recognised as protein by
    // its mix of letters and not by a total lack of nucleotides.
    std::mt19937 rng(5);
    const std::string amino = "ACDEFGHIKLMNPQRSTVWY";
    std::string text;
    for (int i = 0; i < 50; ++i) {
      text += ">p" + std::to_string(i) + "\n";
      for (int j = 0; j < 300; ++j) text += amino[rng() % amino.size()];
      text += "\n";
    }
    test_support::write_file(protein, text);
  }
  const std::string all_n = (dir / "n.fa").string();
  test_support::write_file(all_n, ">gap1\n" + std::string(200, 'N') + "\n>gap2\nNNNNNNNNNN\n");
  test_support::write_file(copy_of_coding, test_support::read_file(kCoding));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string error;  // the one ERROR line, or its start
  };
  // Status 1 covers bad arguments and unusable input, while the directory case expects 2, for a
  // read that fails after the input was named correctly. Cases whose text is a bare "ERROR: "
  // leave the wording open.
  const Case cases[] = {
      {"no arguments", {}, 1, "ERROR: a model, a coding and a non-coding FASTA file are needed\n"},
      {"unknown option", {"--bogus", *model_, kCoding, kNoncoding}, 1, "ERROR: "},
      {"too many files", {*model_, kCoding, kNoncoding, kCoding}, 1, "ERROR: "},
      {"model not found",
       {"no-such.mat", kCoding, kNoncoding},
       1,
       "ERROR: matrix \"no-such.mat\" not found\n"},
      {"not a model",
       {not_model, kCoding, kNoncoding},
       1,
       "ERROR: '" + not_model + "' is not a valid IFF file.\n"},
      {"cut model",
       {cut_model, kCoding, kNoncoding},
       1,
       "ERROR: '" + cut_model + "' ends inside its CNTM table: the file is cut short.\n"},
      {"order 9",
       {order9, kCoding, kNoncoding},
       1,
       "ERROR: model \"" + order9 + "\" has order 9; models of order 0 to 8 can be scored\n"},
      {"missing coding file",
       {*model_, missing, kNoncoding},
       1,
       "ERROR: cannot open \"" + missing + "\": No such file or directory\n"},
      {"empty non-coding file",
       {*model_, kCoding, empty},
       1,
       "ERROR: \"" + empty + "\" is empty: there is no non-coding record to score\n"},
      {"protein FASTA as the coding file",
       {*model_, protein, kNoncoding},
       1,
       "ERROR: \"" + protein + "\" holds protein FASTA: tallyeval scores nucleotide sequences\n"},
      {"nothing but N",
       {*model_, kCoding, all_n},
       1,
       "ERROR: no non-coding record of \"" + all_n + "\" can be scored (2 rejected)\n"},
      {"no threads",
       {"--threads", "0", *model_, kCoding, kNoncoding},
       1,
       "ERROR: --threads: must be a whole number of at least 1, not '0'\n"},
      {"empty table name",
       {"--tsv", "", *model_, kCoding, kNoncoding},
       1,
       "ERROR: --tsv: an empty value names nothing\n"},
      {"all coding records rejected",
       {*model_, short_only, kNoncoding},
       1,
       "ERROR: no coding record of \"" + short_only + "\" can be scored (2 rejected)\n"},
      {"directory as input",
       {*model_, dir.path().string(), kNoncoding},
       2,
       "ERROR: could not read \"" + dir.path().string() + "\": read error\n"},
      {"bad picture name",
       {*model_, kCoding, kNoncoding, "--plot", "x.pdf"},
       1,
       "ERROR: the picture \"x.pdf\" must be named .svg or .png\n"},
      {"output over an input",
       {*model_, copy_of_coding, kNoncoding, "--tsv", copy_of_coding},
       1,
       "ERROR: output \"" + copy_of_coding + "\" would overwrite the input \"" + copy_of_coding +
           "\"\n"},
      {"orders without cv",
       {*model_, kCoding, kNoncoding, "--orders", "0-3"},
       1,
       "ERROR: --orders needs --cv\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = eval(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // The first and last positions agree when the text occurs once. They would also agree if it
    // were absent, but the check above has already required an error to be there.
    EXPECT_EQ(r.err.find("ERROR: "), r.err.rfind("ERROR: ")) << "more than one error line";
    EXPECT_EQ(r.out, "");
  }
  // The refused output left the input as it was.
  EXPECT_EQ(test_support::read_file(copy_of_coding), test_support::read_file(kCoding));
}

// A run that fails part-way leaves no table and no temporary file behind.
TEST_F(TallyEval, FailedRunWritesNoOutput) {
  TempDir dir;
  const std::string tsv = (dir / "scores.tsv").string();
  const RunResult r = eval({*model_, kCoding, (dir / "missing.fa").string(), "--tsv", tsv});
  EXPECT_EQ(r.status, 1);
  // This must come before the symbolic link is made, since the link itself would make the
  // directory non-empty. For the same reason the second half checks for the table by name.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A picture that cannot be written costs the table too: both or neither.
  std::filesystem::create_symlink("/dev/full", dir / "full.png");
  // The link's name satisfies the rule on picture endings, while writes through it reach
  // /dev/full, which fails them with "no space left". The failure therefore comes at the writing
  // stage, after scoring, when the table could already have been produced.
  const RunResult full =
      eval({*model_, kCoding, kNoncoding, "--tsv", tsv, "--plot", (dir / "full.png").string()});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("could not write"), std::string::npos) << full.err;
  EXPECT_FALSE(std::filesystem::exists(tsv));
}

// Cross-validation trains its own models from the two FASTA files, so this suite needs no trained
// model and no fixture.
TEST(CrossValidation, JsonTableAndThreads) {
  TempDir dir;
  const std::string svg = (dir / "orders.svg").string();
  const RunResult one = eval({"--cv", "3", "--orders", "1-3", "--json", kCoding, kNoncoding});
  ASSERT_EQ(one.status, 0) << one.err;
  const nlohmann::json j = nlohmann::json::parse(one.out);
  EXPECT_EQ(j["folds"], 3);
  ASSERT_EQ(j["orders"].size(), 3u);
  double best = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& o = j["orders"][i];
    // The range 1-3 includes both ends, so entry `i` holds order `i` + 1. The lookup by
    // `recommended_order` further down subtracts 1 for the same reason and would need changing
    // with the range.
    EXPECT_EQ(o["order"], static_cast<int>(i) + 1);
    for (const char* key : {"auc", "coding_accuracy", "noncoding_accuracy"}) {
      EXPECT_GT(o[key]["mean"].get<double>(), 0.5) << key;
      // A spread of exactly zero would mean that the three folds gave identical results, as if
      // they had all been scored on the same split.
      EXPECT_GT(o[key]["sd"].get<double>(), 0.0) << key;
    }
    best = std::max(best, o["auc"]["mean"].get<double>());
  }
  const int recommended = j["recommended_order"];
  // The recommended order need not have the highest mean, but may trail it by at most 0.002: with
  // a best mean of 0.960, one of 0.958 still passes.
  EXPECT_GE(j["orders"][recommended - 1]["auc"]["mean"].get<double>(), best - 0.002);
  EXPECT_EQ(j["records"]["coding"]["scored"], 200);
  EXPECT_EQ(j["by_length"].size(), 4u);
  EXPECT_TRUE(j["auc"].is_number());
  // Every record scored was held out once: the bins of the pooled scores hold them all.
  for (const char* kind : {"coding", "noncoding"}) {
    std::size_t binned = 0;
    for (const auto& bin : j["by_length"]) binned += bin[kind].get<std::size_t>();
    EXPECT_EQ(binned, j["records"][kind]["scored"].get<std::size_t>()) << kind;
  }

  // The same result whatever the number of threads; the default number of folds is 5.
  const RunResult two =
      eval({"--cv", "3", "--orders", "1-3", "--json", "--threads", "2", kCoding, kNoncoding});
  // Compares the whole output byte for byte, so the means, the spreads and the order of the
  // entries may not depend on how work is shared among threads.
  EXPECT_EQ(two.out, one.out);
  // `--cv` is followed directly by another option, so it takes no value and falls back to its
  // default number of folds.
  const RunResult text = eval({"--cv", "--orders", "2", "--plot", svg, kCoding, kNoncoding});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.rfind("folds       5 ", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("recommended order: 2\n"), std::string::npos);
  // The held-out table's first row counts as many records as were scored, the bins as many.
  const std::size_t table = text.out.find("held-out scores of order 2");
  ASSERT_NE(table, std::string::npos) << text.out;
  // Starts reading on the line after the table's heading. The next line is the column header, and
  // every line from there to the end of the output must be a table row, or the parse in the loop
  // stops the test.
  std::istringstream rows(text.out.substr(text.out.find('\n', table) + 1));
  std::string line;
  std::getline(rows, line);
  EXPECT_EQ(line.rfind("length      coding  non-coding", 0), 0u) << line;
  std::size_t all[2] = {0, 0}, binned[2] = {0, 0};
  std::vector<std::string> labels;
  while (std::getline(rows, line)) {
    std::istringstream cells(line);
    std::string label;
    std::size_t n[2] = {0, 0};
    ASSERT_TRUE(cells >> label >> n[0] >> n[1]) << line;
    // The "all" row is kept apart from the length bins, so that the total and the sum of the bins
    // can each be checked against 200, for coding (0) and non-coding (1).
    for (int k = 0; k < 2; ++k) (label == "all" ? all : binned)[k] += n[k];
    labels.push_back(label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"all", "0-299", "300-599", "600-1199", "1200-"}));
  EXPECT_EQ(all[0], 200u);
  EXPECT_EQ(all[1], 200u);
  EXPECT_EQ(binned[0], 200u);
  EXPECT_EQ(binned[1], 200u);
  const std::string s = test_support::read_file(svg);
  for (const char* colour : {"rgb(0%,44.7%,69.8%)", "rgb(0%,62%,45.1%)", "rgb(83.5%,36.9%,0%)"}) {
    EXPECT_NE(s.find(colour), std::string::npos) << colour;
  }
  // Two panels, one above the other: the measures by order and the held-out histograms.
  EXPECT_NE(s.find("viewBox=\"0 0 720 844\""), std::string::npos) << s.substr(0, 300);
}

TEST(CrossValidation, Errors) {
  TempDir dir;
  const std::string two = (dir / "two.fa").string();
  test_support::write_file(two, ">a\nATGAAACCCGGGTTTTAA\n>b\nATGCCCAAAGGGTTTTGA\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;
  };
  // Most of the expected texts are just the start of a message, enough to show which rule refused
  // the arguments. The three range cases share one message: an order above 8, a range that runs
  // backwards, and text that is no range.
  const Case cases[] = {
      {"one fold",
       {"--cv", "1", kCoding, kNoncoding},
       "ERROR: --cv: must be a whole number of at least 2, not '1'\n"},
      {"more folds than records",
       {"--cv", "3", two, kNoncoding},
       "ERROR: 3 folds, but only 2 coding records of \"" + two + "\" can be used\n"},
      {"order 9", {"--cv", "--orders", "0-9", kCoding, kNoncoding}, "ERROR: --orders takes A-B"},
      {"reversed range", {"--cv", "--orders", "3-1", kCoding, kNoncoding}, "ERROR: --orders takes"},
      {"not a range", {"--cv", "--orders", "x", kCoding, kNoncoding}, "ERROR: --orders takes"},
      {"model given", {"--cv", "m.mat", kCoding, kNoncoding}, "ERROR: --cv takes the coding"},
      {"tsv", {"--cv", "--tsv", "x.tsv", kCoding, kNoncoding}, "ERROR: --tsv belongs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = eval(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace

namespace {

// Inputs that are not what they should be are scored, but said: swapped files, a file that is
// not nucleotide FASTA, a file whose records are mostly turned away (named one by one only up to
// ten, every one with --verbose).
TEST_F(TallyEval, WarnsAboutInputsThatLookWrong) {
  // The two files are passed in reverse order on purpose. The run still succeeds, as the warnings
  // advise the user and do not stop the scoring.
  const RunResult swapped = eval({*model_, kNoncoding, kCoding});
  ASSERT_EQ(swapped.status, 0) << swapped.err;
  EXPECT_NE(swapped.err.find("are the coding and non-coding files swapped?"), std::string::npos);
  EXPECT_NE(swapped.err.find(" were ignored\n"), std::string::npos);
  EXPECT_NE(swapped.err.find(" more records not scored (--verbose names each)\n"),
            std::string::npos);
  // Ten lines name single records, and the other three are the ones looked for above: the question
  // about swapped files, the note on what was ignored, and the count of the remaining records.
  EXPECT_EQ(std::count(swapped.err.begin(), swapped.err.end(), '\n'), 10 + 3);
  const RunResult verbose = eval({"--verbose", *model_, kNoncoding, kCoding});
  EXPECT_EQ(verbose.err.find(" more records not scored"), std::string::npos);
  // With every rejected record named, the output must grow far past the 13 lines of the short
  // form, which shows that the limit of ten was really lifted.
  EXPECT_GT(std::count(verbose.err.begin(), verbose.err.end(), '\n'), 100);

  TempDir dir;
  const std::string fastq = (dir / "r.fq").string();
  test_support::write_file(fastq, "@r1\nACGTACGTAAACCCGGGTTT\n+\nIIIIIIIIIIIIIIIIIIII\n");
  const RunResult r = eval({*model_, kCoding, fastq});
  EXPECT_NE(r.err.find("WARNING: \"" + fastq +
                       "\" does not look like nucleotide FASTA (it starts like FASTQ)\n"),
            std::string::npos)
      << r.err;
  // A record of N alone is named and not scored, as the trainer counts nothing of it.
  const std::string with_gap = (dir / "gap.fa").string();
  // The new record is appended directly to the example's text, so that file must end in a newline
  // for ">gap" to begin a line of its own.
  test_support::write_file(
      with_gap, test_support::read_file(kNoncoding) + ">gap\n" + std::string(500, 'N') + "\n");
  const RunResult gap = eval({*model_, kCoding, with_gap});
  EXPECT_EQ(gap.status, 0);
  EXPECT_NE(gap.err.find("\"gap\" not scored: no run of A, C, G or T long enough to score"),
            std::string::npos)
      << gap.err;
  // The counterpart to the cases above: the right files in the right order give no warning at all.
  EXPECT_EQ(eval({*model_, kCoding, kNoncoding}).err, "");
}

}  // namespace
