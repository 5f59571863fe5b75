// Table memory of the trainer, inside: the texts the memory probe reads, parsed apart from the
// files so that samples of each kind can be checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seqtally_core.h"

namespace seqtally {

// The MemAvailable value of a /proc/meminfo text, in bytes; nullopt when it has none.
std::optional<std::uint64_t> parse_mem_available(std::string_view meminfo);

// Where the memory limit of one cgroup is found.
struct CgroupFiles {
  std::string dir;    // the cgroup's directory
  std::string limit;  // file name of its limit: memory.max (v2), memory.limit_in_bytes (v1)
  std::string usage;  // file name of its usage: memory.current, memory.usage_in_bytes
  bool operator==(const CgroupFiles&) const = default;
};

// The cgroups whose memory limits bind a process, from its /proc/self/cgroup text: for the v2
// hierarchy and for a v1 hierarchy with the memory controller, the process's cgroup and each of
// its ancestors up to the root, under /sys/fs/cgroup. Lines of any other form are passed over.
std::vector<CgroupFiles> cgroup_memory_files(std::string_view proc_self_cgroup);

// Room left under one cgroup's memory limit, from the texts of its limit and usage files, each
// nullopt when the file could not be read. nullopt when the cgroup sets no limit: a limit that is
// missing, not a number ("max"), or 2^60 or more (v1 writes "no limit" as 2^63 rounded down to a
// page). A missing or unreadable usage counts as 0; a usage beyond the limit leaves no room.
std::optional<std::uint64_t> parse_cgroup_room(std::optional<std::string_view> limit,
                                               std::optional<std::string_view> usage);

}  // namespace seqtally
