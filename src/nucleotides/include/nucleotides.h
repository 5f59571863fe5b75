// Nucleotide letters and what every program does with them: the codes by which models index their
// tables, the complement map, reverse complements of text and of word indices, the index of a
// word, and the sixteen-letter tests of the vector loops.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nucleotides {

// ---- Nucleotide codes ----------------------------------------------------------------------

// Nucleotide code of each byte: T=0 C=1 A=2 G=3 in either case, U read as T; every other byte -1.
// The order of the letters is the order of every table of the matrix file, so every program that
// indexes a model by letters uses this table.
inline constexpr std::array<std::int8_t, 256> kBaseIndex = [] {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  constexpr char kLetters[] = "TCAG";
  for (int i = 0; i < 4; ++i) {
    t[static_cast<unsigned char>(kLetters[i])] = static_cast<std::int8_t>(i);
    t[static_cast<unsigned char>(kLetters[i] + ('a' - 'A'))] = static_cast<std::int8_t>(i);
  }
  t['U'] = t['T'];
  t['u'] = t['t'];
  return t;
}();
static_assert(kBaseIndex['g'] == 3 && kBaseIndex['U'] == 0 && kBaseIndex['N'] == -1);

// The same codes with 4 for every byte that has none, for loops that index tables by code and
// test one value.
inline constexpr std::array<std::uint8_t, 256> kBaseCode = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t c = 0; c < t.size(); ++c) {
    t[c] = kBaseIndex[c] < 0 ? 4 : static_cast<std::uint8_t>(kBaseIndex[c]);
  }
  return t;
}();
static_assert(kBaseCode['u'] == kBaseCode['T'] && kBaseCode['N'] == 4 && kBaseCode[0] == 4);

// ---- Complements ---------------------------------------------------------------------------

// Builds the complement map: every byte maps to '*' except the nucleotide and ambiguity letters
// and '*' itself, which map to their complement with case kept (U to A, X to N; W, S, N and '*'
// are their own complements).
constexpr std::array<char, 256> init_maps() {
  std::array<char, 256> map{};
  for (char& c : map) c = '*';
  constexpr char kFrom[] = "acgtumrwsykvhdbxn*ACGTUMRWSYKVHDBXN";
  constexpr char kTo[] = "tgcaakywsrmbdhvnn*TGCAAKYWSRMBDHVNN";
  static_assert(sizeof kFrom == sizeof kTo);
  for (std::size_t i = 0; i + 1 < sizeof kFrom; ++i) {
    map[static_cast<unsigned char>(kFrom[i])] = kTo[i];
  }
  return map;
}

// The complement of each byte value, indexed as unsigned.
inline constexpr std::array<char, 256> rc_map = init_maps();
static_assert(rc_map['A'] == 'T' && rc_map['u'] == 'a' && rc_map['X'] == 'N' && rc_map[0] == '*');

// The complement of one letter, as rc_map gives it.
constexpr char complement(char c) { return rc_map[static_cast<unsigned char>(c)]; }

// Turns the n bytes at s into their reverse complement, in place. Bytes outside the complement
// map become '*'; nothing past s[n - 1] is touched.
void reverse_complement(char* s, std::size_t n);
// The same, byte for byte, sixteen letters a step where they are all A, C, G or T in either case.
void reverse_complement_fast(char* s, std::size_t n);
// The same for a whole text.
inline void reverse_complement(std::string& s) { reverse_complement_fast(s.data(), s.size()); }

// Oligonucleotide index of the reverse complement of the word of k letters with index w.
constexpr std::uint64_t reverse_complement_index(std::uint64_t w, int k) {
  std::uint64_t r = 0;
  for (int i = 0; i < k; ++i, w >>= 2) r = r << 2 | ((w & 3) ^ 2);  // T-A and C-G differ by 2
  return r;
}
static_assert(reverse_complement_index(35, 3) == 24);  // ATG and CAT

// ---- Words ---------------------------------------------------------------------------------

// Index of the word of k nucleotides at w, two bits per nucleotide, the first one most
// significant. Returns -1 as soon as a character has no code (so a NUL ends the word and nothing
// past it is read), and 0 when k <= 0. 64 bits wide, so every word of up to 31 nucleotides,
// in particular the 16-letter words of order 15, has a non-negative index.
std::int64_t oligo_index(const char* w, int k);

#if defined(__SSE2__)
// All-ones in each of the 16 bytes of v that is one of kLetters (given in lower case) in either
// case, zero in the others.
template <char... kLetters>
inline __m128i letter_bytes(__m128i v) {
  static_assert(((kLetters >= 'a' && kLetters <= 'z') && ...));
  // Bit 0x20 folds case and sets only what it folds: 'A' | 0x20 == 'a', and no other byte.
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  __m128i any = _mm_setzero_si128();
  ((any = _mm_or_si128(any, _mm_cmpeq_epi8(folded, _mm_set1_epi8(kLetters)))), ...);
  return any;
}

// Packs the nucleotide codes (T=0 C=1 A=2 G=3, U read as T) of the 16 letters at p two bits
// each, the first letter in the top bits. False when one of the first 15 letters has no code
// (the 16th is only read).
inline bool pack_codes16(const char* p, std::uint32_t& packed) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if ((_mm_movemask_epi8(letter_bytes<'a', 'c', 'g', 't', 'u'>(v)) & 0x7fff) != 0x7fff) {
    return false;
  }
  // Bits 1 and 2 of the letters give A=0 C=1 G=3 T=U=2; flipping bit 1 where bit 0 is clear
  // turns that into T=0 C=1 A=2 G=3.
  __m128i x = _mm_and_si128(_mm_srli_epi16(v, 1), _mm_set1_epi8(3));
  const __m128i even = _mm_andnot_si128(x, _mm_set1_epi8(1));
  x = _mm_xor_si128(x, _mm_add_epi8(even, even));
  // Pairs, then fours, then eights of letters, the earlier letter above the later one.
  x = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(x, 2), _mm_set1_epi16(0x0c)), _mm_srli_epi16(x, 8));
  x = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(x, 4), _mm_set1_epi32(0xf0)),
                   _mm_srli_epi32(x, 16));
  x = _mm_or_si128(_mm_and_si128(_mm_slli_epi64(x, 8), _mm_set1_epi64x(0xff00)),
                   _mm_srli_epi64(x, 32));
  const auto first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(x));
  const auto second = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)));
  packed = static_cast<std::uint32_t>(first << 16 | second);
  return true;
}
#endif

}  // namespace nucleotides
