// complement_codon_flags on hand-made flag tables.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "codon_internal.h"
#include "matrixfile.h"

namespace {

using Flags = std::array<std::uint8_t, matrixfile::kCodonCount>;

// Codons that are not listed get 0, so a case names just the entries that matter.
Flags table_of(const std::map<int, std::uint8_t>& entries) {
  Flags flags{};
  for (auto [codon, value] : entries) flags[codon] = value;
  return flags;
}

struct ComplementCase {
  const char* name;
  std::map<int, std::uint8_t> before, after;
};

// Codon numbers are base 4 with T=0, C=1, A=2, G=3: ATG is 2*16 + 0*4 + 3 = 35, and its reverse
// complement CAT is 24. The low four bits are for the direct strand and the high four for the
// complementary one, so 1 pairs with 16 and 64 with 4.
const ComplementCase kCases[] = {
    {"start gains its complement", {{35, 1}}, {{35, 1}, {24, 16}}},
    {"complementary stop sets the direct stop", {{2, 64}}, {{2, 64}, {10, 4}}},
    {"each side gains the other's", {{35, 1}, {24, 32}}, {{35, 3}, {24, 48}}},
    {"meaningless bits pair up", {{35, 8}}, {{35, 8}, {24, 128}}},
    {"empty stays empty", {}, {}},
};

TEST(CodonFlags, ComplementCases) {
  for (const ComplementCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Flags flags = table_of(c.before);
    matrixfile::complement_codon_flags(flags);
    EXPECT_EQ(flags, table_of(c.after));
  }
}

TEST(CodonFlags, DefaultTableIsAlreadyComplete) {
  Flags flags = matrixfile::internal::kDefaultCodonFlags;
  matrixfile::complement_codon_flags(flags);
  EXPECT_EQ(flags, matrixfile::internal::kDefaultCodonFlags);
}

TEST(CodonFlags, ReverseComplementIsAnInvolutionWithoutFixedPoints) {
  for (int c = 0; c < matrixfile::kCodonCount; ++c) {
    int r = matrixfile::internal::reverse_complement_codon(c);
    // The middle base would have to be its own complement for a codon to map to itself.
    EXPECT_NE(r, c);
    EXPECT_EQ(matrixfile::internal::reverse_complement_codon(r), c);
  }
}

}  // namespace
