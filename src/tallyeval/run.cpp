// The runs of tallyeval: one model scored on both files, or the orders cross-validated. The
// outputs are checked before any record is read and put in place together at the end.
#include "run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cliapp.h"
#include "cliapp_json.h"
#include "cv.h"
#include "evaluate.h"
#include "plot.h"
#include "report.h"
#include "scoring.h"

namespace tallyeval {
namespace {

using cliapp::error;
using cliapp::kExitFailure;
using cliapp::kExitOk;
// Rejected records named one by one: the first few of a file, or every one with --verbose.
constexpr std::size_t kRejectionsNamed = 10;

// Reports a set that could not be read or scored; returns the exit status, or -1 when it
// can be used.
int check_set(const SetResult& set, const std::string& path, const char* kind, bool verbose) {
  switch (set.read.status) {
    case ReadStatus::kFailed:
      return cliapp::report_input_error(set.read.error);
    case ReadStatus::kEmpty:
      return error("\"%s\" is empty: there is no %s record to score", path.c_str(), kind);
    case ReadStatus::kProtein:
      return error("\"%s\" holds protein FASTA: tallyeval scores nucleotide sequences",
                   path.c_str());
    case ReadStatus::kOk:
      break;
  }
  if (!verbose && set.read.rejected > kRejectionsNamed) {
    cliapp::warning("%s: %zu more records not scored (--verbose names each)", path.c_str(),
                    set.read.rejected - kRejectionsNamed);
  }
  cliapp::warn_if_mostly_ignored(static_cast<std::int64_t>(set.read.rejected),
                                 static_cast<std::int64_t>(set.read.accepted + set.read.rejected),
                                 path);
  if (set.read.accepted == 0) {
    return error("no %s record of \"%s\" can be scored (%zu rejected)", kind, path.c_str(),
                 set.read.rejected);
  }
  return -1;
}

RejectedSink warn_rejected(const std::string& path, bool verbose) {
  auto named = std::make_shared<std::size_t>(0);
  return [path, verbose, named](const RecordView& record, std::string_view reason) {
    if (!verbose && *named >= kRejectionsNamed) return;
    ++*named;
    std::fprintf(stderr, "WARNING: %s: record %zu \"%.*s\" not scored: %.*s\n", path.c_str(),
                 record.number + 1, static_cast<int>(record.header.size()), record.header.data(),
                 static_cast<int>(reason.size()), reason.data());
  };
}

// The files a run writes besides standard output, checked before any work is done.
struct Outputs {
  explicit Outputs(std::vector<std::string> inputs) : set(std::move(inputs)) {}
  cliapp::Outputs set;
  cliapp::OutputFile* tsv = nullptr;
  cliapp::OutputFile* plot = nullptr;
};

// Opens the outputs `options` asks for; false with the ERROR line printed.
bool open_outputs(const Options& options, Outputs& out) {
  if (!options.tsv.empty() && (out.tsv = out.set.open(options.tsv)) == nullptr) return false;
  if (!options.plot.empty() && (out.plot = out.set.open(options.plot)) == nullptr) return false;
  return true;
}

// Writes `draw`'s picture into the checked output. -1 when written, else the exit status.
int write_picture(cliapp::OutputFile& file, const std::function<bool(std::FILE*)>& draw) {
  std::string why;
  std::FILE* stream = file.stream(why);
  if (stream == nullptr) return error("%s", why.c_str());
  errno = 0;
  if (!draw(stream)) {
    return error("could not write \"%s\": %s", file.path().c_str(),
                 errno != 0 ? std::strerror(errno) : "drawing failed");
  }
  return -1;
}

// Prints the report on standard output, as JSON or as text.
void print_report(bool json, const nlohmann::ordered_json& as_json, const std::string& as_text) {
  if (json) {
    cliapp::print_json(as_json);
  } else {
    std::fputs(as_text.c_str(), stdout);
  }
}

int evaluate_model(const Options& options) {
  scoring::LoadedModel loaded;
  std::optional<Scorer> scorer;
  if (std::string why;
      !scoring::load_scorer(options.model, std::getenv("MATPATH"), loaded, scorer, why)) {
    return error("%s", why.c_str());
  }
  Outputs outputs({loaded.path, options.coding, options.noncoding});
  if (!open_outputs(options, outputs)) return kExitFailure;
  std::FILE* tsv = nullptr;
  if (outputs.tsv != nullptr) {
    std::string why;
    if ((tsv = outputs.tsv->stream(why)) == nullptr) return error("%s", why.c_str());
    std::fputs(tsv_header().c_str(), tsv);
  }
  auto rows_of = [&](const std::string& path) -> ScoredSink {
    if (tsv == nullptr) return nullptr;
    return [tsv, &path](std::string_view header, std::size_t length, const FrameScores& s) {
      std::fputs(tsv_row(path, header, length, s).c_str(), tsv);
    };
  };
  const SetResult coding =
      score_set(*scorer, options.coding, SetKind::kCoding, rows_of(options.coding),
                warn_rejected(options.coding, options.verbose));
  if (int status = check_set(coding, options.coding, "coding", options.verbose); status >= 0) {
    return status;
  }
  const SetResult noncoding =
      score_set(*scorer, options.noncoding, SetKind::kNoncoding, rows_of(options.noncoding),
                warn_rejected(options.noncoding, options.verbose));
  if (int status = check_set(noncoding, options.noncoding, "non-coding", options.verbose);
      status >= 0) {
    return status;
  }

  ModelReport report;
  report.model = loaded.path;
  report.order = loaded.order;
  report.summary = summarize({coding.read.accepted, coding.read.rejected},
                             {noncoding.read.accepted, noncoding.read.rejected}, coding.outcomes,
                             noncoding.outcomes);
  if (outputs.plot != nullptr) {
    const std::vector<double> c = best_bits(coding.outcomes), n = best_bits(noncoding.outcomes);
    const std::string title =
        model_title(loaded.path, loaded.order, options.coding, options.noncoding);
    const PlotFormat format = *plot_format(options.plot);
    if (int status = write_picture(*outputs.plot,
                                   [&](std::FILE* out) {
                                     return plot_scores(out, format, {c, n}, title);
                                   });
        status >= 0) {
      return status;
    }
  }
  // The table and the picture are put in place together, or neither.
  if (!outputs.set.commit()) return kExitFailure;
  print_report(options.json, model_json(report), model_text(report));
  if (report.summary.all.auc) {
    cliapp::warn_if_swapped(*report.summary.all.auc, options.coding, options.noncoding);
  }
  return kExitOk;
}

int cross_validate_orders(const Options& options) {
  CvSettings settings;
  settings.folds = *options.folds;
  settings.min_order = options.min_order;
  settings.max_order = options.max_order;
  // More threads than processors only add memory: each holds the tables of one model.
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  settings.threads = std::min(options.threads, processors);
  Outputs outputs({options.coding, options.noncoding});
  if (!open_outputs(options, outputs)) return kExitFailure;

  // Screened once, at the highest order, so that every order is trained and tested on the same
  // records.
  TrainingSets sets;
  SetCounts counts[2];
  const std::string* paths[2] = {&options.coding, &options.noncoding};
  const char* kinds[2] = {"coding", "non-coding"};
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string>& kept = i == 0 ? sets.coding : sets.noncoding;
    SetResult set;
    set.read = read_set(
        *paths[i], i == 0 ? SetKind::kCoding : SetKind::kNoncoding, settings.max_order,
        [&kept](const RecordView& r) { kept.emplace_back(r.sequence, r.length); },
        warn_rejected(*paths[i], options.verbose));
    if (int status = check_set(set, *paths[i], kinds[i], options.verbose); status >= 0) {
      return status;
    }
    counts[i] = {set.read.accepted, set.read.rejected};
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
  if (report.pooled.all.auc) {
    cliapp::warn_if_swapped(*report.pooled.all.auc, options.coding, options.noncoding);
  }
  if (outputs.plot != nullptr) {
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
    const std::string title = cv_title(report.folds, options.coding, options.noncoding);
    const PlotFormat format = *plot_format(options.plot);
    if (int status = write_picture(*outputs.plot,
                                   [&](std::FILE* out) {
                                     return plot_cross_validation(
                                         out, format, series, {held_out_coding, held_out_noncoding},
                                         title);
                                   });
        status >= 0) {
      return status;
    }
    if (!outputs.set.commit()) return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int run(const Options& options) {
  return options.folds ? cross_validate_orders(options) : evaluate_model(options);
}

}  // namespace tallyeval
