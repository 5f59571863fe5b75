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

}  // namespace
}  // namespace tallyprep
