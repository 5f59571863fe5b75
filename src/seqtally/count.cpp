// Count tables of the trainer and probability estimation.
#include "count.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <cassert>
#include <charconv>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

namespace seqtally {

void* allocate_table(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes < kHugePage) {
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
    throw std::bad_alloc();
  }
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
  madvise(p, rounded, MADV_HUGEPAGE);  // only advice: without huge pages counting is slower
  return p;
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
    for (auto* counts : {&fresh.dcic, &fresh.ccic}) counts->assign(3 * initials, 0);
    for (auto* counts : {&fresh.dnic, &fresh.cnic}) counts->assign(initials, 0);
    for (auto* counts : {&fresh.dctc, &fresh.cctc}) counts->assign(3 * transitions, 1);
    for (auto* counts : {&fresh.dntc, &fresh.cntc}) counts->assign(transitions, 1);
    for (auto* probs : {&fresh.dcip, &fresh.ccip}) probs->assign(3 * initials, 0.0f);
    for (auto* probs : {&fresh.dnip, &fresh.cnip}) probs->assign(initials, 0.0f);
    for (auto* probs : {&fresh.dctp, &fresh.cctp}) probs->assign(3 * transitions, 0.0f);
    for (auto* probs : {&fresh.dntp, &fresh.cntp}) probs->assign(transitions, 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  tables = std::move(fresh);
  return true;
}

namespace {

// The direct strand is read from the start of s, the complementary strand (the reverse
// complement) from its end through the complement codes, so no reversed copy is made.
inline std::uint64_t direct_code(const char* s, std::size_t q) {
  return kCountCode[static_cast<unsigned char>(s[q])];
}
inline std::uint64_t complement_code(const char* s, std::size_t length, std::size_t q) {
  return kComplementCode[static_cast<unsigned char>(s[length - 1 - q])];
}

}  // namespace

void count_coding(CountTables& tables, const FastaRecord& record, int order) {
  const char* s = record.sequence.c_str();
  assert(s != nullptr);
  const std::size_t length = record.sequence.size();
  if (length <= static_cast<std::size_t>(order) + 6) return;
  const int k = order + 1;
  const auto n = static_cast<std::size_t>(tables.n_transitions);
  // Strand positions 3 to length - 4: neither strand's first or last codon takes part. A window
  // ending at position q starts at q + 1 - k, so its frame follows from q mod 3; the loop takes
  // three letters a turn with the frames fixed.
  const std::size_t first = 3, end = length - 3;
  std::int64_t* direct[3];
  std::int64_t* complementary[3];
  for (std::size_t r = 0; r < 3; ++r) {
    const std::size_t frame = (first + r + 1 + 3 * 16 - static_cast<std::size_t>(k)) % 3;
    direct[r] = tables.dctc.data() + frame * n;
    complementary[r] = tables.cctc.data() + frame * n;
  }
  auto strand = [&](auto code_at, std::int64_t* const* table) {
    Window w(k);
    std::size_t q = first;
    for (; q + 3 <= end; q += 3) {
      w.push_code(code_at(q));
      table[0][w.index()] += w.counts();
      w.push_code(code_at(q + 1));
      table[1][w.index()] += w.counts();
      w.push_code(code_at(q + 2));
      table[2][w.index()] += w.counts();
    }
    for (std::size_t r = 0; q < end; ++q, ++r) {
      w.push_code(code_at(q));
      table[r][w.index()] += w.counts();
    }
  };
  strand([s](std::size_t q) { return direct_code(s, q); }, direct);
  strand([s, length](std::size_t q) { return complement_code(s, length, q); }, complementary);
}

void count_noncoding(CountTables& tables, const FastaRecord& record, int order) {
  const char* s = record.sequence.c_str();
  assert(s != nullptr);
  const std::size_t length = record.sequence.size();
  std::int64_t* const direct = tables.dntc.data();
  std::int64_t* const complementary = tables.cntc.data();
  Window d(order + 1), c(order + 1);
  for (std::size_t q = 0; q < length; ++q) {
    d.push_code(direct_code(s, q));
    direct[d.index()] += d.counts();
  }
  for (std::size_t q = 0; q < length; ++q) {
    c.push_code(complement_code(s, length, q));
    complementary[c.index()] += c.counts();
  }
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
