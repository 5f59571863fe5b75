// Count tables of the trainer and probability estimation: oligonucleotide counts of coding DNA
// (three frames) and non-coding DNA on both strands, and the Markov-chain probabilities of the
// chosen order derived from them.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parse.h"
#include "seqmanip.h"

namespace seqtally {

inline constexpr int kMaxOrder = 15;

// Memory for a table of `bytes` bytes, zero-filled; throws std::bad_alloc when it cannot be had.
// Large tables are aligned to 2 MiB and offered transparent huge pages, since counting touches
// them at random and would otherwise spend its time on TLB misses; their pages are the system's
// zero pages until first written, so a table that is only read or written late costs no memory
// before that.
void* allocate_table(std::size_t bytes);
void free_table(void* p, std::size_t bytes);

// Allocator of the tables. An element constructed without a value is not written at all: the
// allocation is zero-filled, so resizing a fresh table leaves it zero without touching a page.
template <class T>
struct TableAllocator {
  static_assert(std::is_trivial_v<T>);
  using value_type = T;
  TableAllocator() = default;
  template <class U>
  TableAllocator(const TableAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_table(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { free_table(p, n * sizeof(T)); }
  template <class U>
  void construct(U*) {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  bool operator==(const TableAllocator&) const { return true; }
};
template <class T>
using Table = std::vector<T, TableAllocator<T>>;

// The model under training, for order m. Table names read strand (d direct, c complementary),
// kind (c coding, n non-coding), table (i initial, t transition), content (c counts,
// p probabilities). Initial tables have n_initials = 4^m entries, one per context word; transition
// tables n_transitions = 4^(m+1), entry index(w) * 4 + index(x) for context w followed by x.
// A coding family holds frames 0, 1 and 2 back to back: frame f starts at entry f * n.
struct CountTables {
  int order = 0;
  std::int64_t n_initials = 0;
  std::int64_t n_transitions = 0;
  Table<std::int64_t> dcic, ccic, dnic, cnic;  // initial counts
  Table<std::int64_t> dctc, cctc, dntc, cntc;  // transition counts, seeded with 1
  Table<float> dcip, ccip, dnip, cnip;         // initial probabilities
  Table<float> dctp, cctp, dntp, cntp;         // transition probabilities

  // Windows of the direct strand counted but not yet in the transition counts, in 32-bit
  // counters laid out as dctc and dntc; empty above kMaxPendingOrder. flush_counts adds each one
  // to its direct entry and to the complementary entry of the window's reverse complement, and
  // does so before any counter could overflow: no more than pending_limit windows are counted
  // between two flushes.
  Table<std::uint32_t> pending_coding, pending_noncoding;
  // Up to kMaxTripleOrder, pending counts of words of order + 3 letters, each standing for the
  // three windows it covers (in the coding case starting in frames 0, 1 and 2); flush_counts
  // first adds them to the pending counters of their windows.
  Table<std::uint32_t> pending_coding_triples, pending_noncoding_triples;
  std::uint64_t pending_windows = 0;  // windows counted since the last flush
  std::uint64_t pending_limit = UINT32_MAX;  // at least 1; lower only to flush more often
};

// Highest order whose pending counters (64 * 4^order bytes) stay within a few MiB.
inline constexpr int kMaxPendingOrder = 8;
// Highest order whose pending triples (2 * 4^(order + 3) counters) stay in the second-level
// cache, so that one increment for three windows pays.
inline constexpr int kMaxTripleOrder = 5;

// Bytes the 32 tables of `order` take: 480 * 4^order.
std::uint64_t table_bytes(int order);

// Memory this process can still be given: the least of MemAvailable, the room left under a
// cgroup memory limit and under RLIMIT_AS. nullopt when none of them can be read.
std::optional<std::uint64_t> available_memory();
// The MemAvailable value of a /proc/meminfo text, in bytes; nullopt when it has none.
std::optional<std::uint64_t> parse_mem_available(std::string_view meminfo);

// Sets the sizes for `order` (0 to 15), allocates all tables zero-filled and sets every
// transition count to 1, so that no transition is ever estimated as impossible. Returns false,
// with nothing allocated, when the memory cannot be had.
[[nodiscard]] bool init_counts(CountTables& tables, int order);

// Code of each byte for the counting loops: T=0 C=1 A=2 G=3 (U read as T), 4 for any other byte.
inline constexpr std::array<std::uint8_t, 256> kCountCode = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t c = 0; c < 256; ++c) {
    t[c] = kBaseIndex[c] < 0 ? 4 : static_cast<std::uint8_t>(kBaseIndex[c]);
  }
  return t;
}();
static_assert(kCountCode['u'] == kCountCode['T'] && kCountCode['N'] == 4 && kCountCode[0] == 4);

#if defined(__SSE2__)
// Packs the codes of the 16 letters at p two bits each, the first letter in the top bits. False
// when one of the first 15 letters has no code (the 16th is only read).
inline bool pack_codes16(const char* p, std::uint32_t& packed) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Bit 0x20 folds case and sets only what it folds: 'A' | 0x20 == 'a', and no other byte.
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i coded = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('a')),
                                _mm_cmpeq_epi8(folded, _mm_set1_epi8('c'))),
                   _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('g')),
                                _mm_cmpeq_epi8(folded, _mm_set1_epi8('t')))),
      _mm_cmpeq_epi8(folded, _mm_set1_epi8('u')));
  if ((_mm_movemask_epi8(coded) & 0x7fff) != 0x7fff) return false;
  // Bits 1 and 2 of the letters give A=0 C=1 G=3 T=U=2; flipping bit 1 where bit 0 is clear
  // turns that into T=0 C=1 A=2 G=3.
  __m128i x = _mm_and_si128(_mm_srli_epi16(v, 1), _mm_set1_epi8(3));
  const __m128i even = _mm_andnot_si128(x, _mm_set1_epi8(1));
  x = _mm_xor_si128(x, _mm_add_epi8(even, even));
  // Pairs, then fours, then eights of letters, the earlier letter above the later one.
  x = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(x, 2), _mm_set1_epi16(0x0c)), _mm_srli_epi16(x, 8));
  x = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(x, 4), _mm_set1_epi32(0xf0)), _mm_srli_epi32(x, 16));
  x = _mm_or_si128(_mm_and_si128(_mm_slli_epi64(x, 8), _mm_set1_epi64x(0xff00)),
                   _mm_srli_epi64(x, 32));
  const auto first = static_cast<std::uint64_t>(_mm_cvtsi128_si64(x));
  const auto second = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)));
  packed = static_cast<std::uint32_t>(first << 16 | second);
  return true;
}
#endif

