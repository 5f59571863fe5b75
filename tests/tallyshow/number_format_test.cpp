// The viewer's number text against printf's, on chosen and on random values.
#include "number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string printf_text(const char* format, double x) {
  char text[512];
  // snprintf returns the length without the terminator, and that length sizes the string, so the
  // text has to fit. The longest "%5.3f" of a finite double has 309 digits before the point, about
  // 314 characters with sign and decimals.
  int n = std::snprintf(text, sizeof text, format, x);
  return std::string(text, static_cast<std::size_t>(n));
}

std::string fixed3(double x) {
  char text[tallyshow::kMaxNumberChars];
  return std::string(text, tallyshow::format_fixed3(x, text));
}

std::string exponent(double x) {
  char text[tallyshow::kMaxNumberChars];
  return std::string(text, tallyshow::format_exponent(x, text));
}

// ASSERT_EQ returns from this helper only, so a caller's loop runs on unless it tests
// HasFatalFailure(). The hexfloat message gives the exact value, which a rounded decimal could
// hide.
void expect_both_formats(double x) {
  ASSERT_EQ(fixed3(x), printf_text("%5.3f", x)) << std::hexfloat << x;
  ASSERT_EQ(exponent(x), printf_text("%e", x)) << std::hexfloat << x;
}

TEST(NumberFormat, ChosenValues) {
  const double inf = std::numeric_limits<double>::infinity();
  // Exact ties go to the even digit in printf: 0.0625 gives 0.062 while 0.1875 gives 0.188. A
  // float literal widened to double differs from the double literal, so both kinds are listed.
  const double values[] = {
      0.0,
      -0.0,
      1e-6,
      double{1e-6f},
      0.25,
      0.9995,
      double{0.9995f},
      1.0,
      0.0625 /* tie */,
      0.1875 /* tie */,
      0.0005,
      0.00049999999999999,
      9.9995,
      99.9995,
      12345.6785,
      999999999.9,
      1e9,
      4e9,
      1e300,
      5e-324,
      2.2250738585072014e-308,
      1e-15,
      1e-16,
      9.9999996,
      9.9999995,
      1048576.5 /* tie in %e */,
      9999999.5,
      1e7,
      3.4028234663852886e38,
      double{1e-45f},
      0.1,
      0.2,
      0.3,
      1.0 / 3,
      2.0 / 3,
      -1.0,
      -0.0001,
      inf,
      -inf,
      std::numeric_limits<double>::quiet_NaN(),
  };
  for (double x : values) expect_both_formats(x);
}

// As the viewer calls them: transition entries as float * 0.25, initial ones as floats.
TEST(NumberFormat, RandomFloatsAsTheViewerPrintsThem) {
  std::mt19937 rng(20260131);
  std::uniform_int_distribution<std::uint32_t> any_bits;
  std::uniform_real_distribution<float> probability(0.0f, 1.0f);
  for (int i = 0; i < 100000; ++i) {
    float f;
    // Random bits spread the exponents evenly, which a uniform real distribution would not. The
    // mask clears the sign bit; infinity still passes the NaN check below.
    std::uint32_t bits = any_bits(rng) & 0x7fffffffu;
    std::memcpy(&f, &bits, sizeof f);
    if (std::isnan(f)) continue;
    expect_both_formats(static_cast<double>(f));
    expect_both_formats(static_cast<double>(f) * 0.25);
    float p = probability(rng);
    expect_both_formats(static_cast<double>(p));
    expect_both_formats(static_cast<double>(p * 4.0f) * 0.25);
    if (HasFatalFailure()) return;
  }
}

// Around every point where "%5.3f" of a probability changes its last digit, and around the powers
// of two where the rounding of [0, 1) changes its shift: the neighbours of each such value, as
// doubles and as the viewer's float * 0.25.
TEST(NumberFormat, FixedAroundEveryRoundingBoundary) {
  std::vector<double> centres;
  // Midpoints between neighbouring three-digit results, from 0.0005 (k = 0) to 1.0005 (k = 1000).
  for (int k = 0; k <= 1000; ++k) centres.push_back((k + 0.5) / 1000);
  for (int e = -14; e <= 0; ++e) centres.push_back(std::ldexp(1.0, e));
  for (double centre : centres) {
    double below = centre, above = centre;
    // Scaling by 4 and back is exact in binary, so only the cast to float rounds. Float neighbours
    // lie further from the centre than double ones.
    float below_f = static_cast<float>(centre * 4), above_f = below_f;
    for (int step = 0; step < 4; ++step) {
      for (double x : {below, above, static_cast<double>(below_f) * 0.25,
                       static_cast<double>(above_f) * 0.25}) {
        ASSERT_EQ(fixed3(x), printf_text("%5.3f", x)) << std::hexfloat << x;
      }
      // Step 0 tests the centre itself, later steps one more neighbour on each side. The targets
      // 2.0 and 8.0f lie above every centre and its fourfold value, so the upper walks keep
      // rising.
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 2.0);
      below_f = std::nextafter(below_f, 0.0f);
      above_f = std::nextafter(above_f, 8.0f);
    }
  }
}

TEST(NumberFormat, RandomDoubles) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 30000; ++i) {
    // With the sign bit cleared, a NaN from these bits is positive. NaN and infinity are not
    // skipped here.
    std::uint64_t bits = rng() & 0x7fffffffffffffffu;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    expect_both_formats(x);
    // The shift leaves 53 bits, which a double holds exactly, so the largest value is 1 - 2^-53.
    expect_both_formats(std::ldexp(static_cast<double>(rng() >> 11), -53));  // in [0, 1)
    if (HasFatalFailure()) return;
  }
}

}  // namespace
