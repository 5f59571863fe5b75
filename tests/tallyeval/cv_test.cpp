// Cross-validation: a model trained in memory is the file the trainer writes from the same
// records, and the folds, their figures and the pooled held-out scores are what they are
// documented to be, recomputed here by hand.
#include "cv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scoring.h"
#include "trainer_run.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The sequences of a FASTA text, one per record.
std::vector<std::string> sequences(const std::string& fasta) {
  std::vector<std::string> out;
  for (std::size_t at = fasta.find('>'); at != std::string::npos; at = fasta.find('>', at + 1)) {
    out.push_back(test_support::first_sequence(fasta.substr(at)));
  }
  return out;
}

std::string fasta(const std::vector<std::string_view>& records) {
  std::string out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    out += ">r" + std::to_string(i) + "\n" + std::string(records[i]) + "\n";
  }
  return out;
}

// Blanks the text of the "DATE" chunk, the one part of a file that depends on the clock.
std::string without_date(std::string bytes) {
  const std::size_t tag = bytes.find("DATE");
  if (tag == std::string::npos) return bytes;
  // Tag (4 bytes), chunk length, string length, then the text of 19 characters.
  for (std::size_t i = tag + 12; i < tag + 12 + 19 && i < bytes.size(); ++i) bytes[i] = '-';
  return bytes;
}

TEST(TrainModel, EqualsTheTrainersFileForTheSameRecords) {
  test_support::TempDir dir;
  const std::vector<std::string> coding =
      sequences(test_support::read_file(EXAMPLES_DIR "/example-coding.fa"));
  const std::vector<std::string> noncoding =
      sequences(test_support::read_file(EXAMPLES_DIR "/example-noncoding.fa"));
  ASSERT_EQ(coding.size(), 200u);
  // The training part of fold 1 of 5: every record whose index is not 1 mod 5.
  std::vector<std::string_view> c, n;
  for (std::size_t i = 0; i < coding.size(); ++i) {
    if (tallyeval::fold_of(i, 5) != 1) c.push_back(coding[i]);
  }
  for (std::size_t i = 0; i < noncoding.size(); ++i) {
    if (tallyeval::fold_of(i, 5) != 1) n.push_back(noncoding[i]);
  }
  ASSERT_EQ(c.size(), 160u);
  seqtally::HeaderTexts texts;
  texts.date = "0000.00.00 00:00:00";
  for (int order : {0, 2, 5, 8}) {
    SCOPED_TRACE(order);
    const std::string name = "fold" + std::to_string(order);
    texts.name = name;  // the trainer is given the same name at its prompt
    const std::optional<scoring::TrainedModel> trained = scoring::train_model(order, c, n, texts);
    ASSERT_TRUE(trained);
    ASSERT_TRUE(trained->model);
    EXPECT_EQ(trained->model->order, order);
    const std::string file = test_support::train(dir, name, fasta(c), fasta(n), order);
    const std::string want = without_date(test_support::read_file(file));
    const std::string got = without_date(trained->bytes);
    EXPECT_EQ(test_support::first_difference(want, got), "");
  }
}

// A fold recomputed from the documented split: the trainer core trains on the records of the
// other folds and writes the matrix file, the loader reads it back, the held-out records are
// scored, and the measures are counted plainly.
struct HandFold {
  std::vector<double> coding_bits, noncoding_bits;  // held-out best-frame scores, file order
  double auc = 0.0, coding_accuracy = 0.0, noncoding_accuracy = 0.0;
};

HandFold hand_fold(const test_support::TempDir& dir, const std::vector<std::string>& coding,
                   const std::vector<std::string>& noncoding, int order, std::size_t folds,
                   std::size_t fold) {
  HandFold hand;
  std::vector<std::string_view> train_c, train_n, held_c, held_n;
  for (std::size_t i = 0; i < coding.size(); ++i) {
    (i % folds == fold ? held_c : train_c).push_back(coding[i]);
  }
  for (std::size_t i = 0; i < noncoding.size(); ++i) {
    (i % folds == fold ? held_n : train_n).push_back(noncoding[i]);
  }
  seqtally::CountTables tables;
  EXPECT_TRUE(seqtally::train_from_memory(tables, order, train_c, train_n));
  const std::string path = (dir / "hand.mat").string();
  {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    seqtally::HeaderTexts texts;
    texts.date = "0000.00.00 00:00:00";
    EXPECT_TRUE(file && seqtally::write_matrix(file.get(), tables, texts));
  }
  const matrixfile::MatrixPtr model(matrixfile::load_matrix(path.c_str(), 1e-6f));
  if (!model) {
    ADD_FAILURE() << "the hand-trained model does not load";
    return hand;
  }
  const scoring::Scorer scorer(*model);
  std::size_t right = 0;
  for (std::string_view s : held_c) {
    const scoring::FrameScores f = scorer.score(s.data(), s.size());
    hand.coding_bits.push_back(f.best_bits());
    right += f.best == 0 && f.best_bits() > 0.0;
  }
  hand.coding_accuracy = static_cast<double>(right) / held_c.size();
  right = 0;
  for (std::string_view s : held_n) {
    const scoring::FrameScores f = scorer.score(s.data(), s.size());
    hand.noncoding_bits.push_back(f.best_bits());
    right += f.best_bits() <= 0.0;
  }
  hand.noncoding_accuracy = static_cast<double>(right) / held_n.size();
  // Every (coding, non-coding) pair: a win counts 1, a tie one half.
  double won = 0.0;
  for (double c : hand.coding_bits) {
    for (double n : hand.noncoding_bits) won += c > n ? 1.0 : c == n ? 0.5 : 0.0;
  }
  hand.auc = won / (static_cast<double>(held_c.size()) * static_cast<double>(held_n.size()));
  return hand;
}

