// Exact decimal rounding of doubles for the two formats the viewer prints. A double is
// M * 2^e with M < 2^53; its value times a power of ten is then an integer times a power of
// two, which integer arithmetic rounds exactly, ties to even, as the C library does in its
// default rounding mode. Values outside the ranges handled here go to snprintf.
#include "number_format.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tallyshow {
namespace {

using u128 = unsigned __int128;

// Splits a finite positive double into mantissa and exponent: x == mantissa * 2^exponent.
void split(double x, std::uint64_t& mantissa, int& exponent) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  int biased = static_cast<int>(bits >> 52 & 0x7ff);
  mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0) {
    exponent = -1074;  // subnormal
  } else {
    mantissa |= std::uint64_t{1} << 52;
    exponent = biased - 1075;
  }
}

// n * 2^-shift rounded to the nearest integer, ties to even; n < 2^63, and for shift <= 0 the
// result must fit.
std::uint64_t round_shift64(std::uint64_t n, int shift) {
  if (shift <= 0) return n << -shift;
  if (shift >= 64) return 0;  // n < 2^63 <= half of 2^shift
  std::uint64_t q = n >> shift;
  std::uint64_t r = n & ((std::uint64_t{1} << shift) - 1);
  std::uint64_t half = std::uint64_t{1} << (shift - 1);
  return q + (r > half || (r == half && (q & 1) != 0));
}

// The same for 128-bit n < 2^127.
u128 round_shift128(u128 n, int shift) {
  if (shift <= 0) return n << -shift;
  if (shift >= 128) return 0;
  u128 q = n >> shift;
  u128 r = n - (q << shift);
  u128 half = u128{1} << (shift - 1);
  return q + (r > half || (r == half && (q & 1) != 0));
}

constexpr int kMaxPow10 = 22;
constexpr std::array<u128, kMaxPow10 + 1> kPow10 = [] {
  std::array<u128, kMaxPow10 + 1> p{};
  p[0] = 1;
  for (int k = 1; k <= kMaxPow10; ++k) p[k] = p[k - 1] * 10;
  return p;
}();

