// The in-frame stop-codon screen of coding records.
#include "screen.h"

#include "genetic_code.h"
#include "nucleotides.h"

namespace seqtally {

#if defined(__SSE2__)
using nucleotides::letter_bytes;
#endif

namespace {

// The three letters of a codon with their case folded, in one integer. Setting bit 0x20 folds
// 'T' to 't', and no other byte but 't' itself; the same holds for 'a' and 'g', so comparing with
// the codes of lower-case stop codons ignores case and nothing else.
inline std::uint32_t folded_codon(const char* c) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 16 |
          static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
          static_cast<unsigned char>(c[2])) |
         0x202020;
}
constexpr std::uint32_t codon_code(const char (&c)[4]) {
  return static_cast<std::uint32_t>(c[0]) << 16 | static_cast<std::uint32_t>(c[1]) << 8 |
         static_cast<std::uint32_t>(c[2]);
}
constexpr std::uint32_t kTag = codon_code("tag"), kTaa = codon_code("taa"),
                        kTga = codon_code("tga");
// The three codons are the standard code's stops, the only ones.
constexpr bool standard_stops_are_taa_tag_tga() {
  int stops = 0;
  for (bool stop : nucleotides::kStandardCode.stop) stops += stop;
  const auto& code = nucleotides::kStandardCode;
  return stops == 3 && code.stop[nucleotides::codon_index("TAA")] &&
         code.stop[nucleotides::codon_index("TAG")] && code.stop[nucleotides::codon_index("TGA")];
}
static_assert(standard_stops_are_taa_tag_tga());
// A leading U folds to u; moved onto t it leaves the other two letters as they were.
constexpr std::uint32_t kUToT = (std::uint32_t{'u'} ^ std::uint32_t{'t'}) << 16;

}  // namespace

int has_internal_stop(const char* s, std::size_t length, bool flag) {
  if (length <= 3) return 0;
  const std::size_t m = length - 3;
  std::size_t offset = 0;
#if defined(__SSE2__)
  // Fifteen codons' worth of start positions a step: a byte mask of the positions where a stop
  // codon begins, kept for the positions in frame. Loads reach two bytes past the last start
  // position and stay inside the text.
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i t = _mm_set1_epi8('t'), u = _mm_set1_epi8('u'), a = _mm_set1_epi8('a'),
                g = _mm_set1_epi8('g');
  constexpr int kInFrame = 0x1249;  // start positions 0, 3, 6, 9 and 12 of the step
  for (; offset + 18 <= length; offset += 15) {
    const __m128i first =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + offset)), fold);
    const __m128i second =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + offset + 1)), fold);
    const __m128i third =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + offset + 2)), fold);
    const __m128i t1 = _mm_or_si128(_mm_cmpeq_epi8(first, t), _mm_cmpeq_epi8(first, u));
    const __m128i a3 = _mm_cmpeq_epi8(third, a);
    // TAG and TAA; TGA only when it counts as a stop.
    __m128i stop = _mm_and_si128(_mm_and_si128(t1, _mm_cmpeq_epi8(second, a)),
                                 _mm_or_si128(_mm_cmpeq_epi8(third, g), a3));
    if (!flag)
      stop = _mm_or_si128(stop, _mm_and_si128(_mm_and_si128(t1, _mm_cmpeq_epi8(second, g)), a3));
    if (_mm_movemask_epi8(stop) & kInFrame) return 1;
  }
#endif
  // Without TGA in the set, its code is replaced by one that no codon folds to.
  const std::uint32_t tga = flag ? 0 : kTga;
  for (; offset < m; offset += 3) {
    std::uint32_t codon = folded_codon(s + offset);
    if ((codon >> 16) == 'u') codon ^= kUToT;
    // Non-short-circuit ORs: one predictable branch per codon.
    if ((codon == kTag) | (codon == kTaa) | (codon == tga)) return 1;
  }
  return 0;
}

}  // namespace seqtally
