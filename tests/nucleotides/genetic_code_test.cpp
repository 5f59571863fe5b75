// The genetic codes: every start and stop codon of every code the toolkit knows, against the
// NCBI list of genetic codes written out here on its own, and the numbers it does not know.
#include "genetic_code.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace nucleotides {
namespace {

// From the NCBI genetic codes list (the "Starts" and "*" of each table), as codons.
const struct {
  int number;
  const char* starts;
  const char* stops;
} kNcbiCodes[] = {
    {1, "TTG CTG ATG", "TAA TAG TGA"},
    {2, "ATT ATC ATA ATG GTG", "TAA TAG AGA AGG"},
    {3, "ATA ATG GTG", "TAA TAG"},
    {4, "TTA TTG CTG ATT ATC ATA ATG GTG", "TAA TAG"},
    {5, "TTG ATT ATC ATA ATG GTG", "TAA TAG"},
    {6, "ATG", "TGA"},
    {9, "ATG GTG", "TAA TAG"},
    {10, "ATG", "TAA TAG"},
    {11, "TTG CTG ATT ATC ATA ATG GTG", "TAA TAG TGA"},
    {12, "CTG ATG", "TAA TAG TGA"},
    {13, "TTG ATA ATG GTG", "TAA TAG"},
    {14, "ATG", "TAG"},
    {16, "ATG", "TAA TGA"},
    {21, "ATG GTG", "TAA TAG"},
    {22, "ATG", "TCA TAA TGA"},
    {23, "ATT ATG GTG", "TTA TAA TAG TGA"},
    {24, "TTG CTG ATG GTG", "TAA TAG"},
    {25, "TTG ATG GTG", "TAA TAG"},
};

std::set<std::string> codons(const char* list) {
  std::set<std::string> out;
  std::istringstream words(list);
  for (std::string w; words >> w;) out.insert(w);
  return out;
}

TEST(GeneticCode, StartsAndStopsOfEveryCode) {
  for (const auto& ncbi : kNcbiCodes) {
    SCOPED_TRACE("code " + std::to_string(ncbi.number));
    const GeneticCode* code = find_genetic_code(ncbi.number);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->number, ncbi.number);
    std::set<std::string> starts, stops;
    for (const char a : {'T', 'C', 'A', 'G'}) {
      for (const char b : {'T', 'C', 'A', 'G'}) {
        for (const char c : {'T', 'C', 'A', 'G'}) {
          const std::string codon{a, b, c};
          const int index = codon_index(codon);
          ASSERT_GE(index, 0);
          if (code->start[index]) starts.insert(codon);
          if (code->stop[index]) stops.insert(codon);
        }
      }
    }
    EXPECT_EQ(starts, codons(ncbi.starts));
    EXPECT_EQ(stops, codons(ncbi.stops));
  }
}

TEST(GeneticCode, NumbersNotKnown) {
  for (int number : {0, 7, 8, 15, 17, 18, 19, 20, 26, -1, 1000}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(find_genetic_code(number), nullptr);
  }
}

TEST(GeneticCode, CodonIndex) {
  EXPECT_EQ(codon_index("TTT"), 0);
  EXPECT_EQ(codon_index("TCA"), 6);
  EXPECT_EQ(codon_index("GGG"), 63);
  for (const char* bad : {"TTN", "ttt", "AUG"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(codon_index(bad), -1);
  }
}

}  // namespace
}  // namespace nucleotides
