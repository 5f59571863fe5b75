// Entry point of the evaluator: how well a model separates coding from non-coding DNA, or, with
// --cv, which Markov order separates them best on held-out data. Only this file ends the
// process and decides exit statuses.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cv.h"
#include "evaluate.h"
#include "model.h"
#include "output.h"
#include "plot.h"
#include "report.h"

namespace tallyeval {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFatal = 1;
constexpr int kExitUnreadable = 2;  // an input could not be read
constexpr char kVersionLine[] = "tallyeval 1.5c";
constexpr int kDefaultFolds = 5;
constexpr char kUsage[] =
    "Usage: tallyeval [OPTIONS] MODEL CODING.fa NONCODING.fa\n"
    "       tallyeval --cv [K] [--orders A-B] [OPTIONS] CODING.fa NONCODING.fa\n";

// The help shows both forms of the command line instead of CLI11's generic synopsis.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override { return kUsage; }
};

struct Options {
  std::vector<std::string> files;
  std::string tsv;
  std::string plot;
  bool json = false;
  std::optional<int> folds;  // set by --cv
  std::string orders;
  int threads = 1;
};

// A `--cv` without a number takes the default number of folds. CLI11 would take the next word
// as the value whatever it is, so the default is written in before parsing.
std::vector<std::string> with_fold_default(int argc, char** argv) {
  std::vector<std::string> args;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    args.push_back(arg);
    if (arg == "--") options_ended = true;
    if (options_ended || arg != "--cv") continue;
    const bool number_follows =
        i + 1 < argc && argv[i + 1][0] != '\0' &&
        std::strspn(argv[i + 1], "0123456789-+") == std::strlen(argv[i + 1]);
    if (!number_follows) args.push_back(std::to_string(kDefaultFolds));
  }
  return args;
}

int error(const char* fmt, auto... args) {
  std::fputs("ERROR: ", stderr);
  std::fprintf(stderr, fmt, args...);
  std::fputc('\n', stderr);
  return kExitFatal;
}

// Reports a set that could not be read or scored; returns the exit status, or -1 when it
// can be used.
int check_set(const SetResult& set, const std::string& path, const char* kind) {
  switch (set.read.status) {
    case ReadStatus::kCannotOpen:
      return error("couldn't open \"%s\"", path.c_str());
    case ReadStatus::kReadFailed:
      error("could not read \"%s\": %s", path.c_str(), set.read.detail.c_str());
      return kExitUnreadable;
    case ReadStatus::kOk:
      break;
  }
  if (set.read.accepted == 0) {
    return error("no %s record of \"%s\" can be scored (%zu rejected)", kind, path.c_str(),
                 set.read.rejected);
  }
  return -1;
}

RejectedSink warn_rejected(const std::string& path) {
  return [path](const RecordView& record, Verdict verdict) {
    std::fprintf(stderr, "WARNING: %s: record %zu \"%.*s\" not scored: %s\n", path.c_str(),
                 record.number + 1, static_cast<int>(record.header.size()), record.header.data(),
                 verdict_text(verdict));
  };
}

