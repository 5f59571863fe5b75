// Counting of the trainer: the windows of each record go to the transition counts of both
// strands, through 32-bit pending counters of the direct strand while they stay small.
#include "count.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

namespace seqtally {

void PendingCountsDeleter::operator()(PendingCounts* pending) const { delete pending; }

bool init_counts(CountTables& tables, int order) {
  assert(order >= 0 && order <= kMaxOrder);
  CountTables fresh;
  fresh.order = order;
  fresh.n_initials = std::int64_t{1} << (2 * order);
  fresh.n_transitions = 4 * fresh.n_initials;
  const auto initials = static_cast<std::size_t>(fresh.n_initials);
  const auto transitions = static_cast<std::size_t>(fresh.n_transitions);
  try {
    // Tables of zeros are only resized: their pages stay untouched until used.
    for (auto* counts : {&fresh.dcic, &fresh.ccic}) counts->resize(3 * initials);
    for (auto* counts : {&fresh.dnic, &fresh.cnic}) counts->resize(initials);
    for (auto* counts : {&fresh.dctc, &fresh.cctc}) counts->assign(3 * transitions, 1);
    for (auto* counts : {&fresh.dntc, &fresh.cntc}) counts->assign(transitions, 1);
    for (auto* probs : {&fresh.dcip, &fresh.ccip}) probs->resize(3 * initials);
    for (auto* probs : {&fresh.dnip, &fresh.cnip}) probs->resize(initials);
    for (auto* probs : {&fresh.dctp, &fresh.cctp}) probs->resize(3 * transitions);
    for (auto* probs : {&fresh.dntp, &fresh.cntp}) probs->resize(transitions);
    if (order <= kMaxPendingOrder) {
      fresh.pending.reset(new PendingCounts);
      fresh.pending->coding.resize(3 * transitions);
      fresh.pending->noncoding.resize(transitions);
      if (order <= kMaxTripleOrder) {
        fresh.pending->coding_triples.resize(16 * transitions);
        fresh.pending->noncoding_triples.resize(16 * transitions);
      }
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  tables = std::move(fresh);
  return true;
}

namespace {

// Adds one to entry `index` of the table of the window's frame.
constexpr auto increment = [](auto* table, std::uint64_t index) { ++table[index]; };

// Adds one to each counter a queue's length of windows after it was found and prefetched, so
// that many cache misses are under way at once when the tables are larger than the caches.
class QueuedIncrement {
 public:
  QueuedIncrement() = default;
  QueuedIncrement(const QueuedIncrement&) = delete;
  QueuedIncrement& operator=(const QueuedIncrement&) = delete;
  ~QueuedIncrement() { drain(); }
  void operator()(std::uint32_t* table, std::uint64_t index) {
    std::uint32_t* const counter = table + index;
    __builtin_prefetch(counter, 1);
    queue_[n_++] = counter;
    if (n_ == kQueue) drain();
  }
  void drain() {
    for (std::size_t i = 0; i < n_; ++i) ++*queue_[i];
    n_ = 0;
  }

 private:
  static constexpr std::size_t kQueue = 128;
  std::uint32_t* queue_[kQueue];
  std::size_t n_ = 0;
};

// From this window length on the pending counters of the coding frames (12 * 4^k bytes, 3 MiB
// at order 8) are well beyond the second-level cache, and queued increments pay; at order 7
// they do not yet.
constexpr int kQueuedFromK = 9;

// Adds one to the pending count of a window, or of a word standing for three windows.
struct TripleIncrement {
  std::uint32_t* triples;
  void operator()(std::uint32_t* table, std::uint64_t index) const { ++table[index]; }
  void triple(std::uint64_t word) const { ++triples[word]; }
};

// Counts the direct-strand windows inside s[from, to) into the pending counters (and triples,
// when given), flushing whenever the next window could overflow one of them.
void add_pending(CountTables& t, std::uint32_t* pending, std::uint32_t* triples, const char* s,
                 std::size_t from, std::size_t to, int k, const std::uint64_t (&frame_base)[3]) {
  PendingCounts& p = *t.pending;
  assert(p.limit > 0);
  const auto m = static_cast<std::size_t>(k - 1);
  std::uint32_t* const tables[3] = {pending + frame_base[0], pending + frame_base[1],
                                    pending + frame_base[2]};
  while (to - from > m) {
    if (p.windows >= p.limit) flush_counts(t);
    const std::uint64_t windows = to - from - m;
    const std::uint64_t take = std::min(windows, p.limit - p.windows);
    if (triples != nullptr) {
      for_each_window(s, from, from + take + m, k, tables, TripleIncrement{triples});
    } else if (k >= kQueuedFromK) {
      for_each_window(s, from, from + take + m, k, tables, QueuedIncrement());
    } else {
      for_each_window(s, from, from + take + m, k, tables, increment);
    }
    p.windows += take;
    from += take;
  }
}

}  // namespace

void count_coding(CountTables& tables, char* const s, const std::size_t length, int order) {
  assert(order == tables.order);
  if (length > static_cast<std::size_t>(order) + 6) {
    const int k = order + 1;
    const auto n = static_cast<std::uint64_t>(tables.n_transitions);
    const std::uint64_t frames[3] = {0, n, 2 * n};
    // Strand positions 3 to length - 4: neither strand's first or last codon takes part.
    if (tables.pending && length % 3 == 0) {
      // On a record of whole codons each complementary window is the reverse complement of a
      // direct one, in a frame that follows from the direct frame: counting the direct strand
      // is enough.
      Table<std::uint32_t>& triples = tables.pending->coding_triples;
      add_pending(tables, tables.pending->coding.data(), triples.empty() ? nullptr : triples.data(),
                  s, 3, length - 3, k, frames);
    } else {
      std::int64_t* const direct[3] = {&tables.dctc[0], &tables.dctc[n], &tables.dctc[2 * n]};
      std::int64_t* const complementary[3] = {&tables.cctc[0], &tables.cctc[n],
                                              &tables.cctc[2 * n]};
      for_each_window(s, 3, length - 3, k, direct, increment);
      reverse_complement_fast(s, length);
      for_each_window(s, 3, length - 3, k, complementary, increment);
      return;
    }
  }
  reverse_complement_fast(s, length);
}

void count_noncoding(CountTables& tables, char* const s, const std::size_t length, int order) {
  assert(order == tables.order);
  const int k = order + 1;
  const std::uint64_t unframed[3] = {0, 0, 0};
  if (tables.pending) {
    Table<std::uint32_t>& triples = tables.pending->noncoding_triples;
    add_pending(tables, tables.pending->noncoding.data(),
                triples.empty() ? nullptr : triples.data(), s, 0, length, k, unframed);
  } else {
    std::int64_t* const direct[3] = {tables.dntc.data(), tables.dntc.data(), tables.dntc.data()};
    std::int64_t* const complementary[3] = {tables.cntc.data(), tables.cntc.data(),
                                            tables.cntc.data()};
    for_each_window(s, 0, length, k, direct, increment);
    reverse_complement_fast(s, length);
    for_each_window(s, 0, length, k, complementary, increment);
    return;
  }
  reverse_complement_fast(s, length);
}

void count_coding(CountTables& tables, FastaRecord& record, int order) {
  assert(record.sequence.present());
  count_coding(tables, record.sequence.data(), record.sequence.size(), order);
}

void count_noncoding(CountTables& tables, FastaRecord& record, int order) {
  assert(record.sequence.present());
  count_noncoding(tables, record.sequence.data(), record.sequence.size(), order);
}

namespace {

// Adds each pending triple to the pending counts of its three windows, which go to the tables
// `to[0]`, `to[1]` and `to[2]`.
void spread_triples(Table<std::uint32_t>& triples, std::uint32_t* const (&to)[3], int k) {
  const std::uint64_t mask = (std::uint64_t{1} << (2 * k)) - 1;
  for (std::size_t x = 0; x < triples.size(); ++x) {
    const std::uint32_t count = triples[x];
    if (count == 0) continue;
    to[0][x >> 4] += count;
    to[1][(x >> 2) & mask] += count;
    to[2][x & mask] += count;
    triples[x] = 0;
  }
}

// The reverse complement of each word of four letters, by index.
constexpr std::array<std::uint8_t, 256> kReverseComplement4 = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t w = 0; w < 256; ++w) {
    t[w] = static_cast<std::uint8_t>(reverse_complement_index(w, 4));
  }
  return t;
}();

// reverse_complement_index for k up to 16, a byte at a time: the word is taken as 16 letters
// whose leading ones are T, and the reverse complement of those fills the low bits.
constexpr std::uint64_t rc_index(std::uint64_t w, int k) {
  const auto v = static_cast<std::uint32_t>(w);
  const std::uint32_t r = std::uint32_t{kReverseComplement4[v & 0xff]} << 24 |
                          std::uint32_t{kReverseComplement4[(v >> 8) & 0xff]} << 16 |
                          std::uint32_t{kReverseComplement4[(v >> 16) & 0xff]} << 8 |
                          kReverseComplement4[v >> 24];
  return r >> (32 - 2 * k);
}
static_assert(rc_index(35, 3) == reverse_complement_index(35, 3) &&
              rc_index(0x12345, 9) == reverse_complement_index(0x12345, 9));

// Adds n pending counts of direct windows to their own entries and to those of their reverse
// complements, then clears them. The complementary table is walked in order and the pending
// counts picked from all over, since reads that miss the cache cost less than writes that do.
void add_pending_counts(std::uint32_t* pending, std::int64_t* direct, std::int64_t* complementary,
                        std::size_t n, int k) {
  for (std::size_t v = 0; v < n; ++v) complementary[v] += pending[rc_index(v, k)];
  for (std::size_t w = 0; w < n; ++w) direct[w] += pending[w];
  std::fill(pending, pending + n, 0);
}

}  // namespace

void flush_counts(CountTables& t) {
  if (!t.pending || t.pending->windows == 0) return;
  PendingCounts& p = *t.pending;
  const int k = t.order + 1;
  const auto n = static_cast<std::size_t>(t.n_transitions);
  if (!p.coding_triples.empty()) {
    std::uint32_t* const coding = p.coding.data();
    std::uint32_t* const noncoding = p.noncoding.data();
    spread_triples(p.coding_triples, {coding, coding + n, coding + 2 * n}, k);
    spread_triples(p.noncoding_triples, {noncoding, noncoding, noncoding}, k);
  }
  for (std::size_t f = 0; f < 3; ++f) {
    // The reverse complement of a window starting at p of a strand of whole codons starts at
    // length - 1 - (p + order), which is 2 - (p + order) modulo 3.
    const std::size_t cf = 2 - (f + static_cast<std::size_t>(t.order)) % 3;
    std::uint32_t* const pending = p.coding.data() + f * n;
    add_pending_counts(pending, t.dctc.data() + f * n, t.cctc.data() + cf * n, n, k);
  }
  add_pending_counts(p.noncoding.data(), t.dntc.data(), t.cntc.data(), n, k);
  p.windows = 0;
}

}  // namespace seqtally
