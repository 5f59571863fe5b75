// Counting: the worked examples, rolling window indices against the from-scratch
// index, whole tables against a plain reference count, and the probabilities.
#include "count.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nucleotides.h"

namespace seqtally {
namespace {

using nucleotides::reverse_complement;
using seqio::FastaReader;
using seqio::ReaderFailure;

FastaRecord record_of(const std::string& sequence) {
  FastaRecord record;
  EXPECT_TRUE(record.sequence.reserve_extra(sequence.size()));
  sequence.copy(record.sequence.tail(), sequence.size());
  record.sequence.commit(sequence.size());
  return record;
}

// The entries of a table as a plain vector, for comparisons.
template <class T>
std::vector<T> entries(const Table<T>& table) {
  return {table.begin(), table.end()};
}

std::vector<std::int64_t> frame(const Table<std::int64_t>& family, std::size_t f, std::size_t n) {
  return {family.begin() + static_cast<std::ptrdiff_t>(f * n),
          family.begin() + static_cast<std::ptrdiff_t>((f + 1) * n)};
}

TEST(Count, WorkedExampleOrder0) {
  CountTables t;
  ASSERT_TRUE(init_counts(t, 0));
  EXPECT_EQ(t.n_initials, 1);
  EXPECT_EQ(t.n_transitions, 4);
  FastaRecord coding = record_of("ATGAAACCCTAA");
  count_coding(t, coding, 0);
  EXPECT_EQ(coding.sequence.str(), "TTAGGGTTTCAT");
  FastaRecord noncoding = record_of("ACGTN");
  count_noncoding(t, noncoding, 0);
  EXPECT_EQ(noncoding.sequence.str(), "NACGT");
  flush_counts(t);
  for (std::size_t f = 0; f < 3; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    EXPECT_EQ(frame(t.dctc, f, 4), (std::vector<std::int64_t>{1, 2, 2, 1}));  // T C A G
    EXPECT_EQ(frame(t.cctc, f, 4), (std::vector<std::int64_t>{2, 1, 1, 2}));
  }
  EXPECT_EQ(entries(t.dntc), (std::vector<std::int64_t>{2, 2, 2, 2}));
  EXPECT_EQ(entries(t.cntc), (std::vector<std::int64_t>{2, 2, 2, 2}));
  calculate_probabilities(t);
  const float sixth = static_cast<float>(1.0 / 6.0), third = static_cast<float>(2.0 / 6.0);
  for (std::size_t f = 0; f < 3; ++f) {
    EXPECT_EQ(t.dcic[f], 6);
    EXPECT_EQ(t.dcip[f], 1.0f);
    EXPECT_EQ(t.ccip[f], 1.0f);
    EXPECT_EQ(std::vector<float>(t.dctp.begin() + 4 * f, t.dctp.begin() + 4 * f + 4),
              (std::vector<float>{sixth, third, third, sixth}));
    EXPECT_EQ(std::vector<float>(t.cctp.begin() + 4 * f, t.cctp.begin() + 4 * f + 4),
              (std::vector<float>{third, sixth, sixth, third}));
  }
  EXPECT_EQ(entries(t.dntp), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
  EXPECT_EQ(entries(t.dnip), (std::vector<float>{1.0f}));
}

TEST(Count, WorkedExampleOrder1Frames) {
  CountTables t;
  ASSERT_TRUE(init_counts(t, 1));
  FastaRecord coding = record_of("ATGAAACCCTAA");
  count_coding(t, coding, 1);
  flush_counts(t);
  // Windows AA (frame 0), AA (1), AC (2), CC (0), CC (1); T=0 C=1 A=2 G=3.
  const std::size_t aa = 2 * 4 + 2, ac = 2 * 4 + 1, cc = 1 * 4 + 1;
  std::vector<std::int64_t> want(3 * 16, 1);
  want[0 * 16 + aa] += 1;
  want[1 * 16 + aa] += 1;
  want[2 * 16 + ac] += 1;
  want[0 * 16 + cc] += 1;
  want[1 * 16 + cc] += 1;
  EXPECT_EQ(entries(t.dctc), want);
}

// The rolling index gives exactly the windows, and the indices, of the from-scratch index, at
// every order, on text full of letters without a code and with a range that cuts the text.
TEST(Count, RollingWindowsMatchFromScratchIndex) {
  std::mt19937 random(20240305);
  const std::string alphabet = "ACGTacgtUuACGTACGTNnRY*x";
  for (int k = 1; k <= kMaxOrder + 1; ++k) {
    for (int trial = 0; trial < 60; ++trial) {
      std::string s(random() % 120, ' ');
      const unsigned run_breaker = trial % 3 == 0 ? 4 : 40;  // sometimes long clean runs
      for (char& c : s)
        c = alphabet[random() % (random() % run_breaker == 0 ? alphabet.size() : 12)];
      const std::size_t from = s.empty() ? 0 : random() % (s.size() / 4 + 1);
      const std::size_t to = s.size() - (s.empty() ? 0 : random() % (s.size() / 4 + 1));
      // Windows as (frame, index), in order.
      std::vector<std::pair<int, std::int64_t>> rolling, scratch;
      const int frames[3] = {0, 1, 2};
      for_each_window(s.c_str(), from, to, k, frames, [&](int frame, std::uint64_t index) {
        rolling.emplace_back(frame, static_cast<std::int64_t>(index));
      });
      for (std::size_t p = from; p + static_cast<std::size_t>(k) <= to; ++p) {
        const std::int64_t index = oligo_index(s.c_str() + p, k);
        if (index >= 0) scratch.emplace_back(static_cast<int>(p % 3), index);
      }
      ASSERT_EQ(rolling, scratch) << "k=" << k << " s=" << s << " from=" << from << " to=" << to;
    }
  }
}

// The counts of both strands, done the plain way: every window's index from scratch, the
// complementary strand read from a reversed and complemented copy.
struct PlainCounts {
  int k;
  std::size_t n;  // n_transitions
  std::vector<std::int64_t> dctc, cctc, dntc, cntc;
  explicit PlainCounts(int order)
      : k(order + 1),
        n(std::size_t{4} << (2 * order)),
        dctc(3 * n, 1),
        cctc(3 * n, 1),
        dntc(n, 1),
        cntc(n, 1) {}
  void windows(const std::string& s, std::size_t first, std::size_t last, bool framed,
               std::vector<std::int64_t>& counts) const {
    for (std::size_t p = first; p + static_cast<std::size_t>(k) <= last; ++p) {
      const std::int64_t w = oligo_index(s.c_str() + p, k);
      if (w >= 0) ++counts[(framed ? p % 3 : 0) * n + static_cast<std::size_t>(w)];
    }
  }
  void coding(const std::string& s) {
    if (s.size() <= static_cast<std::size_t>(k) + 5) return;
    std::string rc = s;
    reverse_complement(rc.data(), rc.size());
    windows(s, 3, s.size() - 3, true, dctc);
    windows(rc, 3, s.size() - 3, true, cctc);
  }
  void noncoding(const std::string& s) {
    std::string rc = s;
    reverse_complement(rc.data(), rc.size());
    windows(s, 0, s.size(), false, dntc);
    windows(rc, 0, s.size(), false, cntc);
  }
};

void expect_tables(CountTables& t, const PlainCounts& plain) {
  flush_counts(t);
  EXPECT_EQ(entries(t.dctc), plain.dctc);
  EXPECT_EQ(entries(t.cctc), plain.cctc);
  EXPECT_EQ(entries(t.dntc), plain.dntc);
  EXPECT_EQ(entries(t.cntc), plain.cntc);
}

// Whole tables against the plain count, on records of every length around the shortest that
// count, of whole codons and not, with letters without a code and long runs of clean letters.
// Each record is handed back reverse-complemented.
TEST(Count, TablesMatchPlainCount) {
  struct Case {
    const char* name;
    int order;
    bool pending;         // counted through the 32-bit pending counters
    std::uint64_t limit;  // windows between two flushes
  };
  const Case kCases[] = {
      {"order 0", 0, true, UINT32_MAX},
      {"order 1", 1, true, UINT32_MAX},
      {"order 2", 2, true, UINT32_MAX},
      {"order 3", 3, true, UINT32_MAX},
      {"order 5", 5, true, UINT32_MAX},
      {"order 8", 8, true, UINT32_MAX},
      {"order 3, both strands counted", 3, false, 0},
      {"order 4, flushed every 7 windows", 4, true, 7},
      {"order 2, flushed after every window", 2, true, 1},
  };
  std::mt19937 random(7);
  const std::string mixed = "ACGTACGTacgtuNnSW";
  const std::string clean = "ACGTACGTACGTACGTACGTACGTacgtuN";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CountTables t;
    ASSERT_TRUE(init_counts(t, c.order));
    if (!c.pending) {
      t.pending.reset();
    } else {
      t.pending->limit = c.limit;
    }
    PlainCounts plain(c.order);
    for (int i = 0; i < 60; ++i) {
      // Lengths around order + 6 and order + 7, where coding records start to count.
      const std::size_t length =
          i < 8 ? static_cast<std::size_t>(c.order) + 3 + i : 1 + random() % 300;
      const std::string& alphabet = i % 2 == 0 ? mixed : clean;
      std::string s(length, 'A');
      for (char& letter : s) letter = alphabet[random() % alphabet.size()];
      std::string rc = s;
      reverse_complement(rc.data(), rc.size());
      FastaRecord coding = record_of(s), noncoding = record_of(s);
      count_coding(t, coding, c.order);
      count_noncoding(t, noncoding, c.order);
      ASSERT_EQ(coding.sequence.str(), rc);
      ASSERT_EQ(noncoding.sequence.str(), rc);
      plain.coding(s);
      plain.noncoding(s);
    }
    expect_tables(t, plain);
  }
}

// Training on the example data through the modules gives, at every order the matrix files can
// hold, exactly the counts of the plain method: every table of transition counts and, after
// estimation, of initial counts.
TEST(Count, ExampleDataMatchesPlainCountAtEveryOrder) {
  std::vector<std::string> coding, noncoding;
  for (auto [path, records] : {std::pair{EXAMPLES_DIR "/example-coding.fa", &coding},
                               std::pair{EXAMPLES_DIR "/example-noncoding.fa", &noncoding}}) {
    FastaReader reader;
    ASSERT_EQ(reader.set_fasta_db(path), 1) << path;
    FastaRecord record;
    while (reader.fetch_fasta(record)) {
      if (record.sequence.present()) records->push_back(record.sequence.str());
    }
    ASSERT_EQ(reader.failure(), ReaderFailure::kNone);
  }
  ASSERT_EQ(coding.size(), 200u);
  ASSERT_EQ(noncoding.size(), 200u);
  for (int order = 0; order <= 8; ++order) {
    SCOPED_TRACE("order " + std::to_string(order));
    CountTables t;
    ASSERT_TRUE(init_counts(t, order));
    PlainCounts plain(order);
    for (const std::string& s : coding) {
      ASSERT_EQ(s.size() % 3, 0u);
      FastaRecord record = record_of(s);
      count_coding(t, record, order);
      plain.coding(s);
    }
    for (const std::string& s : noncoding) {
      FastaRecord record = record_of(s);
      count_noncoding(t, record, order);
      plain.noncoding(s);
    }
    expect_tables(t, plain);
    calculate_probabilities(t);
    const auto ni = static_cast<std::size_t>(t.n_initials);
    auto initials = [](const std::vector<std::int64_t>& transitions) {
      std::vector<std::int64_t> sums(transitions.size() / 4);
      for (std::size_t i = 0; i < transitions.size(); ++i) sums[i / 4] += transitions[i];
      return sums;
    };
    EXPECT_EQ(entries(t.dcic), initials(plain.dctc));
    EXPECT_EQ(entries(t.ccic), initials(plain.cctc));
    EXPECT_EQ(entries(t.dnic), initials(plain.dntc));
    EXPECT_EQ(entries(t.cnic), initials(plain.cntc));
    EXPECT_EQ(t.dcic.size(), 3 * ni);
  }
}

TEST(Count, ShortestCountedRecords) {
  for (int order : {0, 3, 15}) {
    SCOPED_TRACE("order " + std::to_string(order));
    const std::size_t m = static_cast<std::size_t>(order);
    std::vector<std::pair<int, std::uint64_t>> windows;
    auto collect = [&windows](int frame, std::uint64_t w) { windows.emplace_back(frame, w); };
    const int frames[3] = {0, 1, 2};
    const std::string g(m + 7, 'G');
    for_each_window(g.c_str(), 3, g.size() - 3, order + 1, frames, collect);  // coding, m + 7
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].first, 0);                                         // position 3
    EXPECT_EQ(windows[0].second, (std::uint64_t{1} << (2 * (m + 1))) - 1);  // all G
    windows.clear();
    for_each_window(g.c_str(), 0, m + 1, order + 1, frames, collect);  // non-coding, m + 1
    EXPECT_EQ(windows.size(), 1u);
  }
}

}  // namespace
}  // namespace seqtally
