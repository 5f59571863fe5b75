// Estimation: uniform probabilities without windows, and each table normalised on its own.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "seqtally_core.h"

namespace seqtally {
namespace {

// Copies a table into a vector, so that values taken after one call to calculate_probabilities can
// be held against those the next call leaves in the same table.
template <class T>
std::vector<T> entries(const Table<T>& table) {
  return {table.begin(), table.end()};
}

// Order 2 gives 4 * 4 = 16 contexts, hence 1/16 for each context and 1/4 for each base after it.
// Both are powers of two, which float holds exactly, so the test can ask for equality.
TEST(Estimate, NoWindowsGiveUniformProbabilities) {
  CountTables t;
  ASSERT_TRUE(init_counts(t, 2));
  calculate_probabilities(t);
  for (const auto* probs : {&t.dctp, &t.cctp, &t.dntp, &t.cntp}) {
    for (float p : *probs) ASSERT_EQ(p, 0.25f);
  }
  for (const auto* probs : {&t.dcip, &t.ccip, &t.dnip, &t.cnip}) {
    for (float p : *probs) ASSERT_EQ(p, 1.0f / 16);
  }
}

// Every table is normalised on its own, in double precision, and a second call changes nothing.
TEST(Estimate, EachTableOnItsOwn) {
  CountTables t;
  ASSERT_TRUE(init_counts(t, 1));
  std::mt19937 random(3);
  for (auto* counts : {&t.dctc, &t.cctc, &t.dntc, &t.cntc}) {
    for (auto& c : *counts) c += random() % 1000;
  }
  t.dctc[4 * 16 + 5] += 3'000'000'000LL;  // beyond 32 bits
  calculate_probabilities(t);
  // A context-sum table is kept beside the probabilities: sums that were added to instead of
  // recomputed would double in the second call.
  const std::vector<float> dctp = entries(t.dctp);
  const std::vector<std::int64_t> dcic = entries(t.dcic);
  calculate_probabilities(t);
  EXPECT_EQ(entries(t.dctp), dctp);
  EXPECT_EQ(entries(t.dcic), dcic);
  struct Family {
    const char* name;
    const Table<std::int64_t>& tc;
    const Table<std::int64_t>& ic;
    const Table<float>& ip;
    const Table<float>& tp;
    std::size_t frames;
  };
  const Family kFamilies[] = {{"dc", t.dctc, t.dcic, t.dcip, t.dctp, 3},
                              {"cc", t.cctc, t.ccic, t.ccip, t.cctp, 3},
                              {"dn", t.dntc, t.dnic, t.dnip, t.dntp, 1},
                              {"cn", t.cntc, t.cnic, t.cnip, t.cntp, 1}};
  for (const Family& fam : kFamilies) {
    for (std::size_t f = 0; f < fam.frames; ++f) {
      SCOPED_TRACE(std::string(fam.name) + " frame " + std::to_string(f));
      std::int64_t total = 0;
      // Context w owns four adjacent counts: in frame 1, w = 2 covers tc[24] to tc[27], whose sum
      // is ic[6]. The total must be complete before the next loop divides by it.
      for (std::size_t w = 0; w < 4; ++w) {
        const std::int64_t* tc = &fam.tc[f * 16 + 4 * w];
        ASSERT_EQ(fam.ic[f * 4 + w], tc[0] + tc[1] + tc[2] + tc[3]);
        total += fam.ic[f * 4 + w];
      }
      for (std::size_t w = 0; w < 4; ++w) {
        const double context = static_cast<double>(fam.ic[f * 4 + w]);
        EXPECT_EQ(fam.ip[f * 4 + w], static_cast<float>(context / static_cast<double>(total)));
        for (std::size_t i = 4 * w; i < 4 * w + 4; ++i) {
          // The divisor is the context's own sum, not the frame total, so the four values of one
          // context add up to about 1.
          EXPECT_EQ(fam.tp[f * 16 + i],
                    static_cast<float>(static_cast<double>(fam.tc[f * 16 + i]) / context));
        }
      }
    }
  }
}

}  // namespace
}  // namespace seqtally
