// Allocation failures inside the matrix library: whichever allocation fails, the call returns
// null (the quiet call kNoMemory), keeps no memory (LeakSanitizer checks in the sanitizer
// build) and leaves no file open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "alloc_internal.h"
#include "matrix_fixtures.h"
#include "matrixfile.h"
#include "test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The tests for Clang are nested because a compiler without __has_feature could not parse its use
// in the same condition.
#define MATRIXFILE_TEST_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MATRIXFILE_TEST_LSAN 1
#endif
#ifdef MATRIXFILE_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using fixtures::Chunk;
using fixtures::Encoding;
using matrixfile::internal::allocation_count;
using matrixfile::internal::fail_allocation;

// The count includes the descriptor that the directory iterator itself holds, so only differences
// between two calls mean anything.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// True when nothing allocated so far is unreachable; always true without LeakSanitizer.
bool no_leaks() {
#ifdef MATRIXFILE_TEST_LSAN
  // The recoverable check reports leaks and lets the process go on, so it can run after each
  // failed allocation.
  return __lsan_do_recoverable_leak_check() == 0;
#else
  return true;
#endif
}

// Turns failures off again when a test ends, whichever way.
struct HookGuard {
  ~HookGuard() { fail_allocation(0); }
};

struct Variant {
  const char* name;
  bool group;        // the tables sit inside an "MHDR" chunk
  bool codon_table;  // a "CTET" chunk replaces the built-in codon tables
};

std::string matrix_bytes(Encoding e, const Variant& v) {
  std::vector<Chunk> chunks = fixtures::trainer_chunks(e, fixtures::random_values(1, 5),
                                                       {"Name", "Author", "(C) x", "a note"});
  // The first two chunks stay outside the group; the rest are copied into it before they are
  // erased.
  if (v.group) {
    std::vector<Chunk> inner(chunks.begin() + 2, chunks.end());
    chunks.erase(chunks.begin() + 2, chunks.end());
    chunks.push_back(fixtures::group_chunk(e, inner));
  }
  // Done after the grouping, so the codon chunk lands at index 1 of the top level and never inside
  // the group.
  if (v.codon_table) {
    chunks.insert(chunks.begin() + 1,
                  fixtures::codon_chunk(e, std::string(64, 'M') + std::string(64, '\1')));
  }
  std::string bytes = fixtures::matrix_file(e, chunks);
  return bytes;
}

// A first load with failures off gives the number of allocations; then each is made to fail in
// turn, once for load_matrix and once for try_load_matrix. With 12 allocations, nth runs from 1 to
// 12 and 24 loads must fail.
TEST(AllocationFailure, EveryAllocationOfALoad) {
  const Variant kVariants[] = {
      {"plain", false, false},
      {"group", true, false},
      {"codon table", false, true},
      {"group and codon table", true, true},
  };
  HookGuard guard;
  test_support::TempDir dir;
  const std::string path = (dir / "m.mat").string();
  for (Encoding e : {Encoding::kXdr, Encoding::kIff}) {
    for (const Variant& v : kVariants) {
      SCOPED_TRACE(std::string(fixtures::encoding_name(e)) + ", " + v.name);
      test_support::write_file(path, matrix_bytes(e, v));
      testing::internal::CaptureStderr();  // the name, author and note of every load
      fail_allocation(0);
      matrixfile::MatrixPtr loaded(matrixfile::load_matrix(path.c_str(), 1e-6f));
      const std::uint64_t allocations = allocation_count();
      ASSERT_NE(loaded, nullptr);
      loaded.reset();
      // Taken after the loaded matrix is released, as the level every failed load must return to.
      const std::size_t descriptors = open_descriptors();
      for (std::uint64_t nth = 1; nth <= allocations; ++nth) {
        fail_allocation(nth);
        matrixfile::MatrixPtr model(matrixfile::load_matrix(path.c_str(), 1e-6f));
        EXPECT_EQ(model, nullptr) << "allocation " << nth << " failed";
        // Shows that the load got as far as the nth allocation, so the null was not caused by an
        // earlier refusal.
        EXPECT_GE(allocation_count(), nth);
        // Armed again, because the load above has already used up the failure.
        fail_allocation(nth);
        matrixfile::LoadResult quiet = matrixfile::try_load_matrix(path.c_str(), 1e-6f);
        EXPECT_EQ(quiet.status, matrixfile::LoadStatus::kNoMemory) << "allocation " << nth;
        EXPECT_EQ(quiet.reason, "") << "allocation " << nth;
        EXPECT_EQ(open_descriptors(), descriptors) << "allocation " << nth << " failed";
        EXPECT_TRUE(no_leaks()) << "allocation " << nth << " failed";
        // Leaves the loop rather than the test, so that the captured stderr is still collected
        // below.
        if (HasFailure()) break;
      }
      EXPECT_EQ(testing::internal::GetCapturedStderr().find("ERROR"), std::string::npos);
      if (HasFailure()) return;
    }
  }
}

TEST(AllocationFailure, PathListAndNameResolution) {
  HookGuard guard;
  test_support::TempDir dir;
  test_support::write_file(dir / "m.mat", "x");
  // The first entry does not exist, so the search has to go on to the second to find m.mat.
  const std::string list = "/nonexistent:" + dir.path().string();
  struct Call {
    const char* name;
    matrixfile::Text (*call)(const std::string& list);
  };
  const Call kCalls[] = {
      {"build_path_list without MATPATH",
       [](const std::string&) { return matrixfile::build_path_list(nullptr); }},
      {"build_path_list with MATPATH",
       [](const std::string& l) { return matrixfile::build_path_list(l.c_str()); }},
      {"find_matrix_file along the list",
       [](const std::string& l) { return matrixfile::find_matrix_file("m.mat", l.c_str()); }},
  };
  for (const Call& c : kCalls) {
    SCOPED_TRACE(c.name);
    fail_allocation(0);
    // The returned text is a temporary, freed at the end of this statement and so before the
    // descriptors are counted.
    ASSERT_NE(c.call(list), nullptr);
    const std::uint64_t allocations = allocation_count();
    // With a count of zero the loop below would run no calls and the test would pass without
    // checking anything.
    ASSERT_GT(allocations, 0u);
    const std::size_t descriptors = open_descriptors();
    for (std::uint64_t nth = 1; nth <= allocations; ++nth) {
      fail_allocation(nth);
      EXPECT_EQ(c.call(list), nullptr) << "allocation " << nth << " failed";
      EXPECT_EQ(open_descriptors(), descriptors);
      EXPECT_TRUE(no_leaks());
    }
  }
}

}  // namespace
