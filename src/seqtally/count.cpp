// Count tables of the trainer and probability estimation.
#include "count.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

namespace seqtally {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t mapped_bytes(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

void* allocate_table(std::size_t bytes) {
  if (bytes < kHugePage) {
    if (void* p = std::calloc(bytes == 0 ? 1 : bytes, 1)) return p;
    throw std::bad_alloc();
  }
  // Anonymous memory is zero; a mapping a huge page longer leaves room to align its start, and
  // what lies before that start and after the table is given back.
  const std::size_t length = mapped_bytes(bytes);
  void* mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(mapped, aligned - start);
  const std::size_t tail = start + length + kHugePage - (aligned + length);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  void* table = reinterpret_cast<void*>(aligned);
  madvise(table, length, MADV_HUGEPAGE);  // only advice: without huge pages counting is slower
  return table;
}

void free_table(void* p, std::size_t bytes) {
  if (bytes < kHugePage) {
    std::free(p);
  } else {
    munmap(p, mapped_bytes(bytes));
  }
}

std::uint64_t table_bytes(int order) {
  assert(order >= 0 && order <= kMaxOrder);
  return std::uint64_t{480} << (2 * order);
}

namespace {

std::optional<std::string> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// Limits at or above this stand for "no limit" (cgroup v1 writes 2^63 rounded down to a page).
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 60;

std::optional<std::uint64_t> read_number(const std::string& path) {
  std::optional<std::string> text = slurp(path);
  if (!text) return std::nullopt;
  return parse_number(*text);
}

// Room left under the memory limit of the cgroup `dir` (v2 or v1 file names), if it has one.
std::optional<std::uint64_t> cgroup_room(const std::string& dir, const char* limit_file,
                                         const char* usage_file) {
  std::optional<std::uint64_t> limit = read_number(dir + "/" + limit_file);
  if (!limit || *limit >= kNoLimit) return std::nullopt;  // "max" does not parse either
  const std::uint64_t usage = read_number(dir + "/" + usage_file).value_or(0);
  return usage < *limit ? *limit - usage : 0;
}

// The least room under the memory limits of this process's cgroup and its ancestors.
std::optional<std::uint64_t> cgroup_available() {
  std::optional<std::string> table = slurp("/proc/self/cgroup");
  if (!table) return std::nullopt;
  std::optional<std::uint64_t> least;
  auto take = [&least](std::optional<std::uint64_t> room) {
    if (room && (!least || *room < *least)) least = room;
  };
  std::istringstream lines(*table);
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy-ID:controller-list:path
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    std::string root;
    const char* limit_file = nullptr;
    const char* usage_file = nullptr;
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      root = "/sys/fs/cgroup";
      limit_file = "memory.max";
      usage_file = "memory.current";
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      root = "/sys/fs/cgroup/memory";
      limit_file = "memory.limit_in_bytes";
      usage_file = "memory.usage_in_bytes";
    } else {
      continue;
    }
    for (;;) {
      take(cgroup_room(root + path, limit_file, usage_file));
      if (path.empty() || path == "/") break;
      path.erase(path.rfind('/'));
    }
  }
  return least;
}

// Room left under RLIMIT_AS, if one is set.
std::optional<std::uint64_t> address_space_available() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  std::uint64_t used = 0;
  if (std::optional<std::string> status = slurp("/proc/self/status")) {
    const std::size_t at = status->find("VmSize:");
    if (at != std::string::npos) {
      used = parse_number(std::string_view(*status).substr(at + 7)).value_or(0) * 1024;
    }
  }
  return used < limit.rlim_cur ? limit.rlim_cur - used : 0;
}

}  // namespace

std::optional<std::uint64_t> parse_mem_available(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  std::size_t at = meminfo.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::optional<std::uint64_t> kib = parse_number(meminfo.substr(at + kKey.size()));
  if (!kib) return std::nullopt;
  return *kib * 1024;
}

std::optional<std::uint64_t> available_memory() {
  std::optional<std::uint64_t> least;
  auto take = [&least](std::optional<std::uint64_t> room) {
    if (room && (!least || *room < *least)) least = room;
  };
  if (std::optional<std::string> meminfo = slurp("/proc/meminfo")) {
    take(parse_mem_available(*meminfo));
  }
  take(cgroup_available());
  take(address_space_available());
  return least;
}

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
      fresh.pending_coding.resize(3 * transitions);
      fresh.pending_noncoding.resize(transitions);
    }
    if (order <= kMaxTripleOrder) {
      fresh.pending_coding_triples.resize(16 * transitions);
      fresh.pending_noncoding_triples.resize(16 * transitions);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  tables = std::move(fresh);
  return true;
}

namespace {

#if defined(__SSE2__)
// All-ones in the bytes that are A, C, G or T in either case.
inline __m128i acgt_bytes(__m128i v) {
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  return _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('a')),
                   _mm_cmpeq_epi8(folded, _mm_set1_epi8('c'))),
      _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('g')),
                   _mm_cmpeq_epi8(folded, _mm_set1_epi8('t'))));
}

