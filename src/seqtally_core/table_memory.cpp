// Table memory of the trainer: the table allocator and the probe of how much memory this process
// can still be given.
#include "table_memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cassert>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>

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
  // Counting touches large tables at random and would otherwise spend its time on TLB misses.
  // Anonymous memory is zero; a mapping a huge page longer leaves room to align its start, and
  // what lies before that start and after the table is given back.
  const std::size_t length = mapped_bytes(bytes);
  void* mapped =
      mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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

// Limits at or above this stand for "no limit".
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 60;

// The least room under the memory limits of this process's cgroup and its ancestors.
std::optional<std::uint64_t> cgroup_available() {
  std::optional<std::string> table = slurp("/proc/self/cgroup");
  if (!table) return std::nullopt;
  std::optional<std::uint64_t> least;
  for (const CgroupFiles& files : cgroup_memory_files(*table)) {
    const std::optional<std::string> limit = slurp(files.dir + "/" + files.limit);
    if (!limit) continue;  // no usage file need be read
    const std::optional<std::string> usage = slurp(files.dir + "/" + files.usage);
    const std::optional<std::uint64_t> room =
        parse_cgroup_room(*limit, usage ? std::optional<std::string_view>(*usage) : std::nullopt);
    if (room && (!least || *room < *least)) least = room;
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

std::vector<CgroupFiles> cgroup_memory_files(std::string_view proc_self_cgroup) {
  std::vector<CgroupFiles> found;
  while (!proc_self_cgroup.empty()) {
    const std::size_t newline = proc_self_cgroup.find('\n');
    const std::string_view line = proc_self_cgroup.substr(0, newline);
    proc_self_cgroup.remove_prefix(newline == std::string_view::npos ? proc_self_cgroup.size()
                                                                     : newline + 1);
    // hierarchy-ID:controller-list:path
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    const std::string controllers(line.substr(first + 1, second - first - 1));
    std::string path(line.substr(second + 1));
    CgroupFiles files;
    std::string root;
    if (line.substr(0, first) == "0" && controllers.empty()) {
      root = "/sys/fs/cgroup";
      files.limit = "memory.max";
      files.usage = "memory.current";
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      root = "/sys/fs/cgroup/memory";
      files.limit = "memory.limit_in_bytes";
      files.usage = "memory.usage_in_bytes";
    } else {
      continue;
    }
    for (;;) {
      files.dir = root + path;
      found.push_back(files);
      const std::size_t parent = path.rfind('/');
      // A path that is not absolute names no ancestor to go on to.
      if (path == "/" || parent == std::string::npos) break;
      path.erase(parent);
    }
  }
  return found;
}

std::optional<std::uint64_t> parse_cgroup_room(std::optional<std::string_view> limit_text,
                                               std::optional<std::string_view> usage_text) {
  if (!limit_text) return std::nullopt;
  const std::optional<std::uint64_t> limit = parse_number(*limit_text);
  if (!limit || *limit >= kNoLimit) return std::nullopt;
  const std::uint64_t usage = usage_text ? parse_number(*usage_text).value_or(0) : 0;
  return usage < *limit ? *limit - usage : 0;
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

}  // namespace seqtally