// "000" to "999", three characters each.
constexpr std::array<char, 3000> kTriples = [] {
  std::array<char, 3000> t{};
  for (int i = 0; i < 1000; ++i) {
    t[3 * i] = static_cast<char>('0' + i / 100);
    t[3 * i + 1] = static_cast<char>('0' + i / 10 % 10);
    t[3 * i + 2] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

void put_triple(unsigned value, char* out) { std::memcpy(out, &kTriples[3 * value], 3); }

// Writes value in decimal without padding; returns the number of digits.
std::size_t put_integer(std::uint64_t value, char* out) {
  if (value < 10) {
    out[0] = static_cast<char>('0' + value);
    return 1;
  }
  char digits[20];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

std::size_t fallback(const char* format, double x, char* out) {
  char text[kMaxNumberChars + 1];
  int n = std::snprintf(text, sizeof text, format, x);
  std::memcpy(out, text, static_cast<std::size_t>(n));
  return static_cast<std::size_t>(n);
}

constexpr double kFixedLimit = 1e9;                     // below it x * 1000 rounds within 64 bits
constexpr std::uint64_t kOneBits = 0x3ff0000000000000;  // the bits of 1.0: below them 0 <= x < 1
constexpr double kExponentLow = 1e-15;  // from here 10^(6 - E) * mantissa fits in 128 bits
constexpr double kExponentHigh = 1e7;   // at and above it the exponent would need a division
constexpr std::uint64_t kSixDigits = 1000000, kSevenDigits = 10000000;

}  // namespace

std::size_t format_fixed3(double x, char* out) {
  std::uint64_t mantissa;
  int exponent;
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  if (bits < kOneBits) {
    // 0 <= x < 1 with the sign clear, what the viewer prints nearly always: "0.ddd" or "1.000".
    // Rounded without branches on the value, since probabilities of every size come mixed. The
    // shift is at least 53; beyond 63, x * 1000 < 0.5 rounds to 0.
    split(x, mantissa, exponent);
    const bool tiny = exponent < -63;
    const std::uint64_t n = tiny ? 0 : mantissa * 1000;
    const int shift = tiny ? 63 : -exponent;
    const std::uint64_t q = n >> shift;
    const std::uint64_t r = n & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    const std::uint64_t thousandths = q + ((r > half) | ((r == half) & (q & 1)));
    if (thousandths == 1000) {
      std::memcpy(out, "1.000", 5);
    } else {
      out[0] = '0';
      out[1] = '.';
      put_triple(static_cast<unsigned>(thousandths), out + 2);
    }
    return 5;
  }
  if (!(x >= 0.0 && x < kFixedLimit) || std::signbit(x)) return fallback("%5.3f", x, out);
  split(x, mantissa, exponent);
  std::uint64_t thousandths = round_shift64(mantissa * 1000, -exponent);
  std::size_t n = put_integer(thousandths / 1000, out);
  out[n] = '.';
  put_triple(static_cast<unsigned>(thousandths % 1000), out + n + 1);
  return n + 4;  // at least "0.000": never shorter than the width of 5
}

std::size_t format_exponent(double x, char* out) {
  if (!(x >= kExponentLow && x < kExponentHigh)) return fallback("%e", x, out);
  std::uint64_t mantissa;
  int exponent;
  split(x, mantissa, exponent);
  // Without its trailing zero bits the mantissa of a float has at most 24 bits, so that most
  // products below fit in 64 bits.
  int zeros = __builtin_ctzll(mantissa);
  mantissa >>= zeros;
  exponent += zeros;
  // x * 10^(6 - decimal), rounded to nearest.
  auto scaled = [&](int decimal) -> std::uint64_t {
    std::uint64_t product;
    if (!__builtin_mul_overflow(mantissa, static_cast<std::uint64_t>(kPow10[6 - decimal]),
                                &product) &&
        product < (std::uint64_t{1} << 63)) {
      return round_shift64(product, -exponent);
    }
    return static_cast<std::uint64_t>(
        round_shift128(u128{mantissa} * kPow10[6 - decimal], -exponent));
  };
  // The decimal exponent E with 10^6 <= x * 10^(6 - E) < 10^7. The estimate from the binary
  // exponent, floor(log2 x) * log10(2), is at most one too small.
  int log2 = exponent + 63 - __builtin_clzll(mantissa);
  // floor(log2 * log10(2)), exact for |log2| below 1650 (78913 / 2^18 is log10(2) to 6 places).
  int decimal = (log2 * 78913) >> 18;
  if (decimal < -15) decimal = -15;
  if (decimal > 6) decimal = 6;
  std::uint64_t digits = scaled(decimal);
  // More than seven digits: the estimate was one too small. Exactly 10^7 is both a value that
  // rounds up to it (9.9999996) and one of [10^7, 10^7 + 0.5] from a low estimate; the next
  // exponent rounds either to 10^6.
  if (digits > kSevenDigits && decimal < 6) digits = scaled(++decimal);
  if (digits == kSevenDigits) {
    digits = kSixDigits;
    ++decimal;
  }
  out[0] = static_cast<char>('0' + digits / kSixDigits);
  out[1] = '.';
  unsigned fraction = static_cast<unsigned>(digits % kSixDigits);
  put_triple(fraction / 1000, out + 2);
  put_triple(fraction % 1000, out + 5);
  out[8] = 'e';
  out[9] = decimal < 0 ? '-' : '+';
  int magnitude = decimal < 0 ? -decimal : decimal;
  out[10] = static_cast<char>('0' + magnitude / 10);
  out[11] = static_cast<char>('0' + magnitude % 10);
  return 12;
}

}  // namespace tallyshow