// The reverse complement of 16 bytes that are all A, C, G or T, case kept: A and T differ in
// the bits 0x15, C and G in 0x04, and bit 0x02 tells the pairs apart.
inline __m128i reverse_complement16(__m128i v) {
  v = _mm_shuffle_epi32(v, 0x1b);
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xb1), 0xb1);
  v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  const __m128i two = _mm_set1_epi8(2);
  const __m128i cg = _mm_cmpeq_epi8(_mm_and_si128(v, two), two);
  return _mm_xor_si128(v, _mm_xor_si128(_mm_set1_epi8(0x15), _mm_and_si128(cg, _mm_set1_epi8(0x11))));
}
#endif

}  // namespace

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
  assert(t.pending_limit > 0);
  const auto m = static_cast<std::size_t>(k - 1);
  std::uint32_t* const tables[3] = {pending + frame_base[0], pending + frame_base[1],
                                    pending + frame_base[2]};
  while (to - from > m) {
    if (t.pending_windows >= t.pending_limit) flush_counts(t);
    const std::uint64_t windows = to - from - m;
    const std::uint64_t take = std::min(windows, t.pending_limit - t.pending_windows);
    if (triples != nullptr) {
      for_each_window(s, from, from + take + m, k, tables, TripleIncrement{triples});
    } else if (k >= kQueuedFromK) {
      for_each_window(s, from, from + take + m, k, tables, QueuedIncrement());
    } else {
      for_each_window(s, from, from + take + m, k, tables, increment);
    }
    t.pending_windows += take;
    from += take;
  }
}

}  // namespace

void count_coding(CountTables& tables, FastaRecord& record, int order) {
  char* const s = record.sequence.data();
  assert(s != nullptr);
  const std::size_t length = record.sequence.size();
  if (length > static_cast<std::size_t>(order) + 6) {
    const int k = order + 1;
    const auto n = static_cast<std::uint64_t>(tables.n_transitions);
    const std::uint64_t frames[3] = {0, n, 2 * n};
    // Strand positions 3 to length - 4: neither strand's first or last codon takes part.
    if (!tables.pending_coding.empty() && length % 3 == 0) {
      // On a record of whole codons each complementary window is the reverse complement of a
      // direct one, in a frame that follows from the direct frame: counting the direct strand
      // is enough.
      add_pending(tables, tables.pending_coding.data(),
                  tables.pending_coding_triples.empty() ? nullptr
                                                        : tables.pending_coding_triples.data(),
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

void count_noncoding(CountTables& tables, FastaRecord& record, int order) {
  char* const s = record.sequence.data();
  assert(s != nullptr);
  const std::size_t length = record.sequence.size();
  const int k = order + 1;
  const std::uint64_t unframed[3] = {0, 0, 0};
  if (!tables.pending_noncoding.empty()) {
    add_pending(tables, tables.pending_noncoding.data(),
                tables.pending_noncoding_triples.empty() ? nullptr
                                                         : tables.pending_noncoding_triples.data(),
                s, 0, length, k, unframed);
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
  if (t.pending_windows == 0) return;
  const int k = t.order + 1;
  const auto n = static_cast<std::size_t>(t.n_transitions);
  if (!t.pending_coding_triples.empty()) {
    std::uint32_t* const coding = t.pending_coding.data();
    std::uint32_t* const noncoding = t.pending_noncoding.data();
    spread_triples(t.pending_coding_triples, {coding, coding + n, coding + 2 * n}, k);
    spread_triples(t.pending_noncoding_triples, {noncoding, noncoding, noncoding}, k);
  }
  for (std::size_t f = 0; f < 3; ++f) {
    // The reverse complement of a window starting at p of a strand of whole codons starts at
    // length - 1 - (p + order), which is 2 - (p + order) modulo 3.
    const std::size_t cf = 2 - (f + static_cast<std::size_t>(t.order)) % 3;
    std::uint32_t* const pending = t.pending_coding.data() + f * n;
    add_pending_counts(pending, t.dctc.data() + f * n, t.cctc.data() + cf * n, n, k);
  }
  add_pending_counts(t.pending_noncoding.data(), t.dntc.data(), t.cntc.data(), n, k);
  t.pending_windows = 0;
}

namespace {

// One frame, strand and kind: initial counts from the transition counts, then both kinds of
// probability, each quotient taken in double precision and stored as a float.
void estimate(const std::int64_t* transition_counts, std::int64_t* initial_counts,
              float* initial_probs, float* transition_probs, std::size_t n_initials) {
  std::int64_t total = 0;
  for (std::size_t w = 0; w < n_initials; ++w) {
    const std::int64_t* t = transition_counts + 4 * w;
    initial_counts[w] = t[0] + t[1] + t[2] + t[3];
    total += initial_counts[w];
  }
  for (std::size_t w = 0; w < n_initials; ++w) {
    const auto context = static_cast<double>(initial_counts[w]);
    initial_probs[w] = static_cast<float>(context / static_cast<double>(total));
    for (std::size_t x = 0; x < 4; ++x) {
      transition_probs[4 * w + x] =
          static_cast<float>(static_cast<double>(transition_counts[4 * w + x]) / context);
    }
  }
}

}  // namespace

void calculate_probabilities(CountTables& t) {
  flush_counts(t);
  // The pending counters give their memory back before the probability tables are written.
  t.pending_coding = {};
  t.pending_noncoding = {};
  t.pending_coding_triples = {};
  t.pending_noncoding_triples = {};
  const auto ni = static_cast<std::size_t>(t.n_initials);
  const auto nt = static_cast<std::size_t>(t.n_transitions);
  for (std::size_t f = 0; f < 3; ++f) {
    estimate(&t.dctc[f * nt], &t.dcic[f * ni], &t.dcip[f * ni], &t.dctp[f * nt], ni);
    estimate(&t.cctc[f * nt], &t.ccic[f * ni], &t.ccip[f * ni], &t.cctp[f * nt], ni);
  }
  estimate(t.dntc.data(), t.dnic.data(), t.dnip.data(), t.dntp.data(), ni);
  estimate(t.cntc.data(), t.cnic.data(), t.cnip.data(), t.cntp.data(), ni);
}

}  // namespace seqtally