int write_failed(const std::string& path) {
  return error("could not write \"%s\": %s", path.c_str(), std::strerror(errno));
}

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
      if (!loaded.reason.empty()) return error("%s", loaded.reason.c_str());
      return error("\"%s\" is not a matrix file that can be loaded", loaded.path.c_str());
    case LoadStatus::kOrderTooHigh:
      return error("model \"%s\" has order %d; models of order 0 to %d can be scored",
                   loaded.path.c_str(), loaded.order, kMaxScoredOrder);
    case LoadStatus::kOk:
      break;
  }
  const Scorer scorer(*loaded.model);
  if (!scorer.finite()) {
    return error("model \"%s\" holds a probability that is not a finite number",
                 loaded.path.c_str());
  }
  for (const std::string* output : {&options.tsv, &options.plot}) {
    for (const std::string& input : {loaded.path, coding_path, noncoding_path}) {
      if (!output->empty() && same_file(*output, input)) {
        return error("output \"%s\" is one of the input files", output->c_str());
      }
    }
  }

  OutputFile tsv;
  if (!options.tsv.empty()) {
    if (!tsv.open(options.tsv)) return write_failed(options.tsv);
    std::fputs(tsv_header().c_str(), tsv.get());
  }
  auto rows_of = [&](const std::string& path) -> ScoredSink {
    if (options.tsv.empty()) return nullptr;
    return [&tsv, &path](std::string_view header, std::size_t length, const FrameScores& s) {
      std::fputs(tsv_row(path, header, length, s).c_str(), tsv.get());
    };
  };
  const SetResult coding = score_set(scorer, coding_path, SetKind::kCoding, rows_of(coding_path),
                                     warn_rejected(coding_path));
  if (int status = check_set(coding, coding_path, "coding"); status >= 0) return status;
  const SetResult noncoding = score_set(scorer, noncoding_path, SetKind::kNoncoding,
                                        rows_of(noncoding_path), warn_rejected(noncoding_path));
  if (int status = check_set(noncoding, noncoding_path, "non-coding"); status >= 0) return status;

  ModelReport report;
  report.model = loaded.path;
  report.order = loaded.order;
  report.summary = summarize({coding.read.accepted, coding.read.rejected},
                             {noncoding.read.accepted, noncoding.read.rejected}, coding.outcomes,
                             noncoding.outcomes);
  if (!options.tsv.empty() && !tsv.commit()) return write_failed(options.tsv);
  if (!options.plot.empty()) {
    const std::vector<double> c = best_bits(coding.outcomes), n = best_bits(noncoding.outcomes);
    OutputFile picture;
    const std::string title = model_title(loaded.path, loaded.order, coding_path, noncoding_path);
    if (!picture.open(options.plot) ||
        !plot_scores(picture.get(), *plot_format(options.plot), {c, n}, title) ||
        !picture.commit()) {
      return write_failed(options.plot);
    }
  }
  if (options.json) {
    std::printf("%s\n", model_json(report).dump(2).c_str());
  } else {
    std::fputs(model_text(report).c_str(), stdout);
  }
  return kExitOk;
}

// Reads "A-B" or "A" into the range; false unless 0 <= A <= B <= kMaxScoredOrder.
bool parse_orders(const std::string& text, int& lo, int& hi) {
  unsigned a = 0, b = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%u-%u%n", &a, &b, &used) == 2 &&
      static_cast<std::size_t>(used) == text.size()) {
  } else if (std::sscanf(text.c_str(), "%u%n", &a, &used) == 1 &&
             static_cast<std::size_t>(used) == text.size()) {
    b = a;
  } else {
    return false;
  }
  if (text.find_first_not_of("0123456789-") != std::string::npos || a > b ||
      b > static_cast<unsigned>(kMaxScoredOrder)) {
    return false;
  }
  lo = static_cast<int>(a);
  hi = static_cast<int>(b);
  return true;
}

