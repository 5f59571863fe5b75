// Entry point of the evaluator: how well a model separates coding from non-coding DNA, or, with
// --cv, which Markov order separates them best on held-out data. Only this file ends the
// process and decides exit statuses.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cliapp.h"
#include "cliapp_json.h"
#include "cv.h"
#include "evaluate.h"
#include "model.h"
#include "plot.h"
#include "report.h"

namespace tallyeval {
namespace {

using cliapp::kExitFailure;
using cliapp::kExitOk;
using cliapp::kExitUnreadable;
// The help text of --cv in run() states this number in words of its own, so the two must change
// together.
constexpr int kDefaultFolds = 5;
// Rejected records named one by one: the first few of a file, or every one with --verbose.
constexpr std::size_t kRejectionsNamed = 10;
constexpr char kUsage[] =
    "Usage: tallyeval [OPTIONS] MODEL CODING.fa NONCODING.fa\n"
    "       tallyeval --cv [K] [--orders A-B] [OPTIONS] CODING.fa NONCODING.fa\n";

// Filled by run() while parsing. An empty string stands for an option that was not given, so the
// code tests empty() rather than keeping separate flags.
struct Options {
  // The meaning of an index depends on the mode: model, coding, non-coding without --cv; coding,
  // non-coding with it. run() checks the count before either mode indexes the list.
  std::vector<std::string> files;
  std::string tsv;
  std::string plot;
  bool json = false;
  // Having a value is what selects cross-validation; the number itself is checked only in
  // cross_validate_orders().
  std::optional<int> folds;  // set by --cv
  std::string orders;
  int threads = 1;
  bool verbose = false;
};

// A `--cv` without a number takes the default number of folds. CLI11 would take the next word
// as the value whatever it is, so the default is written in before parsing.
std::vector<std::string> with_fold_default(int argc, char** argv) {
  // Starts after the program name. "--cv a.fa b.fa" becomes "--cv 5 a.fa b.fa", while "--cv 3 a.fa
  // b.fa" stays as it is.
  std::vector<std::string> args;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    args.push_back(arg);
    // Words after "--" are file names, so a "--cv" among them gets no number.
    if (arg == "--") options_ended = true;
    if (options_ended || arg != "--cv") continue;
    // The test for an empty word is needed because strspn() and strlen() are both 0 for it, which
    // would pass as a number. A number found here is not consumed: the next turn of the loop
    // copies it.
    const bool number_follows =
        i + 1 < argc && argv[i + 1][0] != '\0' &&
        std::strspn(argv[i + 1], "0123456789-+") == std::strlen(argv[i + 1]);
    if (!number_follows) args.push_back(std::to_string(kDefaultFolds));
  }
  return args;
}

// Returns the failure status so that callers can write `return error(...)`. `fmt` is a printf
// format even without further arguments, so text from outside must go through "%s".
int error(const char* fmt, auto... args) {
  std::fputs("ERROR: ", stderr);
  std::fprintf(stderr, fmt, args...);
  std::fputc('\n', stderr);
  return kExitFailure;
}

// Reports a set that could not be read or scored; returns the exit status, or -1 when it
// can be used.
int check_set(const SetResult& set, const std::string& path, const char* kind, bool verbose) {
  switch (set.read.status) {
    case ReadStatus::kCannotOpen:
      return error("couldn't open \"%s\"", path.c_str());
    case ReadStatus::kReadFailed:
      // The status error() returns is dropped here, because a file that opens but fails while
      // being read has an exit status of its own.
      error("could not read \"%s\": %s", path.c_str(), set.read.detail.c_str());
      return kExitUnreadable;
    case ReadStatus::kOk:
      break;
  }
  // Complements warn_rejected(), which went silent after kRejectionsNamed records: with 25
  // rejected, 10 were named and 15 are reported here.
  if (!verbose && set.read.rejected > kRejectionsNamed) {
    std::fprintf(stderr, "WARNING: %s: %zu more records not scored (--verbose names each)\n",
                 path.c_str(), set.read.rejected - kRejectionsNamed);
  }
  cliapp::warn_if_mostly_ignored(static_cast<std::int64_t>(set.read.rejected),
                                 static_cast<std::int64_t>(set.read.accepted + set.read.rejected),
                                 path);
  // Comes after the warnings, so that a user whose records were all rejected has seen them before
  // the run ends.
  if (set.read.accepted == 0) {
    return error("no %s record of \"%s\" can be scored (%zu rejected)", kind, path.c_str(),
                 set.read.rejected);
  }
  // Callers go on when the result is below 0 and otherwise return it as the exit status.
  return -1;
}

RejectedSink warn_rejected(const std::string& path, bool verbose) {
  // Copies of the returned function share this counter, so the limit holds for the file as a
  // whole. Each call of warn_rejected() makes a new one, which gives every file its own ten names.
  auto named = std::make_shared<std::size_t>(0);
  return [path, verbose, named](const RecordView& record, Verdict verdict) {
    if (!verbose && *named >= kRejectionsNamed) return;
    ++*named;
    // The header is printed by its length, so it need not end in a null character. Record numbers
    // count from 0 and are shown from 1.
    std::fprintf(stderr, "WARNING: %s: record %zu \"%.*s\" not scored: %s\n", path.c_str(),
                 record.number + 1, static_cast<int>(record.header.size()), record.header.data(),
                 verdict_text(verdict));
  };
}
// The files a run writes besides standard output, checked before any work is done.
struct Outputs {
  cliapp::OutputFile tsv, plot;
};

// Opens the outputs that were asked for and refuses one that is also an input, which writing would
// destroy. Returns -1 when the run can go on, otherwise the exit status.
int open_outputs(const Options& options, const std::vector<std::string>& inputs, Outputs& out) {
  std::vector<cliapp::FileId> ids;
  for (const std::string& input : inputs) {
    // An input for which no id can be had is left out of the comparison.
    if (std::optional<cliapp::FileId> id = cliapp::file_id(input)) ids.push_back(*id);
  }
  std::string why;
  // The pairs hold pointers, so that the loop opens the files in `out` itself and not copies of
  // them.
  for (auto [file, path] :
       {std::pair{&out.tsv, &options.tsv}, std::pair{&out.plot, &options.plot}}) {
    if (path->empty()) continue;
    if (!file->open(*path, ids, why)) {
      if (file->clashing_input())
        return error("output \"%s\" is one of the input files", path->c_str());
      return error("%s", why.c_str());
    }
  }
  // Compares the opened files rather than the two option strings, and therefore has to wait until
  // both are open.
  if (!options.tsv.empty() && !options.plot.empty() && out.tsv.same_target(out.plot)) {
    return error("--tsv and --plot name the same file \"%s\"", options.plot.c_str());
  }
  return -1;
}

// Writes `draw`'s picture into the checked output and puts it in place.
int write_picture(cliapp::OutputFile& file, const std::function<bool(std::FILE*)>& draw) {
  // Returns -1 on success, like check_set() and open_outputs(). The commit comes last, so a
  // picture whose drawing failed is not put in place.
  std::string why;
  std::FILE* stream = file.stream(why);
  if (stream == nullptr) return error("%s", why.c_str());
  if (!draw(stream)) {
    return error("could not write \"%s\": %s", file.path().c_str(), std::strerror(errno));
  }
  if (!file.commit(why)) return error("%s", why.c_str());
  return -1;
}

// Prints the report on standard output, as JSON or as text.
void print_report(bool json, const nlohmann::ordered_json& as_json, const std::string& as_text) {
  if (json) {
    // The JSON gets its line end here; the text is printed as it stands and must bring its own.
    std::printf("%s\n", cliapp::json_text(as_json, 2).c_str());
  } else {
    std::fputs(as_text.c_str(), stdout);
  }
}

// Checks the model and opens the outputs before any record is scored, so that a wrong name fails
// at once. The coding set is then scored and checked before the non-coding one is read. TSV rows
// are written during scoring, but the file is committed only after both sets passed.
int evaluate_model(const Options& options) {
  const std::string& model_name = options.files[0];
  const std::string& coding_path = options.files[1];
  const std::string& noncoding_path = options.files[2];
  const char* matpath = std::getenv("MATPATH");
  matrixfile::Text pathlist = matrixfile::build_path_list(matpath);
  LoadedModel loaded = load_model(model_name, pathlist.get());
  switch (loaded.status) {
    case LoadStatus::kNotFound:
      return error("matrix \"%s\" not found", model_name.c_str());
    case LoadStatus::kNotLoadable:
      // The loader's own reason is more exact than the general message, so it is preferred when
      // there is one.
      if (!loaded.reason.empty()) return error("%s", loaded.reason.c_str());
      return error("\"%s\" is not a matrix file that can be loaded", loaded.path.c_str());
    case LoadStatus::kOrderTooHigh:
      return error("model \"%s\" has order %d; models of order 0 to %d can be scored",
                   loaded.path.c_str(), loaded.order, kMaxScoredOrder);
    case LoadStatus::kOk:
      break;
  }
  // Scorer requires an order of at most kMaxScoredOrder; the switch above has already returned for
  // higher ones.
  const Scorer scorer(*loaded.model);
  if (!scorer.finite()) {
    return error("model \"%s\" holds a probability that is not a finite number",
                 loaded.path.c_str());
  }
  Outputs outputs;
  // Takes the path the model was loaded from, not the name given, since a name looked up through
  // the path list may differ from the file it leads to.
  if (int status = open_outputs(options, {loaded.path, coding_path, noncoding_path}, outputs);
      status >= 0) {
    return status;
  }
  // Stays null without --tsv; the commit further down depends on that.
  std::FILE* tsv = nullptr;
  if (!options.tsv.empty()) {
    std::string why;
    if ((tsv = outputs.tsv.stream(why)) == nullptr) return error("%s", why.c_str());
    std::fputs(tsv_header().c_str(), tsv);
  }
  // The sink keeps a reference to `path`, so it may only be called with strings that outlive the
  // scoring, as the elements of options.files do. Without --tsv it returns an empty sink.
  auto rows_of = [&](const std::string& path) -> ScoredSink {
    if (options.tsv.empty()) return nullptr;
    return [tsv, &path](std::string_view header, std::size_t length, const FrameScores& s) {
      std::fputs(tsv_row(path, header, length, s).c_str(), tsv);
    };
  };
  const SetResult coding = score_set(scorer, coding_path, SetKind::kCoding, rows_of(coding_path),
                                     warn_rejected(coding_path, options.verbose));
  if (int status = check_set(coding, coding_path, "coding", options.verbose); status >= 0)
    return status;
  const SetResult noncoding =
      score_set(scorer, noncoding_path, SetKind::kNoncoding, rows_of(noncoding_path),
                warn_rejected(noncoding_path, options.verbose));
  if (int status = check_set(noncoding, noncoding_path, "non-coding", options.verbose); status >= 0)
    return status;

  ModelReport report;
  report.model = loaded.path;
  report.order = loaded.order;
  report.summary = summarize({coding.read.accepted, coding.read.rejected},
                             {noncoding.read.accepted, noncoding.read.rejected}, coding.outcomes,
                             noncoding.outcomes);
  // Committed before the report is printed: when the table cannot be put in place, the run fails
  // without printing results.
  if (tsv != nullptr) {
    if (std::string why; !outputs.tsv.commit(why)) return error("%s", why.c_str());
  }
  print_report(options.json, model_json(report), model_text(report));
  // The AUC is optional and must be tested before it is read.
  if (report.summary.all.auc) {
    cliapp::warn_if_swapped(*report.summary.all.auc, coding_path, noncoding_path);
  }
  // The picture comes after the report, so a failure to draw it changes the exit status but does
  // not cost the printed results.
  if (!options.plot.empty()) {
    const std::vector<double> c = best_bits(coding.outcomes), n = best_bits(noncoding.outcomes);
    const std::string title = model_title(loaded.path, loaded.order, coding_path, noncoding_path);
    // Has a value here, because run() refuses a picture name without a known format.
    const PlotFormat format = *plot_format(options.plot);
    if (int status = write_picture(outputs.plot,
                                   [&](std::FILE* out) {
                                     return plot_scores(out, format, {c, n}, title);
                                   });
        status >= 0) {
      return status;
    }
  }
  return kExitOk;
}

// Reads "A-B" or "A" into the range; false unless 0 <= A <= B <= kMaxScoredOrder.
bool parse_orders(const std::string& text, int& lo, int& hi) {
  unsigned a = 0, b = 0;
  int used = 0;
  // %n stores how many characters were read; comparing that with the size refuses trailing text.
  // "2-5x" reads 3 of 4 characters here and 1 of 4 in the next branch, so it fails. The empty body
  // is intended: a and b are already set.
  if (std::sscanf(text.c_str(), "%u-%u%n", &a, &b, &used) == 2 &&
      static_cast<std::size_t>(used) == text.size()) {
  } else if (std::sscanf(text.c_str(), "%u%n", &a, &used) == 1 &&
             static_cast<std::size_t>(used) == text.size()) {
    // A single order is a range of one: "4" means 4 to 4.
    b = a;
  } else {
    return false;
  }
  // sscanf() skips leading blanks and accepts signs, so " 3" and "+3" get this far and are refused
  // by their characters. "-1" consists of allowed characters, but %u turns it into a huge unsigned
  // number, which the upper bound refuses.
  if (text.find_first_not_of("0123456789-") != std::string::npos || a > b ||
      b > static_cast<unsigned>(kMaxScoredOrder)) {
    return false;
  }
  // Written only on success, so a refused text leaves the caller's range as it was. The bound just
  // checked makes the casts exact.
  lo = static_cast<int>(a);
  hi = static_cast<int>(b);
  return true;
}

// Reads and screens both sets into memory, trains and tests on them in cross_validate(), then
// prints the report and draws the picture. It needs options.folds to be set, which run() makes
// sure of before calling.
int cross_validate_orders(const Options& options) {
  CvSettings settings;
  settings.folds = *options.folds;
  if (settings.folds < 2) return error("--cv needs at least 2 folds, not %d", settings.folds);
  // Without --orders, the range CvSettings starts with stays in force.
  if (!options.orders.empty() &&
      !parse_orders(options.orders, settings.min_order, settings.max_order)) {
    return error("--orders takes A-B or A with 0 <= A <= B <= %d, not \"%s\"", kMaxScoredOrder,
                 options.orders.c_str());
  }
  // More threads than processors only add memory: each holds the tables of one model.
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // hardware_concurrency() may return 0 when the number is unknown, which the maximum above turns
  // into 1. A request for 64 threads on 8 processors runs 8.
  settings.threads = std::min(options.threads, processors);
  const std::string& coding_path = options.files[0];
  const std::string& noncoding_path = options.files[1];
  Outputs outputs;
  if (int status = open_outputs(options, {coding_path, noncoding_path}, outputs); status >= 0) {
    return status;
  }

  // Screened once, at the highest order, so that every order is trained and tested on the same
  // records.
  TrainingSets sets;
  SetCounts counts[2];
  const std::string* paths[2] = {&coding_path, &noncoding_path};
  const char* kinds[2] = {"coding", "non-coding"};
  for (int i = 0; i < 2; ++i) {
    // Bound to the list of the set being read, so one loop body serves both kinds and keeps their
    // checks alike.
    std::vector<std::string>& kept = i == 0 ? sets.coding : sets.noncoding;
    SetResult set;
    // Only `read` is filled, which is all check_set() looks at; nothing is scored yet. The sink
    // copies the letters of each accepted record into a string of its own, as training needs them
    // after the reading is over.
    set.read = read_set(
        *paths[i], i == 0 ? SetKind::kCoding : SetKind::kNoncoding, settings.max_order,
        [&kept](const RecordView& r) { kept.emplace_back(r.sequence, r.length); },
        warn_rejected(*paths[i], options.verbose));
    if (int status = check_set(set, *paths[i], kinds[i], options.verbose); status >= 0)
      return status;
    counts[i] = {set.read.accepted, set.read.rejected};
    // With fewer records than folds, some fold would have none of this kind to test: 4 records
    // cannot fill 5 folds.
    if (set.read.accepted < static_cast<std::size_t>(settings.folds)) {
      return error("%d folds, but only %zu %s records of \"%s\" can be used", settings.folds,
                   set.read.accepted, kinds[i], paths[i]->c_str());
    }
  }

  const CvOutcome outcome = cross_validate(sets, counts[0], counts[1], settings);
  if (!outcome.ok) return error("out of memory while training the models");
  const CvReport& report = outcome.report;
  // The table comes first: a picture that cannot be written must not cost the results.
  print_report(options.json, cv_json(report), cv_text(report));
  // Uses the AUC over the pooled held-out scores, which is unset when it could not be computed.
  if (report.pooled.all.auc) {
    cliapp::warn_if_swapped(*report.pooled.all.auc, coding_path, noncoding_path);
  }
  if (!options.plot.empty()) {
    std::vector<int> orders;
    // Parallel to `orders`: the same index in each of the four lists belongs to the same order, so
    // they must be filled together.
    std::vector<MeanSd> auc, coding, noncoding;
    for (const OrderResult& o : report.orders) {
      orders.push_back(o.order);
      auc.push_back(o.auc);
      coding.push_back(o.coding_accuracy);
      noncoding.push_back(o.noncoding_accuracy);
    }
    // `recommended` is an index into report.orders, not an order: with orders 2 to 5, index 1
    // stands for order 3.
    const OrderSeries series{orders, auc, coding, noncoding,
                             report.orders[report.recommended].order};
    const std::vector<double> held_out_coding = best_bits(outcome.held_out_coding);
    const std::vector<double> held_out_noncoding = best_bits(outcome.held_out_noncoding);
    const std::string title = cv_title(report.folds, coding_path, noncoding_path);
    const PlotFormat format = *plot_format(options.plot);
    if (int status = write_picture(outputs.plot,
                                   [&](std::FILE* out) {
                                     return plot_cross_validation(
                                         out, format, series, {held_out_coding, held_out_noncoding},
                                         title);
                                   });
        status >= 0) {
      return status;
    }
  }
  return kExitOk;
}

// Parses the command line, refuses combinations that make no sense, and hands over to one of the
// two modes. The checks made here are relied on later: the number of files before they are
// indexed, and the picture's name before its format is read.
int run(int argc, char** argv) {
  cliapp::CommandLine cli(
      "tallyeval", kUsage,
      "Measures how well a transition-matrix model separates coding from non-coding DNA, or\n"
      "chooses the Markov order by cross-validation. A FASTA file named - is standard input.");
  cli.footer(
      "Example:\n"
      "  tallyeval lepto5.mat lepto-coding.fa lepto-noncoding.fa\n"
      "  tallyeval --cv 5 --orders 0-8 --plot orders.svg lepto-coding.fa lepto-noncoding.fa");
  Options options;
  cli.positionals(options.files, "FILE",
                  "MODEL CODING.fa NONCODING.fa, or with --cv the two FASTA files");
  cli.option("--tsv", options.tsv, "FILE", "write one row per scored record to FILE");
  cli.flag("-j,--json", options.json, "print the summary as one JSON object");
  cli.option("-p,--plot", options.plot, "FILE",
             "draw the score distributions, or with --cv the measures by order and the held-out "
             "scores of the recommended order (.svg or .png)");
  // Kept apart from options.folds, which is set only if --cv was given. That way "--cv 0" is still
  // a request for cross-validation and is refused for its number, not mistaken for a run without
  // --cv.
  int folds = 0;
  cli.option("--cv", folds, "[K]",
             "cross-validate with K folds (default 5) instead of scoring a model");
  cli.option("--orders", options.orders, "A-B", "orders to cross-validate, A-B or A (default 0-8)");
  cli.flag("-v,--verbose", options.verbose, "name every record that is not scored");
  cli.option("-T,--threads", options.threads, "N",
             "folds scored in parallel with --cv (default 1)");
  // A value means the run ends here with that status.
  if (std::optional<int> status = cli.parse(with_fold_default(argc, argv))) return *status;
  if (cli.given("--cv")) options.folds = folds;
  const std::size_t wanted = options.folds ? 2 : 3;
  if (options.files.size() != wanted) {
    return cli.usage_error(options.folds
                               ? "--cv takes the coding and the non-coding FASTA file"
                               : "a model, a coding and a non-coding FASTA file are needed");
  }
  if (!options.plot.empty() && !plot_format(options.plot)) {
    return error("the picture \"%s\" must be named .svg or .png", options.plot.c_str());
  }
  if (options.threads < 1) return error("--threads needs at least 1");
  // The FASTA files are at 0 and 1 with --cv, at 1 and 2 after a model. Standard input can be read
  // through only once, so it cannot serve as both.
  if (options.files[options.folds ? 0 : 1] == "-" && options.files[options.folds ? 1 : 2] == "-") {
    return error("only one input can be standard input (\"-\")");
  }
  // An option of the other mode is refused instead of ignored, so that nobody waits for a file or
  // a range that has no effect. --threads is the exception: without --cv it is accepted and
  // unused.
  if (!options.folds) {
    if (!options.orders.empty()) return error("--orders needs --cv");
    return evaluate_model(options);
  }
  if (!options.tsv.empty()) return error("--tsv belongs to the scoring of one model, not to --cv");
  return cross_validate_orders(options);
}

}  // namespace
}  // namespace tallyeval

int main(int argc, char** argv) {
  return cliapp::run_program("tallyeval", argc, argv, tallyeval::run);
}
