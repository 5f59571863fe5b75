// Long ORFs of a bare genome: both strands, the stop before the start, overlaps resolved longest
// first, unreadable codons, and the non-coding stretches around them.
#include "orfs.h"

#include <gtest/gtest.h>

#include <string>

namespace tallyprep {
namespace {

std::string reverse_of(std::string s) {
  reverse_complement(s);
  return s;
}

// "CCC" repeated: no stop and no start in any frame of either strand.
std::string filler(std::size_t codons) {
  std::string s;
  for (std::size_t i = 0; i < codons; ++i) s += "CCC";
  return s;
}

std::vector<std::string> describe(const OrfResult& r) {
  std::vector<std::string> out;
  for (const FastaEntry& e : r.coding) out.push_back(e.header);
  for (const FastaEntry& e : r.noncoding) out.push_back(e.header);
  return out;
}

TEST(Orfs, BothStrands) {
  // A stop at 30..33, then a gene of 66 bases at 33..99 on the direct strand; on the
  // complementary strand a stop and a gene of 45 bases, at 150..198 of the direct strand.
  std::string g = filler(10) + "TAA" + "ATG" + filler(20) + "TAA";   // 0..99
  g += filler(17);                                                   // 99..150
  g += reverse_of("TAA" + std::string("ATG") + filler(13) + "TGA");  // 150..198
  g += filler(10);                                                   // 198..228
  SequenceRecord r{"g", g, false};
  OrfOptions options;
  options.min_length = 45;
  options.min_noncoding = 10;
  OrfResult result;
  std::string error;
  ASSERT_TRUE(find_long_orfs({r}, options, result, error)) << error;
  const std::vector<std::string> want = {"orf1 g:34-99(+)", "orf2 g:151-195(-)", "g:100-150"};
  EXPECT_EQ(describe(result), want);
  EXPECT_EQ(result.coding[1].sequence, "ATG" + filler(13) + "TGA");

  // One base fewer than the shorter ORF as the minimum length keeps only the longer one.
  options.min_length = 46;
  result = OrfResult{};
  ASSERT_TRUE(find_long_orfs({r}, options, result, error));
  EXPECT_EQ(result.kept.size(), 1u);
}

TEST(Orfs, NoOrfWithoutStopBeforeOrWithUnreadableCodon) {
  SequenceRecord no_stop{"n", "ATG" + filler(15) + "TAG", false};
  SequenceRecord with_n{"m", "TAA" + std::string("ATGNCC") + filler(15) + "TAG", false};
  OrfOptions options;
  options.min_length = 30;
  OrfResult result;
  std::string error;
  ASSERT_TRUE(find_long_orfs({no_stop, with_n}, options, result, error));
  EXPECT_TRUE(result.candidates.empty());
}

TEST(Orfs, LongestFirstSharingUpToTheLimit) {
  // Frame 0: stop 0..3, ORF 3..66 (63 bases). Frame 1: stop 52..55, ORF 55..124 (69 bases), so
  // the two share 11 bases and the longer, second one is placed first.
  std::string g(130, 'C');
  auto put = [&g](std::size_t at, const char* codon) { g.replace(at, 3, codon); };
  put(0, "TAA");
  put(3, "ATG");
  put(63, "TAA");
  put(52, "TGA");
  put(55, "ATG");
  put(121, "TAG");
  SequenceRecord r{"g", g, false};
  OrfOptions options;
  options.min_length = 60;
  std::string error;
  for (std::int64_t overlap : {10, 11}) {
    SCOPED_TRACE(overlap);
    options.max_overlap = overlap;
    OrfResult result;
    ASSERT_TRUE(find_long_orfs({r}, options, result, error)) << error;
    ASSERT_EQ(result.candidates.size(), 2u);
    ASSERT_EQ(result.kept.size(), overlap == 11 ? 2u : 1u);
    EXPECT_EQ(result.kept.back().start, 55);
  }
  options.max_overlap = 60;
  OrfResult result;
  EXPECT_FALSE(find_long_orfs({r}, options, result, error));
}

TEST(Orfs, NoncodingLeavesOutEveryCandidateNotOnlyTheKeptOnes) {
  // Frame 0: A, stop 0..3 and ORF 3..123; frame 1: B, stop 100..103 and ORF 103..184, sharing
  // 20 bases with the longer A and so dropped; frame 0 again: C, stop 300..303 and ORF 303..393.
  // B's bases 123..184 lie between the kept A and C but belong to no non-coding stretch.
  std::string g(420, 'C');
  auto put = [&g](std::size_t at, const char* codon) { g.replace(at, 3, codon); };
  for (auto [at, codon] : {std::pair<std::size_t, const char*>{0, "TAA"},
                           {3, "ATG"},
                           {120, "TAA"},
                           {100, "TGA"},
                           {103, "ATG"},
                           {181, "TAG"},
                           {300, "TAA"},
                           {303, "ATG"},
                           {390, "TAA"}}) {
    put(at, codon);
  }
  OrfOptions options;
  options.min_length = 60;
  options.max_overlap = 10;
  options.min_noncoding = 10;
  OrfResult result;
  std::string error;
  ASSERT_TRUE(find_long_orfs({SequenceRecord{"g", g, false}}, options, result, error)) << error;
  ASSERT_EQ(result.candidates.size(), 3u);
  const std::vector<std::string> want = {"orf1 g:4-123(+)", "orf2 g:304-393(+)", "g:185-303"};
  EXPECT_EQ(describe(result), want);
}

// The scan against the plainest reading of the rule: each strand and frame codon by codon.
// Random sequences rich in stops, with an unreadable letter now and then, and lengths of every
// remainder mod 3; candidates must come in the same order (frame 0, 1, 2 of the direct strand,
// then of the complementary one), which decides among ORFs of equal length.
TEST(Orfs, CandidatesMatchAScanCodonByCodon) {
  std::uint64_t state = 7;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  auto plain_scan = [](const std::string& s, std::int64_t min_length) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    const auto n = static_cast<std::int64_t>(s.size());
    for (int frame = 0; frame < 3; ++frame) {
      bool after_stop = false;
      std::int64_t orf_start = -1;
      for (std::int64_t i = frame; i + 3 <= n; i += 3) {
        const std::string codon = s.substr(i, 3);
        if (codon.find_first_not_of("ACGT") != std::string::npos) {
          after_stop = false;
          orf_start = -1;
        } else if (codon == "TAA" || codon == "TAG" || codon == "TGA") {
          if (orf_start >= 0 && i + 3 - orf_start >= min_length) out.emplace_back(orf_start, i + 3);
          after_stop = true;
          orf_start = -1;
        } else if (after_stop && orf_start < 0 && (codon == "ATG" || codon == "GTG")) {
          orf_start = i;
        }
      }
    }
    return out;
  };
  OrfOptions options;
  options.min_length = 24;
  options.max_overlap = 5;
  options.starts = {"ATG", "GTG"};
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    std::string g(2000 + round, 'A');
    for (char& c : g) c = next() % 150 == 0 ? 'N' : "ACGTTA"[next() % 6];
    std::vector<std::pair<std::int64_t, std::int64_t>> want = plain_scan(g, options.min_length);
    const auto n = static_cast<std::int64_t>(g.size());
    for (auto [b, e] : plain_scan(reverse_of(g), options.min_length))
      want.emplace_back(n - e, n - b);
    OrfResult result;
    std::string error;
    ASSERT_TRUE(find_long_orfs({SequenceRecord{"g", g, false}}, options, result, error)) << error;
    std::vector<std::pair<std::int64_t, std::int64_t>> got;
    for (const Orf& o : result.candidates) got.emplace_back(o.start, o.end);
    ASSERT_GT(want.size(), 10u);
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace tallyprep
