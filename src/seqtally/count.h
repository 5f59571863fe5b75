// Count tables of the trainer and probability estimation: oligonucleotide counts of coding DNA
// (three frames) and non-coding DNA on both strands, and the Markov-chain probabilities of the
// chosen order derived from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "parse.h"
#include "seqmanip.h"

namespace seqtally {

inline constexpr int kMaxOrder = 15;

// Throws std::bad_alloc when the memory cannot be had.
void* allocate_table(std::size_t bytes);

// Allocator of the tables: large tables are aligned to 2 MiB and offered transparent huge pages,
// since counting touches them at random and would otherwise spend its time on TLB misses.
template <class T>
struct TableAllocator {
  using value_type = T;
  TableAllocator() = default;
  template <class U>
  TableAllocator(const TableAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_table(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) { std::free(p); }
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
};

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
// The code of each byte's complement: T and A, C and G swap codes (code ^ 2); U reads as T.
inline constexpr std::array<std::uint8_t, 256> kComplementCode = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t c = 0; c < 256; ++c) t[c] = kCountCode[c] == 4 ? 4 : kCountCode[c] ^ 2;
  return t;
}();
static_assert(kComplementCode['A'] == kCountCode['T'] && kComplementCode['u'] == kCountCode['A']);
static_assert(kComplementCode['c'] == kCountCode['G'] && kComplementCode['N'] == 4);

// The rolling window of k letters (1 to 32) that the counters slide along a strand. index() is
// the oligonucleotide index of the last k letters; counts() is 1 when all of them have a code and
// 0 otherwise (also before k letters were pushed), so counting with `+= counts()` keeps the
// counting loops free of branches on the letters. Two bits per letter roll through `codes`, one
// bit per letter without a code through `bad`; the mask is applied off the rolling chain.
struct Window {
  std::uint64_t mask;
  std::uint64_t codes = 0;
  std::uint64_t bad = ~std::uint64_t{0};
  explicit Window(int k) : mask(k >= 32 ? ~std::uint64_t{0} : (std::uint64_t{1} << (2 * k)) - 1) {}
  void push(char letter) { push_code(kCountCode[static_cast<unsigned char>(letter)]); }
  // Takes a code of kCountCode or kComplementCode.
  void push_code(std::uint64_t code) {
    codes = codes << 2 | (code & 3);
    bad = bad << 2 | code >> 2;
  }
  std::uint64_t index() const { return codes & mask; }
  std::int64_t counts() const { return (bad & mask) == 0; }
};

// Calls add(p, index) for each window of k letters inside s[from, to) that has a code for every
// letter, in order of its start p, as the counters see them.
template <class Add>
inline void for_each_window(const char* s, std::size_t from, std::size_t to, int k, Add add) {
  Window w(k);
  for (std::size_t i = from; i < to; ++i) {
    w.push(s[i]);
    if (w.counts()) add(i + 1 - static_cast<std::size_t>(k), w.index());
  }
}

// Adds a coding record to the transition counts of both strands, each window to the table of
// the frame of its start (positions count from 0 at the first letter of the strand; the
// complementary strand is the reverse complement). Only the nucleotides between the first and
// the last codon of a strand take part; a record of order + 6 nucleotides or fewer adds nothing.
// The sequence must be present; it is not changed.
void count_coding(CountTables& tables, const FastaRecord& record, int order);

// Adds every window of a non-coding record to the transition counts of both strands. The
// sequence must be present; it is not changed.
void count_noncoding(CountTables& tables, const FastaRecord& record, int order);

// Derives the initial counts from the transition counts, then every initial and transition
// probability, each frame, strand and kind on its own. Calling it again gives the same tables.
void calculate_probabilities(CountTables& tables);

}  // namespace seqtally
