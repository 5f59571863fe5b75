// The viewer's text of a model the trainer wrote, whose sixteen tables all differ, against text
// built with printf from the trainer's own probabilities: every table in its block and column.
#include "show.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report_capture.h"
#include "test_support.h"
#include "trained_model.h"

namespace {

constexpr float kFloor = 1e-6f;  // the viewer's floor
constexpr char kLetters[] = "TCAG";

// Reads the index as base-4 digits, last letter from the lowest two bits: word(6, 2) takes 6 & 3 =
// 2, 'A', then 1, 'C', giving "CA".
std::string word(std::int64_t index, int letters) {
  std::string w(static_cast<std::size_t>(letters), ' ');
  for (int i = letters - 1; i >= 0; --i, index >>= 2)
    w[static_cast<std::size_t>(i)] = kLetters[index & 3];
  return w;
}

// A block: one line per entry, the three coding frames then the non-coding table.
void append_block(std::string& text, const seqtally::CountTables& t, bool transition,
                  const seqtally::Table<float>& coding, const seqtally::Table<float>& noncoding,
                  char strand) {
  const std::int64_t n = transition ? t.n_transitions : t.n_initials;
  char number[64];
  for (std::int64_t j = 0; j < n; ++j) {
    // In a transition index the low two bits are the predicted letter and the rest is its context.
    // For j = 6 at order 2 the label starts "P(A|TC", while an initial entry with the same j
    // starts "P(CA".
    text += transition ? "P(" + std::string(1, kLetters[j & 3]) + "|" + word(j >> 2, t.order)
                       : "P(" + word(j, t.order);
    text += std::string(",") + strand + ")";
    for (int column = 0; column < 4; ++column) {
      // The coding table stores its three frames one after another, n entries each, so frame 2 of
      // entry j is at 2 * n + j.
      float p = column < 3 ? coding[static_cast<std::size_t>(column * n + j)]
                           : noncoding[static_cast<std::size_t>(j)];
      // A zero probability is raised to the floor first, so it prints as 0.000 in a transition
      // block but as 1.000000e-06 in an initial one.
      std::snprintf(number, sizeof number, transition ? "\t%5.3f" : "\t%e",
                    static_cast<double>(std::max(p, kFloor)));
      text += number;
    }
    text += "\n";
  }
  text += "\n";
}

TEST(Show, EveryTableInItsBlockAndColumn) {
  const fixtures::TrainedModel trained = fixtures::train_distinct_model(2);
  const seqtally::CountTables& t = trained.tables;
  matrixfile::MatrixPtr model;
  {
    test_support::ReportCapture quiet;
    // The loader gets the same floor that append_block applies; the two must agree or small
    // entries would differ.
    model.reset(matrixfile::load_matrix_from_memory(trained.file.data(), trained.file.size(),
                                                    "trained.mat", kFloor));
  }
  ASSERT_TRUE(model);

  std::string want = "file:\tshown/as.mat\nname:\tSkewed order-2\nauthor:\tfixtures\norder:\t2\n\n";
  // Both strands' transitions come before both strands' initials, and the comparison depends on
  // this order.
  append_block(want, t, true, t.dctp, t.dntp, '+');
  append_block(want, t, true, t.cctp, t.cntp, '-');
  append_block(want, t, false, t.dcip, t.dnip, '+');
  append_block(want, t, false, t.ccip, t.cnip, '-');

  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  ASSERT_NE(out, nullptr);
  // EXPECT rather than ASSERT, so a failure still reaches the fclose and free below.
  EXPECT_TRUE(tallyshow::print_model(*model, "shown/as.mat", out));
  // The buffer pointer and size from open_memstream are up to date only after a flush or close, so
  // the string is built afterwards. The buffer is the caller's to free.
  std::fclose(out);
  std::string got(bytes, size);
  std::free(bytes);
  EXPECT_EQ(test_support::first_difference(want, got), "");
}

}  // namespace
