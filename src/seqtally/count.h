// Count tables of the trainer and probability estimation: oligonucleotide counts of coding DNA
// (three frames) and non-coding DNA on both strands, and the Markov-chain probabilities of the
// chosen order derived from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "parse.h"
#include "seqmanip.h"

namespace seqtally {

inline constexpr int kMaxOrder = 15;

// The model under training, for order m. Table names read strand (d direct, c complementary),
// kind (c coding, n non-coding), table (i initial, t transition), content (c counts,
// p probabilities). Initial tables have n_initials = 4^m entries, one per context word; transition
// tables n_transitions = 4^(m+1), entry index(w) * 4 + index(x) for context w followed by x.
// A coding family holds frames 0, 1 and 2 back to back: frame f starts at entry f * n.
struct CountTables {
  int order = 0;
  std::int64_t n_initials = 0;
  std::int64_t n_transitions = 0;
  std::vector<std::int64_t> dcic, ccic, dnic, cnic;  // initial counts
  std::vector<std::int64_t> dctc, cctc, dntc, cntc;  // transition counts, seeded with 1
  std::vector<float> dcip, ccip, dnip, cnip;         // initial probabilities
  std::vector<float> dctp, cctp, dntp, cntp;         // transition probabilities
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

// Calls add(p, index) for each window of k nucleotides inside s[from, to) whose letters all have
// a code, in order of its start p, with its oligonucleotide index. The index rolls two bits per
// letter and restarts after a letter without a code.
template <class Add>
inline void for_each_window(const char* s, std::size_t from, std::size_t to, int k, Add add) {
  const std::uint64_t mask = k >= 32 ? ~std::uint64_t{0} : (std::uint64_t{1} << (2 * k)) - 1;
  std::uint64_t index = 0;
  int run = 0;  // letters with a code read since the last one without, at most k
  for (std::size_t i = from; i < to; ++i) {
    const std::int8_t code = kBaseIndex[static_cast<unsigned char>(s[i])];
    if (code < 0) {
      run = 0;
      continue;
    }
    index = (index << 2 | static_cast<std::uint64_t>(code)) & mask;
    run += run < k;
    if (run == k) add(i + 1 - static_cast<std::size_t>(k), index);
  }
}

// Adds a coding record to the transition counts of both strands, each window to the table of
// the frame of its start. Only the nucleotides between the first and the last codon of a strand
// take part; a record of order + 6 nucleotides or fewer adds nothing. Leaves the record's
// sequence turned into its reverse complement. The sequence must be present.
void count_coding(CountTables& tables, FastaRecord& record, int order);

// Adds every window of a non-coding record to the transition counts of both strands. Leaves the
// record's sequence turned into its reverse complement. The sequence must be present.
void count_noncoding(CountTables& tables, FastaRecord& record, int order);

// Derives the initial counts from the transition counts, then every initial and transition
// probability, each frame, strand and kind on its own. Calling it again gives the same tables.
void calculate_probabilities(CountTables& tables);

}  // namespace seqtally
