// Nucleotide utilities: complement map, reverse complement, oligonucleotide index, stop screen.
#include "seqmanip.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>

namespace seqtally {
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

TEST(HasInternalStop, Cases) {
  struct Case {
    const char* seq;
    bool flag;
    int want;
  };
  const Case kCases[] = {
      {"ATGTGACCCTAA", true, 0},   // TGA is a sense codon here, TAA is the last codon
      {"ATGTGACCCTAA", false, 1},  // with the flag clear TGA stops
      {"ATGTAGCCCTAA", true, 1},
      {"ATGtaaCCCTAA", true, 1},
      {"ATGtagCCCTAA", false, 1},
      {"ATGUAGCCCTAA", true, 1},
      {"AUGuaaCCCUAA", true, 1},  // U is read as T
      {"ATGUGACCCTAA", true, 0},
      {"ATGUGACCCTAA", false, 1},
      {"ATGCTAGCCTAA", true, 0},  // out of frame
      {"TAG", true, 0},
      {"TA", true, 0},
      {"", true, 0},
      {"ATGCCCTAGA", true, 1},  // offset 6 is below 10 - 3
      {"ATGCCCTAGA", false, 1},
      {"ATGCCCCTAG", true, 0},  // a stop only in the last codon
      {"ATGCCCCTA", true, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.seq) + (c.flag ? " flag" : " no flag"));
    EXPECT_EQ(has_internal_stop(c.seq, std::strlen(c.seq), c.flag), c.want);
  }
}

// The screen takes many codons a step; on random text rich in stop letters it must answer as
// the plain scan of one codon after the other does, whatever the length and the case.
TEST(HasInternalStop, AgreesWithACodonByCodonScan) {
  auto plain = [](const std::string& s, bool flag) {
    auto is = [&](std::size_t at, const char* codon) {
      for (int i = 0; i < 3; ++i) {
        const int c = std::tolower(static_cast<unsigned char>(s[at + i]));
        if ((c == 'u' ? 't' : c) != codon[i]) return false;
      }
      return true;
    };
    for (std::size_t at = 0; at + 3 < s.size(); at += 3) {
      if ((!flag && is(at, "tga")) || is(at, "tag") || is(at, "taa")) return 1;
    }
    return 0;
  };
  std::mt19937 rng(11);
  const char* stop_like[] = {"tag", "TAA", "tGa", "TGA", "uag", "tac", "taN", "TaG", "Uaa", "uGa"};
  const char* sense[] = {"ccc", "GCG", "atg", "CtG", "gat"};
  int answers[2] = {};
  for (int i = 0; i < 20000; ++i) {
    // Codons, now and then one like a stop, sometimes shifted out of frame by a leading letter
    // and cut anywhere, so that a stop comes early, late, out of frame or not at all.
    std::string s = rng() % 4 == 0 ? "a" : "";
    const unsigned density = 2 + rng() % 40, codons = rng() % 40;
    for (unsigned c = 0; c < codons; ++c) {
      s += rng() % density == 0 ? stop_like[rng() % std::size(stop_like)] : sense[rng() % 5];
    }
    s.resize(s.size() - std::min<std::size_t>(s.size(), rng() % 3));
    for (bool flag : {true, false}) {
      const int want = plain(s, flag);
      ++answers[want];
      ASSERT_EQ(has_internal_stop(s.data(), s.size(), flag), want)
          << s << (flag ? " flag" : " no flag");
    }
  }
  EXPECT_GT(answers[0], 5000);
  EXPECT_GT(answers[1], 5000);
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
}  // namespace seqtally
