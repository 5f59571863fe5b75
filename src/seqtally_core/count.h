// Counting, inside: the pending counters that gather windows of the direct strand before they
// reach the count tables, and the walk over the windows of a sequence.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "nucleotides.h"
#include "seqtally_core.h"

namespace seqtally {

using nucleotides::kBaseCode;
using nucleotides::oligo_index;
using nucleotides::reverse_complement_fast;
using nucleotides::reverse_complement_index;
#if defined(__SSE2__)
using nucleotides::pack_codes16;
#endif

// Highest order whose pending counters (64 * 4^order bytes) stay within a few MiB.
inline constexpr int kMaxPendingOrder = 8;
// Highest order whose pending triples (2 * 4^(order + 3) counters) stay in the second-level
// cache, so that one increment for three windows pays.
inline constexpr int kMaxTripleOrder = 5;

// Windows of the direct strand counted but not yet in the transition counts, in 32-bit counters
// laid out as dctc and dntc. flush_counts adds each one to its direct entry and to the
// complementary entry of the window's reverse complement, and does so before any counter could
// overflow: no more than `limit` windows are counted between two flushes. Tables above
// kMaxPendingOrder have none.
struct PendingCounts {
  Table<std::uint32_t> coding, noncoding;
  // Up to kMaxTripleOrder, pending counts of words of order + 3 letters, each standing for the
  // three windows it covers (in the coding case starting in frames 0, 1 and 2); flush_counts
  // first adds them to the pending counters of their windows. Empty above that order.
  Table<std::uint32_t> coding_triples, noncoding_triples;
  std::uint64_t windows = 0;         // windows counted since the last flush
  std::uint64_t limit = UINT32_MAX;  // at least 1; lower only to flush more often
};

// Brings the transition-count tables up to date with every record counted so far. Cheap to
// call again.
void flush_counts(CountTables& tables);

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
    return kBaseCode[static_cast<unsigned char>(s[i])];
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

}  // namespace seqtally
