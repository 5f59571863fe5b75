// Six-frame scoring: which frame a gene lands in, and the fast loop against a plain reading of
// the definition.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "scoring.h"
#include "trainer_run.h"

namespace {

using scoring::FrameScores;
using scoring::Scorer;
using test_support::reverse_complement;

matrixfile::MatrixPtr load(const std::string& path) {
  matrixfile::MatrixPtr m(matrixfile::load_matrix(path.c_str(), 1e-6f));
  EXPECT_TRUE(m) << path;
  return m;
}

int code(char c) {
  switch (c) {
    case 'T':
    case 't':
    case 'U':
    case 'u':
      return 0;
    case 'C':
    case 'c':
      return 1;
    case 'A':
    case 'a':
      return 2;
    case 'G':
    case 'g':
      return 3;
  }
  return -1;
}

std::int64_t word(const std::string& s, std::size_t at, int k) {
  std::int64_t w = 0;
  for (int i = 0; i < k; ++i) w = w * 4 + code(s[at + static_cast<std::size_t>(i)]);
  return w;
}

int mod3(std::int64_t x) { return static_cast<int>(((x % 3) + 3) % 3); }

// One frame scored window by window from the loaded tables, each window's frame worked out on
// its own: direct frame f reads a window starting at p with table (p - f) mod 3, complementary
// frame f with table (p + f - length) mod 3.
double reference_bits(const matrixfile::MatrixModel& m, const std::string& s, int frame) {
  const bool complementary = frame >= 3;
  const int f = frame % 3;
  const int order = m.order;
  const auto n = static_cast<std::int64_t>(s.size());
  auto table = [&](std::int64_t p) { return complementary ? mod3(p + f - n) : mod3(p - f); };
  double total = 0.0;
  std::int64_t scored = 0, run = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    if (code(s[static_cast<std::size_t>(i)]) < 0) {
      run = 0;
      continue;
    }
    ++run;
    if (order > 0 && run == order) {
      const std::int64_t p = i + 1 - order;
      const std::int64_t w = word(s, static_cast<std::size_t>(p), order);
      const float* coding = complementary ? m.ccip[table(p)].get() : m.dcip[table(p)].get();
      const float* noncoding = complementary ? m.cnip.get() : m.dnip.get();
      total += std::log2(coding[w]) - std::log2(noncoding[w]);
      scored += order;
    } else if (run > order) {
      const std::int64_t p = i - order;
      const std::int64_t w = word(s, static_cast<std::size_t>(p), order + 1);
      const float* coding = complementary ? m.cctp[table(p)].get() : m.dctp[table(p)].get();
      const float* noncoding = complementary ? m.cntp.get() : m.dntp.get();
      total += std::log2(coding[w]) - std::log2(noncoding[w]);
      scored += 1;
    }
  }
  return scored == 0 ? 0.0 : total / static_cast<double>(scored);
}

void expect_reference(const matrixfile::MatrixModel& model, const Scorer& scorer,
                      const std::string& s) {
  const FrameScores got = scorer.score(s.data(), s.size());
  for (int frame = 0; frame < scoring::kFrames; ++frame) {
    EXPECT_NEAR(got.bits[static_cast<std::size_t>(frame)], reference_bits(model, s, frame), 1e-5)
        << "length " << s.size() << " frame " << scoring::kFrameNames[frame] << " "
        << s.substr(0, 200);
  }
}

class OneGeneModel : public ::testing::TestWithParam<int> {
 protected:
  static std::string gene() {
    return test_support::first_sequence(test_support::read_file(EXAMPLES_DIR "/example-coding.fa"));
  }
  std::string train(int order) {
    return test_support::train(dir_, "one-gene", ">gene\n" + gene() + "\n",
                               test_support::read_file(EXAMPLES_DIR "/example-noncoding.fa"),
                               order);
  }
  test_support::TempDir dir_;
};

// A model trained on one gene finds that gene in every frame it is shifted to, on either strand.
TEST_P(OneGeneModel, GeneScoresHighestInItsOwnFrame) {
  const matrixfile::MatrixPtr model = load(train(GetParam()));
  ASSERT_TRUE(model);
  const Scorer scorer(*model);
  const std::string g = gene();
  ASSERT_EQ(g.size() % 3, 0u);
  const std::string rc = reverse_complement(g);
  struct Case {
    const char* name;
    std::string sequence;
    const char* frame;
  };
  const Case cases[] = {
      {"gene", g, "d0"},
      {"one letter before", "A" + g, "d1"},
      {"two letters before", "GC" + g, "d2"},
      {"letters after only", g + "TA", "d0"},
      {"reverse complement", rc, "c0"},
      {"one letter after the reverse complement", rc + "A", "c1"},
      {"two letters after the reverse complement", rc + "GC", "c2"},
      {"letters before the reverse complement only", "TA" + rc, "c0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameScores s = scorer.score(c.sequence.data(), c.sequence.size());
    EXPECT_STREQ(scoring::kFrameNames[s.best], c.frame);
    EXPECT_GT(s.best_bits(), 0.0);
  }
}
INSTANTIATE_TEST_SUITE_P(Orders, OneGeneModel, ::testing::Values(1, 3, 5));

// The rolling loop, its nine sums and their mapping onto frames give what scoring each frame
// window by window gives, with letters outside ACGT breaking the chains, lower case and U; and
// on chains long enough to run through several blocks of float sums, ending on each position
// of a turn.
TEST(Scorer, MatchesWindowByWindowReference) {
  test_support::TempDir dir;
  const std::string coding = test_support::read_file(EXAMPLES_DIR "/example-coding.fa");
  const std::string noncoding = test_support::read_file(EXAMPLES_DIR "/example-noncoding.fa");
  std::string genes;  // the letters of all coding records
  for (std::size_t at = 0; at < coding.size();) {
    std::size_t end = coding.find('\n', at);
    if (end == std::string::npos) end = coding.size();
    if (coding[at] != '>') genes.append(coding, at, end - at);
    at = end + 1;
  }
  ASSERT_GT(genes.size(), 3u * 2048 + 20);
  std::mt19937 random(7);
  const std::string letters = "ACGTACGTACGTacgtuN*";
  for (int order : {0, 1, 2, 4, 8}) {
    SCOPED_TRACE(order);
    const matrixfile::MatrixPtr model =
        load(test_support::train(dir, "o" + std::to_string(order), coding, noncoding, order));
    ASSERT_TRUE(model);
    const Scorer scorer(*model);
    for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 10u, 100u, 1001u}) {
      std::string s;
      for (std::size_t i = 0; i < length; ++i) s += letters[random() % letters.size()];
      expect_reference(*model, scorer, s);
    }
    // One long chain with one to three letters after its last whole turn, a letter without a
    // code, and a second long chain, from the coding records so that the ratios are those of
    // real genes.
    for (std::size_t cut : {3u * 1024 + 1, 3u * 2048 + 2, 3u * 2048 + 3}) {
      std::string s = genes.substr(0, cut + static_cast<std::size_t>(order));
      s += 'N';
      s += genes.substr(0, 3 * 1024 + 5);
      expect_reference(*model, scorer, s);
    }
  }
}

}  // namespace