// Calls sink(frame_base[p % 3], index) for each window of k letters (1 to 16) inside s[from, to)
// whose letters all have a nucleotide code, in order of its start p; index is the window's
// oligonucleotide index. Non-coding counts pass one base for all three frames.
//
// A sink with a member triple(x) is given, instead of three consecutive windows starting at
// p, p + 1 and p + 2 with p % 3 == 0, the index x of the k + 2 letters they cover: the windows
// are x >> 4 (frame 0), (x >> 2) & (4^k - 1) and x & (4^k - 1) (frame 2). Every window is
// handed over exactly once, but no longer in order.
//
// The index rolls two bits per letter and restarts after a letter without a code. Fifteen, or
// three, letters are taken a turn while all of them have a code, starting where a window of
// frame 0 ends, so the frame bases stay fixed in those loops; letter by letter they rotate with
// the position.
template <class Base, class Sink>
inline void for_each_window(const char* s, std::size_t from, std::size_t to, int k,
                            const Base (&frame_base)[3], Sink&& sink) {
  assert(k >= 1 && k <= kMaxOrder + 1);
  constexpr bool kTriples = requires { sink.triple(std::uint64_t{}); };
  const auto m = static_cast<std::size_t>(k - 1);
  const std::uint64_t mask = (std::uint64_t{1} << (2 * k)) - 1;
  const std::uint64_t triple_mask = (std::uint64_t{1} << (2 * k + 4)) - 1;
  auto code = [s](std::size_t i) -> std::uint64_t {
    return kCountCode[static_cast<unsigned char>(s[i])];
  };
  // b0, b1, b2: bases of the windows that end at letters i, i + 1 and i + 2; a window ending at
  // i starts at i - m, and `frame` is the frame of that start.
  std::size_t frame = (from + 3 * (kMaxOrder + 1) - m) % 3;
  Base b0 = frame_base[frame], b1 = frame_base[(frame + 1) % 3], b2 = frame_base[(frame + 2) % 3];
  auto rotate = [&] {
    const Base t = b0;
    b0 = b1;
    b1 = b2;
    b2 = t;
    frame = frame == 2 ? 0 : frame + 1;
  };
  // Older letters are shifted out at the top of the index; the mask cuts each window off it,
  // which keeps the chain from one letter to the next at a shift and an or.
  std::uint64_t index = 0;
  std::size_t i = from;
  std::size_t need = m;  // letters with a code still missing before a window is complete
  // Takes letter i on its own. False when it has no code.
  auto single = [&] {
    const std::uint64_t c = code(i);
    const Base base = b0;
    ++i;
    rotate();
    if (c > 3) {
      need = m;
      return false;
    }
    index = index << 2 | c;
    sink(base, index & mask);
    return true;
  };
  while (i < to) {
    for (; need > 0 && i < to; ++i, rotate()) {
      const std::uint64_t c = code(i);
      if (c > 3) {
        need = m;
      } else {
        index = index << 2 | c;
        --need;
      }
    }
    while (frame != 0 && i < to && single()) {
    }
    if (frame != 0 || need > 0) continue;
#if defined(__SSE2__)
    for (std::uint32_t packed; i + 16 <= to && pack_codes16(s + i, packed); i += 15) {
      index = index << 30 | packed >> 2;
      if constexpr (kTriples) {
        sink.triple((index >> 24) & triple_mask);
        sink.triple((index >> 18) & triple_mask);
        sink.triple((index >> 12) & triple_mask);
        sink.triple((index >> 6) & triple_mask);
        sink.triple(index & triple_mask);
      } else {
        sink(b0, (index >> 28) & mask);
        sink(b1, (index >> 26) & mask);
        sink(b2, (index >> 24) & mask);
        sink(b0, (index >> 22) & mask);
        sink(b1, (index >> 20) & mask);
        sink(b2, (index >> 18) & mask);
        sink(b0, (index >> 16) & mask);
        sink(b1, (index >> 14) & mask);
        sink(b2, (index >> 12) & mask);
        sink(b0, (index >> 10) & mask);
        sink(b1, (index >> 8) & mask);
        sink(b2, (index >> 6) & mask);
        sink(b0, (index >> 4) & mask);
        sink(b1, (index >> 2) & mask);
        sink(b2, index & mask);
      }
    }
#endif
    for (; i + 3 <= to; i += 3) {
      const std::uint64_t c0 = code(i), c1 = code(i + 1), c2 = code(i + 2);
      if ((c0 | c1 | c2) > 3) break;
      const std::uint64_t codon = c0 << 4 | c1 << 2 | c2;
      index = index << 6 | codon;
      if constexpr (kTriples) {
        sink.triple(index & triple_mask);
      } else {
        sink(b0, (index >> 4) & mask);
        sink(b1, (index >> 2) & mask);
        sink(b2, index & mask);
      }
    }
    // Letter by letter up to the letter without a code that stopped the loops, or the end.
    while (i < to && single()) {
    }
  }
}

