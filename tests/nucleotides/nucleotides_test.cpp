// Nucleotide utilities: complement map, reverse complement, oligonucleotide index.
#include "nucleotides.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>

namespace nucleotides {
namespace {

using namespace std::string_literals;

TEST(ComplementMap, PairsAndEverythingElse) {
  const std::string from = "acgtumrwsykvhdbxn*ACGTUMRWSYKVHDBXN";
  const std::string to = "tgcaakywsrmbdhvnn*TGCAAKYWSRMBDHVNN";
  int mapped = 0;
  for (int c = 0; c < 256; ++c) {
    const std::size_t at = from.find(static_cast<char>(c));
    const char want = c != 0 && at != std::string::npos ? to[at] : '*';
    EXPECT_EQ(rc_map[static_cast<unsigned char>(c)], want) << "byte " << c;
    mapped += want != '*';
  }
  EXPECT_EQ(mapped, 34);  // the 35 pairs less the asterisk, which maps to itself
  EXPECT_EQ(rc_map['E'], '*');
  EXPECT_EQ(rc_map['7'], '*');
  EXPECT_EQ(rc_map[0xC3], '*');
}

TEST(ReverseComplement, Cases) {
  struct Case {
    std::string in, want;
  };
  const Case kCases[] = {
      {"", ""},
      {"A", "T"},
      {"ACGTN", "NACGT"},
      {"aCgU", "AcGt"},
      {"ATGAAATAG", "CTATTTCAT"},
      {"RYKMx", "nKMRY"},
      {"E-*1", "****"},  // bytes without a complement become '*'
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string s = c.in;
    reverse_complement(s.data(), s.size());
    EXPECT_EQ(s, c.want);
    s = c.in;
    reverse_complement_fast(s.data(), s.size());
    EXPECT_EQ(s, c.want);
  }
}

TEST(OligoIndex, Cases) {
  struct Case {
    std::string word;
    int k;
    std::int64_t want;
  };
  const Case kCases[] = {
      {"TTT", 3, 0},
      {"CAT", 3, 24},
      {"ACG", 3, 39},
      {"ATG", 3, 35},
      {"GGG", 3, 63},
      {"tca", 3, 6},
      {"UUU", 3, 0},
      {"AN", 2, -1},
      {"AN", 1, 2},
      {"xyz", 0, 0},
      {"ACG", -1, 0},
      {"A*G", 3, -1},
      {"AC\0GG"s, 5, -1},  // a NUL ends the word
      // Sixteen letters (order 15) need all 32 bits and stay positive.
      {"GGGGGGGGGGGGGGGG", 16, 0xFFFFFFFFLL},
      {"ATTTTTTTTTTTTTTT", 16, 0x80000000LL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word + " k=" + std::to_string(c.k));
    EXPECT_EQ(oligo_index(c.word.c_str(), c.k), c.want);
  }
}

// The fast reverse complement agrees with the plain one on every byte value and on runs of
// A, C, G and T long enough for its sixteen-letter steps, at every length and cut.
TEST(ReverseComplement, FastMatchesPlain) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 3000; ++trial) {
    std::string s(random() % 100, 'A');
    const unsigned odd_one_in = trial % 2 == 0 ? 8 : 400;
    for (char& c : s) {
      c = random() % odd_one_in == 0 ? static_cast<char>(random() % 256) : "ACGTacgt"[random() % 8];
    }
    std::string plain = s, fast = s;
    reverse_complement(plain.data(), plain.size());
    reverse_complement_fast(fast.data(), fast.size());
    ASSERT_EQ(fast, plain) << "input " << s;
  }
}

}  // namespace
}  // namespace nucleotides
