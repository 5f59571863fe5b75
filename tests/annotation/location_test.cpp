// Flat-file locations: strands, joins, partial ends, sites, references elsewhere, and malformed
// text.
#include "location.h"

#include <gtest/gtest.h>

#include <string>

namespace annotation {
namespace {

// parts as "start-end,..." (0-based, half-open), then the flags that are set.
std::string describe(const Feature& f) {
  std::string s;
  // Each part ends in a comma and each flag starts with a blank, so a location without parts but
  // unusable reads " unusable".
  for (const Span& p : f.parts) s += std::to_string(p.start) + "-" + std::to_string(p.end) + ",";
  if (f.reverse) s += " rev";
  // The partial flags follow the feature's own direction, not the coordinates: "<" on the low end
  // of a complement sets partial_end, so complement(<1..30) gives p3.
  if (f.partial_start) s += " p5";
  if (f.partial_end) s += " p3";
  if (f.order_location) s += " order";
  if (f.unusable_location) s += " unusable";
  return s;
}

// Only the start shifts by one: 21..47 becomes 20-47, still 27 bases. A site between two bases,
// 280^281, becomes the empty span 280-280.
TEST(Location, Cases) {
  const struct {
    const char* text;
    const char* want;
  } kCases[] = {
      {"21..47", "20-47,"},
      {"complement(61..87)", "60-87, rev"},
      {"join(101..112,121..135)", "100-112,120-135,"},
      {"join(101..112, \n 121..135)", "100-112,120-135,"},
      // Both spellings of a gene on the complementary strand read its exons 3' exon last.
      {"complement(join(1..10,20..30))", "19-30,0-10, rev"},
      {"join(complement(20..30),complement(1..10))", "19-30,0-10, rev"},
      // Origin-spanning join on a circular sequence: parts stay in the order given.
      {"join(291..300,1..17)", "290-300,0-17,"},
      {"complement(join(291..300,1..17))", "0-17,290-300, rev"},
      {"<1..>30", "0-30, p5 p3"},
      {"complement(<1..30)", "0-30, rev p3"},
      {"complement(1..>30)", "0-30, rev p5"},
      {"join(<5..10,20..30)", "4-10,19-30, p5"},
      {"7", "6-7,"},
      {"280^281", "280-280,"},
      {"order(1..10,20..30)", "0-10,19-30, order"},
      {"join(1..10,AB123456.1:5..20)", "0-10, unusable"},
      {"join(1..10,complement(20..30))", "0-10,19-30, unusable"},
      {"102.110", " unusable"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Feature f;
    std::string error;
    // Unusable locations must parse too: a remote reference, mixed strands or 102.110 is well
    // formed, so it returns true and only sets the flag.
    ASSERT_TRUE(parse_location(c.text, f, error)) << error;
    EXPECT_EQ(describe(f), c.want);
  }
}

TEST(Location, MalformedIsRefusedWithReason) {
  const struct {
    std::string text;
    const char* reason;
  } kCases[] = {
      {"", "empty location"},
      {"1..", "coordinate expected"},
      {"0..5", "coordinate 0"},
      {"10..5", "ends before it starts"},
      {"join(1..10", "',' or ')' expected"},
      {"join(1..10,)", "coordinate expected"},
      {"complement(1..10", "')' expected"},
      {"1..10)", "unexpected ')'"},
      {"gene(1..10)", "coordinate expected"},
      {"1..123456789012345678", "coordinate too large"},
      {std::string(200, '('), "coordinate expected"},
      {[] {
         // The parentheses balance, 100 opened and 100 closed, so depth alone can be the reason
         // for refusal.
         std::string s;
         for (int i = 0; i < 100; ++i) s += "complement(";
         return s + "1..2" + std::string(100, ')');
       }(),
       "nested too deeply"},
  };
  for (const auto& c : kCases) {
    // The nested row is over 1,000 characters long; the first 40 are enough to name a failing
    // case.
    SCOPED_TRACE(c.text.substr(0, 40));
    Feature f;
    std::string error;
    EXPECT_FALSE(parse_location(c.text, f, error));
    // A substring match leaves the message free to say more than the reason.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(Location, HeaderForm) {
  Feature f;
  std::string error;
  ASSERT_TRUE(parse_location("complement(join(1..10,20..30))", f, error));
  // Printing goes back to 1-based inclusive numbers but keeps the stored part order, so 19-30,0-10
  // prints as 20-30,1-10, with the strand last. A feature without parts prints "?".
  EXPECT_EQ(format_location(f), "20-30,1-10(-)");
  EXPECT_EQ(format_location(Feature{}), "?");
}

}  // namespace
}  // namespace annotation
