// Nucleotide utilities of the trainer: the complement map, reverse complement in place, the
// oligonucleotide index of a word and the in-frame stop-codon screen of coding sequences.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace seqtally {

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

// Nucleotide code of each byte: T=0 C=1 A=2 G=3 in either case, U read as T; every other byte -1.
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

// Turns the n bytes at s into their reverse complement, in place. Bytes outside the complement
// map become '*'; nothing past s[n - 1] is touched.
void reverse_complement(char* s, std::size_t n);
// The same for a NUL-terminated text; the terminator stays where it is.
void reverse_complement(char* s);

// Index of the word of k nucleotides at w, two bits per nucleotide, the first one most
// significant. Returns -1 as soon as a character has no code (so a NUL ends the word and nothing
// past it is read), and 0 when k <= 0. 64 bits wide, so every word of up to 31 nucleotides,
// in particular the 16-letter words of order 15, has a non-negative index.
std::int64_t oligo_index(const char* w, int k);

// 1 when one of the codons at offsets 0, 3, 6, ... below length - 3 is a stop codon, else 0; the
// last full codon and a trailing partial codon are never examined. With `flag` set the stop codons
// are TAG and TAA, without it TGA, TAG and TAA; case is ignored, U is not read as T.
int has_internal_stop(const char* s, std::size_t length, bool flag);
// The same for a NUL-terminated text.
int has_internal_stop(const char* s, bool flag);

}  // namespace seqtally
