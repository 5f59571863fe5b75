// Cross-validation jobs, run on a small pool of threads.
#include "cv.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "scoring.h"

namespace tallyeval {
namespace {

struct FoldResult {
  bool ok = false;
  Measures measures;
  std::vector<Outcome> coding, noncoding;  // held-out outcomes, in file order within the fold
};

// Views of the records of `all` that are in `fold` (held out) or not (training).
std::vector<std::string_view> select(const std::vector<std::string>& all, int folds, int fold,
                                     bool held_out) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if ((fold_of(i, folds) == static_cast<std::size_t>(fold)) == held_out) out.push_back(all[i]);
  }
  return out;
}

FoldResult run_fold(const TrainingSets& sets, int order, int folds, int fold,
                    const seqtally::HeaderTexts& texts) {
  FoldResult result;
  const std::vector<std::string_view> coding = select(sets.coding, folds, fold, false);
  const std::vector<std::string_view> noncoding = select(sets.noncoding, folds, fold, false);
  std::optional<TrainedModel> trained = train_model(order, coding, noncoding, texts);
  if (!trained) return result;
  const Scorer scorer(*trained->model);
  trained.reset();  // the ratio tables are all that scoring needs
  auto score_all = [&](const std::vector<std::string_view>& records, std::vector<Outcome>& out) {
    for (std::string_view s : records) {
      const FrameScores scores = scorer.score(s.data(), s.size());
      out.push_back({static_cast<std::int64_t>(s.size()), scores.best_bits(), scores.best});
    }
  };
  score_all(select(sets.coding, folds, fold, true), result.coding);
  score_all(select(sets.noncoding, folds, fold, true), result.noncoding);
  result.measures = measure(result.coding, result.noncoding);
  result.ok = true;
  return result;
}

}  // namespace

CvOutcome cross_validate(const TrainingSets& sets, const SetCounts& coding_counts,
                         const SetCounts& noncoding_counts, const CvSettings& settings) {
  const int n_orders = settings.max_order - settings.min_order + 1;
  const int folds = settings.folds;
  seqtally::HeaderTexts texts;
  texts.date = seqtally::format_date(std::time(nullptr));
  // Job j is order min_order + j / folds, fold j % folds. The highest orders take longest, so
  // they are handed out first.
  const std::size_t n_jobs = static_cast<std::size_t>(n_orders) * static_cast<std::size_t>(folds);
  std::vector<FoldResult> results(n_jobs);
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t taken; (taken = next.fetch_add(1)) < n_jobs;) {
      const std::size_t j = n_jobs - 1 - taken;
      const int order = settings.min_order + static_cast<int>(j / static_cast<std::size_t>(folds));
      const int fold = static_cast<int>(j % static_cast<std::size_t>(folds));
      results[j] = run_fold(sets, order, folds, fold, texts);
    }
  };
  const int n_threads = std::clamp(settings.threads, 1, static_cast<int>(n_jobs));
  std::vector<std::thread> pool;
  for (int t = 1; t < n_threads; ++t) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();

  CvOutcome outcome;
  CvReport& report = outcome.report;
  report.folds = folds;
  std::vector<double> mean_aucs;
  for (int o = 0; o < n_orders; ++o) {
    std::vector<double> aucs, coding_acc, noncoding_acc;
    for (int k = 0; k < folds; ++k) {
      const FoldResult& r = results[static_cast<std::size_t>(o * folds + k)];
      if (!r.ok) return outcome;
      aucs.push_back(r.measures.auc.value_or(0.0));
      coding_acc.push_back(r.measures.coding_accuracy.value_or(0.0));
      noncoding_acc.push_back(r.measures.noncoding_accuracy.value_or(0.0));
    }
    OrderResult& result = report.orders.emplace_back();
    result.order = settings.min_order + o;
    result.auc = mean_sd(aucs);
    result.coding_accuracy = mean_sd(coding_acc);
    result.noncoding_accuracy = mean_sd(noncoding_acc);
    for (int k = 0; k < folds; ++k) {
      result.by_fold.push_back(results[static_cast<std::size_t>(o * folds + k)].measures);
    }
    mean_aucs.push_back(result.auc.mean);
  }
  report.recommended = recommended_index(mean_aucs);
  // Every record was held out once; its outcome from that fold goes back to its place in the
  // file. A fold's outcomes are in file order, as select() took its records.
  const std::size_t first_job = report.recommended * static_cast<std::size_t>(folds);
  auto gather = [&](std::size_t n, std::vector<Outcome> FoldResult::*part) {
    std::vector<Outcome> pooled;
    pooled.reserve(n);
    std::vector<std::size_t> taken(static_cast<std::size_t>(folds), 0);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = fold_of(i, folds);
      pooled.push_back((results[first_job + k].*part)[taken[k]++]);
    }
    return pooled;
  };
  outcome.held_out_coding = gather(sets.coding.size(), &FoldResult::coding);
  outcome.held_out_noncoding = gather(sets.noncoding.size(), &FoldResult::noncoding);
  report.pooled = summarize(coding_counts, noncoding_counts, outcome.held_out_coding,
                            outcome.held_out_noncoding);
  outcome.ok = true;
  return outcome;
}

}  // namespace tallyeval
