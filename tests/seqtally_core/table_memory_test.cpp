// Table memory: table sizes and the texts the memory probe reads (/proc/meminfo,
// /proc/self/cgroup and the limit and usage files of cgroup v1 and v2).
#include "table_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace seqtally {
namespace {

// Checks the size arithmetic and the text parsing behind the memory probe. The parsers take file
// contents as strings, so their cases do not depend on the machine; available_memory() alone looks
// at the running system, and is asked only for some answer. A std::nullopt means that a text
// yields no figure, which the cases keep apart from a figure of zero.
TEST(TableMemory, TableBytes) {
  // The expected size is 480 bytes times 4 to the power of the order: order 5 gives 480 * 1024,
  // and order 8 gives 480 * 65536, which is 30 MiB.
  EXPECT_EQ(table_bytes(0), 480u);
  EXPECT_EQ(table_bytes(5), 480u * 1024);
  EXPECT_EQ(table_bytes(8), 30u << 20);
  EXPECT_EQ(table_bytes(15), std::uint64_t{480} << 30);
  EXPECT_TRUE(available_memory().has_value());  // /proc/meminfo exists here
}

TEST(TableMemory, MemAvailable) {
  EXPECT_EQ(parse_mem_available("MemTotal:  24683536 kB\nMemFree: 1 kB\nMemAvailable:   "
                                "24377420 kB\n"),
            std::uint64_t{24377420} * 1024);
  EXPECT_EQ(parse_mem_available("MemTotal: 5 kB\n"), std::nullopt);
  EXPECT_EQ(parse_mem_available("MemAvailable: lots\n"), std::nullopt);
}

// Each directory on the path is expected with its parents, deepest first and ending at the mount
// point, since a limit may be set at any level. The order of the entries counts in the comparison.
TEST(TableMemory, CgroupFilesOfV1AndV2) {
  const std::string v1 = "/sys/fs/cgroup/memory";
  const std::string v2 = "/sys/fs/cgroup";
  auto v1_files = [](std::string dir) {
    return CgroupFiles{std::move(dir), "memory.limit_in_bytes", "memory.usage_in_bytes"};
  };
  auto v2_files = [](std::string dir) {
    return CgroupFiles{std::move(dir), "memory.max", "memory.current"};
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<CgroupFiles> want;
  };
  const Case kCases[] = {
      {"v2, nested",
       "0::/user.slice/session-2.scope\n",
       {v2_files(v2 + "/user.slice/session-2.scope"), v2_files(v2 + "/user.slice"), v2_files(v2)}},
      {"v2 root", "0::/\n", {v2_files(v2 + "/")}},
      {"v1, memory among other controllers, last line without a line feed",
       "12:cpu,cpuacct:/docker/ab\n4:memory:/docker/ab\n1:name=systemd:/x",
       {v1_files(v1 + "/docker/ab"), v1_files(v1 + "/docker"), v1_files(v1)}},
      {"v1 memory controller inside a list",
       "7:blkio,memory,pids:/a\n",
       {v1_files(v1 + "/a"), v1_files(v1)}},
      {"hybrid", "5:memory:/\n0::/b\n", {v1_files(v1 + "/"), v2_files(v2 + "/b"), v2_files(v2)}},
      {"no memory controller, v2 line with controllers", "3:memoryx:/a\n0:cpu:/a\n", {}},
      {"garbage", "no colons here\n::\n\n", {}},
      {"a relative path stops at its first part",
       "0::a/b\n",
       {v2_files(v2 + "a/b"), v2_files(v2 + "a")}},
      {"empty", "", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cgroup_memory_files(c.text), c.want);
  }
}

TEST(TableMemory, CgroupRoom) {
  struct Case {
    const char* name;
    std::optional<std::string_view> limit, usage;
    std::optional<std::uint64_t> want;
  };
  // Room is the limit less the usage, 1073741824 - 73741824 = 1000000000 in the first case, and
  // stops at 0 when usage is higher. An unreadable usage counts as 0, while an unreadable limit
  // gives no figure. The largest value still taken as a limit here is 2^60 - 1.
  const Case kCases[] = {
      {"v2 limit", "1073741824\n", "73741824\n", 1'000'000'000},
      {"v2 without a limit", "max\n", "5000\n", std::nullopt},
      {"v1 without a limit", "9223372036854771712\n", "5000\n", std::nullopt},
      {"just below the no-limit mark", "1152921504606846975\n", "0\n", 1152921504606846975u},
      {"usage above the limit", "4096\n", "8192\n", 0},
      {"usage file missing", "4096\n", std::nullopt, 4096},
      {"usage garbage", "4096\n", "lots\n", 4096},
      {"limit file missing", std::nullopt, "10\n", std::nullopt},
      {"limit garbage", "-1\n", "10\n", std::nullopt},
      {"limit empty", "", "10\n", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_cgroup_room(c.limit, c.usage), c.want);
  }
}

}  // namespace
}  // namespace seqtally
