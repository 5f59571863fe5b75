// The trainer's stop screen: the stops of the standard code read in frame, the last codon not.
#include "screen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>

namespace seqtally {
namespace {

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

}  // namespace
}  // namespace seqtally