// Turns the n bytes at s into their reverse complement in place, byte for byte as
// reverse_complement does, sixteen letters a step where they are all A, C, G or T in either case.
void reverse_complement_fast(char* s, std::size_t n);

// Oligonucleotide index of the reverse complement of the word of k letters with index w.
constexpr std::uint64_t reverse_complement_index(std::uint64_t w, int k) {
  std::uint64_t r = 0;
  for (int i = 0; i < k; ++i, w >>= 2) r = r << 2 | ((w & 3) ^ 2);  // T-A and C-G differ by 2
  return r;
}
static_assert(reverse_complement_index(35, 3) == 24);  // ATG and CAT

// Adds a coding record to the transition counts of both strands, each window to the table of
// the frame of its start (positions count from 0 at the first letter of the strand; the
// complementary strand is the reverse complement). Only the nucleotides between the first and
// the last codon of a strand take part; a record of order + 6 nucleotides or fewer adds nothing.
// The sequence must be present; it is left holding its reverse complement. The counts show in
// the tables once flush_counts has run.
void count_coding(CountTables& tables, FastaRecord& record, int order);

// Adds every window of a non-coding record to the transition counts of both strands. The
// sequence must be present; it is left holding its reverse complement. The counts show in the
// tables once flush_counts has run.
void count_noncoding(CountTables& tables, FastaRecord& record, int order);

// Brings the transition-count tables up to date with every record counted so far. Cheap to
// call again; calculate_probabilities calls it first.
void flush_counts(CountTables& tables);

// Flushes the counts, then derives the initial counts from the transition counts and every
// initial and transition probability, each frame, strand and kind on its own. Calling it again
// gives the same tables. The pending counters are released: records counted afterwards go
// straight into the tables.
void calculate_probabilities(CountTables& tables);

}  // namespace seqtally
