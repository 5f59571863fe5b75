// Entry point of the evaluator: how well a model separates coding from non-coding DNA, or, with
// --cv, which Markov order separates them best on held-out data. This file reads the command
// line; the runs are run.cpp's.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cliapp.h"
#include "plot.h"
#include "run.h"
#include "scoring.h"

namespace tallyeval {
namespace {

using scoring::kMaxScoredOrder;
// Both the value put in after a bare `--cv` and the default named in the help text come from this
// constant, so the two cannot drift apart.
constexpr int kDefaultFolds = 5;
constexpr char kUsage[] =
    "Usage: tallyeval [OPTIONS] MODEL CODING.fa NONCODING.fa\n"
    "       tallyeval --cv [K] [--orders A-B] [OPTIONS] CODING.fa NONCODING.fa\n";

// A `--cv` without a number takes the default number of folds. CLI11 would take the next word
// as the value whatever it is, so the default is written in before parsing.
std::vector<std::string> with_fold_default(int argc, char** argv) {
  // The program name is left out: the copy starts at argv[1], and the parser gets just the
  // arguments.
  std::vector<std::string> args;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    args.push_back(arg);
    // Words after `--` are operands, so a file that happens to be called --cv gets no number put
    // behind it.
    if (arg == "--") options_ended = true;
    if (options_ended || arg != "--cv") continue;
    // `--cv 10 a.fa b.fa` stays as it is, while `--cv a.fa b.fa` becomes `--cv 5 a.fa b.fa`. The
    // test for an empty word is needed because strspn and strlen would both give 0 and it would
    // pass as a number.
    const bool number_follows =
        i + 1 < argc && argv[i + 1][0] != '\0' &&
        std::strspn(argv[i + 1], "0123456789-+") == std::strlen(argv[i + 1]);
    if (!number_follows) args.push_back(std::to_string(kDefaultFolds));
  }
  return args;
}

// Reads "A-B" or "A" into the range; false unless 0 <= A <= B <= kMaxScoredOrder.
bool parse_orders(const std::string& text, int& lo, int& hi) {
  unsigned a = 0, b = 0;
  // %n stores how many characters were read and does not count in sscanf's result. Comparing it
  // with the text's length rejects trailing characters: "3-5x" stops at 3 of 4.
  int used = 0;
  if (std::sscanf(text.c_str(), "%u-%u%n", &a, &b, &used) == 2 &&
      static_cast<std::size_t>(used) == text.size()) {
  } else if (std::sscanf(text.c_str(), "%u%n", &a, &used) == 1 &&
             static_cast<std::size_t>(used) == text.size()) {
    // A single order is a range of one: "4" gives 4 to 4.
    b = a;
  } else {
    return false;
  }
  // %u also accepts leading blanks and a plus sign, which the character check turns away. It
  // accepts a minus too: "2--1" reads b as -1 wrapped to a huge unsigned value, which the upper
  // bound rejects.
  if (text.find_first_not_of("0123456789-") != std::string::npos || a > b ||
      b > static_cast<unsigned>(kMaxScoredOrder)) {
    return false;
  }
  // The outputs are written after every check has passed, so a rejected text leaves the caller's
  // range unchanged.
  lo = static_cast<int>(a);
  hi = static_cast<int>(b);
  return true;
}

int main_with_args(int argc, char** argv) {
  cliapp::CommandLine cli(
      "tallyeval", kUsage,
      "Measures how well a transition-matrix model separates coding from non-coding DNA, or\n"
      "chooses the Markov order by cross-validation. A FASTA file named - is standard input. A\n"
      "MODEL with a '/' is a path; other names are looked up along MATPATH.");
  cli.footer(
      "Example:\n"
      "  tallyeval lepto5.mat lepto-coding.fa lepto-noncoding.fa\n"
      "  tallyeval --cv 5 --orders 0-8 --plot orders.svg lepto-coding.fa lepto-noncoding.fa");
  // The options are bound to these variables before parsing and hold the user's values only once
  // cli.parse() has run, so the checks that combine them come after it.
  Options options;
  std::vector<std::string> files;
  std::string orders;
  cli.positionals(files, "FILE", "MODEL CODING.fa NONCODING.fa, or with --cv the two FASTA files");
  cli.option("--tsv", options.tsv, "FILE", "write one row per scored record to FILE");
  cli.flag("-j,--json", options.json, "print the summary as one JSON object");
  cli.option("-p,--plot", options.plot, "FILE",
             "draw the score distributions, or with --cv the measures by order and the held-out "
             "scores of the recommended order (.svg or .png)");
  cli.option("--cv", options.folds, "[K]",
             "cross-validate with K folds (default " + std::to_string(kDefaultFolds) +
                 ") instead of scoring a model",
             cliapp::whole_number_at_least(2));
  cli.option("--orders", orders, "A-B", "orders to cross-validate, A-B or A (default 0-8)");
  cli.flag("-v,--verbose", options.verbose, "name every record that is not scored");
  cli.option("-T,--threads", options.threads, "N", "folds scored in parallel with --cv",
             cliapp::whole_number_at_least(1));
  // A status from the parser ends the program with that exit code; without one the run goes on.
  if (std::optional<int> status = cli.parse(with_fold_default(argc, argv))) return *status;
  const std::size_t wanted = options.folds ? 2 : 3;
  if (files.size() != wanted) {
    return cli.usage_error(options.folds
                               ? "--cv takes the coding and the non-coding FASTA file"
                               : "a model, a coding and a non-coding FASTA file are needed");
  }
  // The count check above makes these indexes valid. The FASTA files are the last two operands in
  // either mode: files[1] and files[2] after a model, files[0] and files[1] with --cv.
  if (!options.folds) options.model = files[0];
  options.coding = files[wanted - 2];
  options.noncoding = files[wanted - 1];
  // Checked before run(), so a wrong ending is reported before any scoring is done.
  if (!options.plot.empty() && !plot_format(options.plot)) {
    return cli.usage_error("the picture \"" + options.plot + "\" must be named .svg or .png");
  }
  if (options.coding == "-" && options.noncoding == "-") {
    return cli.usage_error("only one input can be standard input (\"-\")");
  }
  if (!orders.empty()) {
    if (!options.folds) return cli.usage_error("--orders needs --cv");
    if (!parse_orders(orders, options.min_order, options.max_order)) {
      return cli.usage_error("--orders takes A-B or A with 0 <= A <= B <= " +
                             std::to_string(kMaxScoredOrder) + ", not \"" + orders + "\"");
    }
  }
  if (options.folds && !options.tsv.empty()) {
    return cli.usage_error("--tsv belongs to the scoring of one model, not to --cv");
  }
  return run(options);
}

}  // namespace
}  // namespace tallyeval

int main(int argc, char** argv) {
  return cliapp::run_program("tallyeval", argc, argv, tallyeval::main_with_args);
}
