// Reverse complements and oligonucleotide indices.
#include "nucleotides.h"

namespace nucleotides {

void reverse_complement(char* s, std::size_t n) {
  // Both ends at once: one pass over the text instead of a reversal and a mapping pass.
  for (std::size_t i = 0, j = n; i + 1 < j; ++i) {
    --j;
    const char front = s[i];
    s[i] = rc_map[static_cast<unsigned char>(s[j])];
    s[j] = rc_map[static_cast<unsigned char>(front)];
  }
  if (n % 2 == 1) s[n / 2] = rc_map[static_cast<unsigned char>(s[n / 2])];
}

#if defined(__SSE2__)
namespace {

// The reverse complement of 16 bytes that are all A, C, G or T, case kept: A and T differ in
// the bits 0x15, C and G in 0x04, and bit 0x02 tells the pairs apart.
inline __m128i reverse_complement16(__m128i v) {
  v = _mm_shuffle_epi32(v, 0x1b);
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xb1), 0xb1);
  v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  const __m128i two = _mm_set1_epi8(2);
  const __m128i cg = _mm_cmpeq_epi8(_mm_and_si128(v, two), two);
  return _mm_xor_si128(v,
                       _mm_xor_si128(_mm_set1_epi8(0x15), _mm_and_si128(cg, _mm_set1_epi8(0x11))));
}

inline __m128i acgt_bytes(__m128i v) { return letter_bytes<'a', 'c', 'g', 't'>(v); }

}  // namespace
#endif

void reverse_complement_fast(char* s, std::size_t n) {
  std::size_t i = 0, j = n;  // bytes before i and from j on are done
#if defined(__SSE2__)
  for (; j - i >= 32; i += 16, j -= 16) {
    const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j - 16));
    if (_mm_movemask_epi8(_mm_and_si128(acgt_bytes(front), acgt_bytes(back))) == 0xffff) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s + i), reverse_complement16(back));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s + j - 16), reverse_complement16(front));
    } else {
      for (std::size_t t = 0; t < 16; ++t) {
        const char a = s[i + t];
        s[i + t] = rc_map[static_cast<unsigned char>(s[j - 1 - t])];
        s[j - 1 - t] = rc_map[static_cast<unsigned char>(a)];
      }
    }
  }
  if (j - i >= 16) {
    // The middle, 16 to 31 bytes, in one step of two overlapping blocks: both are read before
    // either is written, and where they overlap both write the same bytes.
    const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j - 16));
    if (_mm_movemask_epi8(_mm_and_si128(acgt_bytes(front), acgt_bytes(back))) == 0xffff) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s + i), reverse_complement16(back));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s + j - 16), reverse_complement16(front));
      return;
    }
  }
#endif
  reverse_complement(s + i, j - i);
}

std::int64_t oligo_index(const char* w, int k) {
  std::int64_t index = 0;
  for (int i = 0; i < k; ++i) {
    const std::int8_t code = kBaseIndex[static_cast<unsigned char>(w[i])];
    if (code < 0) return -1;
    index = index << 2 | code;
  }
  return index;
}

}  // namespace nucleotides