int cross_validate_orders(const Options& options) {
  CvSettings settings;
  settings.folds = *options.folds;
  if (settings.folds < 2) return error("--cv needs at least 2 folds, not %d", settings.folds);
  if (!options.orders.empty() &&
      !parse_orders(options.orders, settings.min_order, settings.max_order)) {
    return error("--orders takes A-B or A with 0 <= A <= B <= %d, not \"%s\"", kMaxScoredOrder,
                 options.orders.c_str());
  }
  // More threads than processors only add memory: each holds the tables of one model.
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  settings.threads = std::min(options.threads, processors);
  const std::string& coding_path = options.files[0];
  const std::string& noncoding_path = options.files[1];
  if (!options.plot.empty()) {
    for (const std::string& input : {coding_path, noncoding_path}) {
      if (same_file(options.plot, input)) {
        return error("output \"%s\" is one of the input files", options.plot.c_str());
      }
    }
  }

  // Screened once, at the highest order, so that every order is trained and tested on the same
  // records.
  TrainingSets sets;
  SetCounts counts[2];
  const std::string* paths[2] = {&coding_path, &noncoding_path};
  const char* kinds[2] = {"coding", "non-coding"};
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string>& kept = i == 0 ? sets.coding : sets.noncoding;
    SetResult set;
    set.read = read_set(
        *paths[i], i == 0 ? SetKind::kCoding : SetKind::kNoncoding, settings.max_order,
        [&kept](const RecordView& r) { kept.emplace_back(r.sequence, r.length); },
        warn_rejected(*paths[i]));
    if (int status = check_set(set, *paths[i], kinds[i]); status >= 0) return status;
    counts[i] = {set.read.accepted, set.read.rejected};
    if (set.read.accepted < static_cast<std::size_t>(settings.folds)) {
      return error("%d folds, but only %zu %s records of \"%s\" can be used", settings.folds,
                   set.read.accepted, kinds[i], paths[i]->c_str());
    }
  }

  const CvOutcome outcome = cross_validate(sets, counts[0], counts[1], settings);
  if (!outcome.ok) return error("out of memory while training the models");
  const CvReport& report = outcome.report;
  if (!options.plot.empty()) {
    std::vector<int> orders;
    std::vector<MeanSd> auc, coding, noncoding;
    for (const OrderResult& o : report.orders) {
      orders.push_back(o.order);
      auc.push_back(o.auc);
      coding.push_back(o.coding_accuracy);
      noncoding.push_back(o.noncoding_accuracy);
    }
    const OrderSeries series{orders, auc, coding, noncoding,
                             report.orders[report.recommended].order};
    const std::vector<double> held_out_coding = best_bits(outcome.held_out_coding);
    const std::vector<double> held_out_noncoding = best_bits(outcome.held_out_noncoding);
    OutputFile picture;
    const std::string title = cv_title(report.folds, coding_path, noncoding_path);
    if (!picture.open(options.plot) ||
        !plot_cross_validation(picture.get(), *plot_format(options.plot), series,
                               {held_out_coding, held_out_noncoding}, title) ||
        !picture.commit()) {
      return write_failed(options.plot);
    }
  }
  if (options.json) {
    std::printf("%s\n", cv_json(report).dump(2).c_str());
  } else {
    std::fputs(cv_text(report).c_str(), stdout);
  }
  return kExitOk;
}

int run(int argc, char** argv) {
  CLI::App app{
      "Measures how well a transition-matrix model separates coding from non-coding DNA, "
      "or chooses the Markov order by cross-validation.",
      "tallyeval"};
  app.formatter(std::make_shared<UsageFormatter>());
  app.footer(
      "Example:\n"
      "  tallyeval lepto5.mat lepto-coding.fa lepto-noncoding.fa\n"
      "  tallyeval --cv 5 --orders 0-8 --plot orders.svg lepto-coding.fa lepto-noncoding.fa");
  app.set_version_flag("-V,--version", kVersionLine);
  Options options;
  app.add_option("files", options.files,
                 "MODEL CODING.fa NONCODING.fa, or with --cv the two FASTA files");
  app.add_option("-t,--tsv", options.tsv, "write one row per scored record to FILE")
      ->option_text("FILE");
  app.add_flag("-j,--json", options.json, "print the summary as one JSON object");
  app.add_option("-p,--plot", options.plot,
                 "draw the score distributions, or with --cv the measures by order (.svg or .png)")
      ->option_text("FILE");
  int folds = 0;
  CLI::Option* cv =
      app.add_option("--cv", folds,
                     "cross-validate with K folds (default 5) instead of scoring a model")
          ->option_text("[K]");
  app.add_option("-o,--orders", options.orders, "orders to cross-validate, A-B or A (default 0-8)")
      ->option_text("A-B");
  app.add_option("-T,--threads", options.threads, "folds scored in parallel with --cv (default 1)")
      ->option_text("N");

  std::vector<std::string> args = with_fold_default(argc, argv);
  std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "ERROR: %s\n%s\n", e.what(), kUsage);
    return kExitFatal;
  }
  if (cv->count() > 0) options.folds = folds;
  const std::size_t wanted = options.folds ? 2 : 3;
  if (options.files.size() != wanted) {
    std::fprintf(stderr, "ERROR: %s\n%s\n",
                 options.folds ? "--cv takes the coding and the non-coding FASTA file"
                               : "a model, a coding and a non-coding FASTA file are needed",
                 kUsage);
    return kExitFatal;
  }
  if (!options.plot.empty() && !plot_format(options.plot)) {
    return error("the picture \"%s\" must be named .svg or .png", options.plot.c_str());
  }
  if (options.threads < 1) return error("--threads needs at least 1");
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
  try {
    return tallyeval::run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ERROR: out of memory\n");
    return 1;
  }
}