// Every fold of every order as recomputed by hand, and the pooled held-out scores of the
// recommended order put together from the hand folds. Sets of unequal size (200 coding, 190
// non-coding records, 7 folds) give folds of unequal size, so a record sent to the wrong fold
// or left out of the pool shows.
TEST(CrossValidate, FoldsAndPooledScoresAsRecomputedByHand) {
  test_support::TempDir dir;
  tallyeval::TrainingSets sets;
  sets.coding = sequences(test_support::read_file(EXAMPLES_DIR "/example-coding.fa"));
  sets.noncoding = sequences(test_support::read_file(EXAMPLES_DIR "/example-noncoding.fa"));
  ASSERT_EQ(sets.coding.size(), 200u);
  sets.noncoding.resize(190);
  constexpr int kFolds = 7, kMinOrder = 1, kMaxOrder = 3;
  tallyeval::CvSettings settings;
  settings.folds = kFolds;
  settings.min_order = kMinOrder;
  settings.max_order = kMaxOrder;
  settings.threads = 2;
  const tallyeval::CvOutcome outcome =
      tallyeval::cross_validate(sets, {200, 0}, {190, 0}, settings);
  ASSERT_TRUE(outcome.ok);
  const tallyeval::CvReport& report = outcome.report;
  ASSERT_EQ(report.orders.size(), 3u);

  std::vector<std::vector<HandFold>> hand(report.orders.size());
  std::size_t best = 0;
  std::vector<double> mean_aucs;
  for (int order = kMinOrder; order <= kMaxOrder; ++order) {
    const std::size_t o = static_cast<std::size_t>(order - kMinOrder);
    const tallyeval::OrderResult& got = report.orders[o];
    EXPECT_EQ(got.order, order);
    ASSERT_EQ(got.by_fold.size(), static_cast<std::size_t>(kFolds));
    double sum = 0.0;
    for (std::size_t k = 0; k < kFolds; ++k) {
      SCOPED_TRACE("order " + std::to_string(order) + ", fold " + std::to_string(k));
      hand[o].push_back(hand_fold(dir, sets.coding, sets.noncoding, order, kFolds, k));
      const HandFold& want = hand[o].back();
      const scoring::Measures& m = got.by_fold[k];
      EXPECT_EQ(m.coding, want.coding_bits.size());
      EXPECT_EQ(m.noncoding, want.noncoding_bits.size());
      EXPECT_DOUBLE_EQ(m.auc.value(), want.auc);
      EXPECT_DOUBLE_EQ(m.coding_accuracy.value(), want.coding_accuracy);
      EXPECT_DOUBLE_EQ(m.noncoding_accuracy.value(), want.noncoding_accuracy);
      sum += want.auc;
    }
    mean_aucs.push_back(sum / kFolds);
    EXPECT_DOUBLE_EQ(got.auc.mean, mean_aucs.back());
    if (mean_aucs.back() > mean_aucs[best]) best = o;
  }
  // The lowest order within the tolerance of the best mean AUC.
  std::size_t recommended = 0;
  while (mean_aucs[recommended] < mean_aucs[best] - scoring::kAucTolerance) ++recommended;
  ASSERT_EQ(report.recommended, recommended);

  // The pooled summary counts every record once, over all and over the length bins.
  EXPECT_EQ(report.pooled.all.coding, 200u);
  EXPECT_EQ(report.pooled.all.noncoding, 190u);
  std::size_t binned_coding = 0, binned_noncoding = 0;
  for (const scoring::Measures& m : report.pooled.by_length) {
    binned_coding += m.coding;
    binned_noncoding += m.noncoding;
  }
  EXPECT_EQ(binned_coding, 200u);
  EXPECT_EQ(binned_noncoding, 190u);

  // Record i was held out in fold i mod 7, as the j-th record of that fold, j = i / 7.
  auto first_wrong = [&](const std::vector<scoring::Outcome>& got,
                         std::vector<double> HandFold::*bits, std::size_t n) -> std::string {
    if (got.size() != n) return "size " + std::to_string(got.size());
    for (std::size_t i = 0; i < n; ++i) {
      const double want = (hand[recommended][i % kFolds].*bits)[i / kFolds];
      if (got[i].best_bits != want) {
        return "record " + std::to_string(i) + ": " + std::to_string(got[i].best_bits) +
               " instead of " + std::to_string(want);
      }
    }
    return "";
  };
  EXPECT_EQ(first_wrong(outcome.held_out_coding, &HandFold::coding_bits, 200), "");
  EXPECT_EQ(first_wrong(outcome.held_out_noncoding, &HandFold::noncoding_bits, 190), "");
}

}  // namespace
