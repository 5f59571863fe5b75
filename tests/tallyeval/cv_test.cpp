// Cross-validation: a model trained in memory is the file the trainer writes from the same
// records, and the folds are what they are documented to be.
#include "cv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eval_test_support.h"

namespace {

// The sequences of a FASTA text, one per record.
std::vector<std::string> sequences(const std::string& fasta) {
  std::vector<std::string> out;
  for (std::size_t at = fasta.find('>'); at != std::string::npos; at = fasta.find('>', at + 1)) {
    out.push_back(tallyeval_test::first_sequence(fasta.substr(at)));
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
    const std::optional<tallyeval::TrainedModel> trained =
        tallyeval::train_model(order, c, n, texts);
    ASSERT_TRUE(trained);
    ASSERT_TRUE(trained->model);
    EXPECT_EQ(trained->model->order, order);
    const std::string file = tallyeval_test::train(dir, name, fasta(c), fasta(n), order);
    const std::string want = without_date(test_support::read_file(file));
    const std::string got = without_date(trained->bytes);
    EXPECT_EQ(test_support::first_difference(want, got), "");
  }
}

}  // namespace
